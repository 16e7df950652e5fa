#pragma once
// The crash wrapper of the main thread. RunMainGuarded runs RunProgram with the fault signals
// (segmentation and bus faults, arithmetic faults, illegal instructions, abort) routed to the
// crash handling, unless a debugger is attached, in which case a fault must reach the
// debugger. A fault of the guarded thread discards the files the run has created or emptied
// and not closed (platform/PendingOutputs.h), then becomes one crash report on the "Debug" channel,
// the end-of-log trailer, the crash files and the removal of every mount, each step under a
// guard of its own; then ExitAfterCrash ends the process with status -1 (255). The handling
// runs once: a fault while it is under way and outside a step's guard ends the process at
// once with status -1. A fault on another thread is not handled here: it goes to the action
// that was in force before the wrapper (normally the system's default).
#include <cstdint>

#include "crash/CrashException.h"

// Runs RunProgram inside the wrapper (or directly while a debugger is attached); returns when
// RunProgram returns. Suits SetGuardedRunner of core/ProgramEntry.h.
void RunMainGuarded();

// Hands the fault to HandleCrash; returns 1 (run the handler) when HandleCrash returns.
int32_t CrashExceptionFilter(const CrashPointers* pointers);

// The crash-time sequence; does not return after the first crash.
void HandleCrash(const CrashPointers* pointers);

// Whether a crash has been handled in this process.
bool IsCrashHandled();

// The debugger detection RunMainGuarded consults; null restores the real one (tests).
using DebuggerDetector = bool (*)();
void SetDebuggerDetector(DebuggerDetector detector);

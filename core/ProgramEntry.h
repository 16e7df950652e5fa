#pragma once
// The frame of one run. The executable's main calls ProgramEntry once on the main thread; it
// names the thread "Main", keeps the arguments and runs RunProgram, which walks the start-up
// callback list, calls ConverterMain while the exit status is still 0, then walks the shutdown
// callback list. ProgramEntry returns the exit status, which becomes the process exit code.
// The arguments are kept by pointer, never copied: they must outlive the run.
#include <cstdint>

// The converter's main body. Defined by the executable (and by test doubles), not by core:
// it takes its arguments from GetArgumentCount/GetArgumentList and leaves its outcome in the
// exit status.
void ConverterMain();

using ProgramCallback = void (*)();

// A callback list: a count followed by the functions, called in index order. The count is
// read again before every call, so a callback may append to the list it is called from.
// Entries at or beyond kCapacity are never called.
struct ProgramCallbackList {
    static constexpr int32_t kCapacity = 32;
    int32_t count = 0;
    ProgramCallback functions[kCapacity] = {};
};

ProgramCallbackList& StartupCallbacks();
ProgramCallbackList& ShutdownCallbacks();

// Runs the whole program; envp is not used. Returns the exit status.
int32_t ProgramEntry(int32_t argc, char** argv, char** envp);

// Names the thread threadId "Main". Only the calling thread can be named; true when it was.
bool SetMainThreadName(uint32_t threadId);

// The body of the run (see the top of this file).
void RunProgram();

// The function that runs RunProgram inside the crash wrapper when no debugger is attached. The
// crash handling sits above core, so the executable's start-up installs it; while none is
// installed (null), ProgramEntry runs RunProgram directly in that case too.
using GuardedRunner = void (*)();
void SetGuardedRunner(GuardedRunner runner);
GuardedRunner GetGuardedRunner();

// Runs the shutdown callback list, then ends the process through exit with status -1 (255),
// so the exit-time destructors run as after a normal run. For the crash handling only.
[[noreturn]] void ExitAfterCrash();

// The arguments as main received them (entry 0 is the program path); 0 and null before the
// program entry has kept them.
int32_t GetArgumentCount();
char** GetArgumentList();
// Keeps argc and argv by pointer. Called by ProgramEntry; tests call it to stage a run.
void SetArguments(int32_t argc, char** argv);

// The exit status: 0 before the run, written by ConverterMain alone.
int32_t GetExitStatus();
void SetExitStatus(int32_t status);

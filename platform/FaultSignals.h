#pragma once
// Hardware-fault signals of this platform (SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT), taken
// on an alternate signal stack so that a handler still runs after a stack overflow. Install
// keeps the previous actions and stack; Restore puts them back. Handlers are installed with
// SA_NODEFER, so a fault inside the handler reaches it again instead of killing the process:
// the handler itself must refuse to recurse. Not thread-safe: one owner at a time.
#include <csignal>
#include <cstdint>

namespace Platform {

using FaultHandler = void (*)(int signal, siginfo_t* info, void* ucontext);

// Whether signal is one of the faults above.
bool IsFaultSignal(int signal);

bool InstallFaultHandlers(FaultHandler handler);
void RestoreFaultHandlers();

// Hands a fault that is not ours to the action that was installed before ours: a handler is
// called; otherwise the signal gets its default action back and is raised again when it was
// sent rather than caused by an instruction (a caused fault repeats when the handler returns).
void PassFaultToPreviousAction(int signal, siginfo_t* info, void* ucontext);

// The lowest and one past the highest address of the calling thread's stack; false when the
// system cannot tell. Not for signal handlers (it may allocate).
bool GetThreadStackBounds(uint64_t* low, uint64_t* high);

} // namespace Platform

#include "core/ProgramEntry.h"

#include "platform/Debugger.h"
#include "platform/Thread.h"

#include <cstdlib>

namespace {

int32_t g_iArgumentCount = 0;
char** g_ppArguments = nullptr;
int32_t g_iExitStatus = 0;

ProgramCallbackList g_startupCallbacks;
ProgramCallbackList g_shutdownCallbacks;

GuardedRunner g_guardedRunner = nullptr;

void RunCallbacks(ProgramCallbackList& list)
{
    // list.count is read on every turn: a callback may add to the list while it is walked.
    for (int32_t i = 0; i < list.count && i < ProgramCallbackList::kCapacity; ++i) {
        if (list.functions[i])
            list.functions[i]();
    }
}

} // namespace

ProgramCallbackList& StartupCallbacks() { return g_startupCallbacks; }
ProgramCallbackList& ShutdownCallbacks() { return g_shutdownCallbacks; }

int32_t GetArgumentCount() { return g_iArgumentCount; }
char** GetArgumentList() { return g_ppArguments; }

void SetArguments(int32_t argc, char** argv)
{
    g_iArgumentCount = argv ? argc : 0;
    g_ppArguments = argv;
}

void SetGuardedRunner(GuardedRunner runner) { g_guardedRunner = runner; }
GuardedRunner GetGuardedRunner() { return g_guardedRunner; }

int32_t GetExitStatus() { return g_iExitStatus; }
void SetExitStatus(int32_t status) { g_iExitStatus = status; }

bool SetMainThreadName(uint32_t threadId)
{
    // POSIX names only the calling thread; the entry always passes its own id.
    if (threadId != Platform::CurrentThreadId())
        return false;
    return Platform::SetCurrentThreadName("Main");
}

void RunProgram()
{
    RunCallbacks(g_startupCallbacks);
    if (g_iExitStatus == 0)
        ConverterMain();
    RunCallbacks(g_shutdownCallbacks);
}

void ExitAfterCrash()
{
    RunCallbacks(g_shutdownCallbacks);
    std::exit(-1);
}

int32_t ProgramEntry(int32_t argc, char** argv, char** /*envp*/)
{
    // A thread that cannot be named still runs.
    SetMainThreadName(Platform::CurrentThreadId());
    SetArguments(argc, argv);

    if (Platform::IsDebuggerAttached()) {
        // A fault must reach the debugger, so the body runs unguarded.
        RunProgram();
    } else if (g_guardedRunner) {
        // The crash wrapper: it runs RunProgram and turns a fault of this thread into a
        // report and ExitAfterCrash.
        g_guardedRunner();
    } else {
        RunProgram();
    }
    return g_iExitStatus;
}

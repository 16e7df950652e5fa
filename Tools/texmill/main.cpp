// The executable's entry: the process-wide objects first, then the run.
#include "Tools/texmill/Startup.h"
#include "core/ProgramEntry.h"
#include "crash/CrashWrapper.h"

int main(int argc, char** argv, char** envp)
{
    BuildProcessGlobals();
    // Without a debugger the run goes through the crash wrapper: a fault of the main thread
    // leaves a report on standard error and ends the process with -1.
    SetGuardedRunner(RunMainGuarded);
    return ProgramEntry(argc, argv, envp);
}

// The executable's entry: the process-wide objects first, then the run.
#include "Tools/texmill/Startup.h"
#include "core/ProgramEntry.h"

int main(int argc, char** argv, char** envp)
{
    BuildProcessGlobals();
    return ProgramEntry(argc, argv, envp);
}

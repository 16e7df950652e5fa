#include "crash/CrashGuard.h"

#include <csetjmp>

namespace {

sigjmp_buf* g_guards[kMaxGuards];
volatile int32_t g_depth = 0;

} // namespace

bool RunGuarded(GuardedStep step, void* context)
{
    const int32_t depth = g_depth;
    if (depth >= kMaxGuards) {
        step(context);
        return true;
    }
    sigjmp_buf env;
    // The signal mask is saved so that the jump back leaves the fault signals unblocked.
    if (sigsetjmp(env, 1) == 0) {
        g_guards[depth] = &env;
        g_depth = depth + 1;
        step(context);
        g_depth = depth;
        return true;
    }
    g_depth = depth;
    return false;
}

int32_t GuardDepth() { return g_depth; }

bool JumpToInnermostGuard()
{
    const int32_t depth = g_depth;
    if (depth <= 0)
        return false;
    siglongjmp(*g_guards[depth - 1], 1);
}

#pragma once
// Guards for the crash-time steps: RunGuarded runs one step so that a fault inside it ends
// only that step. The crash wrapper's signal handler calls JumpToInnermostGuard, which returns
// to the innermost open guard; with none open it returns false and the handler decides.
// Guards nest up to kMaxGuards deep; a deeper one runs its step unguarded. Only the thread that
// handles the crash opens guards; a step must not rely on destructors of its own locals
// running when it is ended this way.
#include <cstdint>

constexpr int32_t kMaxGuards = 8;

using GuardedStep = void (*)(void* context);

// True when the step returned, false when a fault ended it.
bool RunGuarded(GuardedStep step, void* context);

// The number of guards open right now.
int32_t GuardDepth();

// From the signal handler: returns to the innermost open guard (never returns then).
bool JumpToInnermostGuard();

#include "texcomp/SimdSwitch.h"

#include <atomic>

namespace {
#if defined(__SSE2__)
std::atomic<bool> gVector{true};
#else
std::atomic<bool> gVector{false};
#endif
}  // namespace

void SetTexcompVectorPaths(bool enabled) {
#if defined(__SSE2__)
    gVector.store(enabled, std::memory_order_relaxed);
#else
    (void)enabled;
#endif
}

bool TexcompVectorPaths() { return gVector.load(std::memory_order_relaxed); }

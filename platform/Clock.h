#pragma once
// The system's monotonic clock: unaffected by changes of the wall-clock time.
#include <cstdint>

namespace Platform {

// Milliseconds since an arbitrary origin (boot); never decreases.
int64_t MonotonicMs();

} // namespace Platform

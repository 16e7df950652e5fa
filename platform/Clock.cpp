/*
 * Converts the monotonic clock's seconds and nanoseconds to milliseconds, dropping sub-millisecond
 * remainders.
 */
#include "platform/Clock.h"

#include <time.h>

namespace Platform {

int64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace Platform

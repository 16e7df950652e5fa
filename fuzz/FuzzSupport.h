#pragma once
// What the fuzz targets share. A target checks more than "no crash" where that is cheap; a
// check that fails is a finding like a sanitizer report: it names itself and aborts, which
// libFuzzer records as a crash with its input and the replay tests count as a failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Present in the sanitizer runtimes: writes to the report stream, which libFuzzer keeps open
// when it closes the target's own standard error (-close_fd_mask).
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(const char* summary);

[[noreturn]] inline void FuzzCheckFailed(const char* file, int line, const char* condition)
{
    char text[512];
    std::snprintf(text, sizeof text, "fuzz check failed at %s:%d: %s", file, line, condition);
    if (__sanitizer_report_error_summary)
        __sanitizer_report_error_summary(text);
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

#define FUZZ_CHECK(condition)                                      \
    do {                                                           \
        if (!(condition))                                          \
            FuzzCheckFailed(__FILE__, __LINE__, #condition);       \
    } while (0)

// Fills the stack below the caller with value. Calling it with two different values before two
// runs of the same reader makes a read of stack memory the reader never wrote show up as two
// different results.
__attribute__((noinline)) inline void ScribbleStack(uint8_t value)
{
    volatile uint8_t area[64 * 1024];
    for (size_t i = 0; i < sizeof area; ++i)
        area[i] = value;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

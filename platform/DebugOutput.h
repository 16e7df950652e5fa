#pragma once
// The debugger output of this platform: standard error. Each message is handed to the kernel
// with one write(2) (repeated only for the rest of a partial write), with no allocation and no
// lock, so it may be called from a signal handler.
#include <cstddef>

namespace Platform {

// Writes the terminated text; a null text writes nothing.
void WriteDebugOutput(const char* text);

// Writes size bytes.
void WriteDebugOutput(const char* data, size_t size);

} // namespace Platform

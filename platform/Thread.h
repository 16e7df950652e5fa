#pragma once
// Threads on POSIX: ids, names and start-up with the default stack size.
#include <cstdint>

namespace Platform {

// A process-unique, nonzero id of the calling thread (the kernel thread id).
uint32_t CurrentThreadId();

// Names the calling thread (at most 15 bytes are kept by the system). True when set.
bool SetCurrentThreadName(const char* name);

// Reads the name of a thread of this process by id into out (size bytes, always terminated).
bool GetThreadName(uint32_t threadId, char* out, uint32_t size);

} // namespace Platform

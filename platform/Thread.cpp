/*
 * Thread ids come from the kernel's gettid and are cached per thread; names are set through
 * pthreads and read back from the /proc entry of the thread.
 */
#include "platform/Thread.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

uint32_t CurrentThreadId()
{
    // thread_local keeps the first call's result, so each thread makes the system call once.
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

bool SetCurrentThreadName(const char* name)
{
    char cut[16];
    // Cuts the name to 15 bytes and the terminator, since pthread_setname_np refuses longer names
    // on Linux.
    std::snprintf(cut, sizeof cut, "%s", name);
    return pthread_setname_np(pthread_self(), cut) == 0;
}

bool GetThreadName(uint32_t threadId, char* out, uint32_t size)
{
    if (size == 0)
        return false;
    // out holds an empty text even when the open fails.
    out[0] = 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", threadId);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // The comm entry ends in a newline, stripped here: "worker\n" yields "worker".
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == 0))
        --n;
    buf[n] = 0;
    std::snprintf(out, size, "%s", buf);
    return true;
}

} // namespace Platform

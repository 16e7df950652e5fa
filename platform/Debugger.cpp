#include "platform/Debugger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

// The kernel names the tracing process in the "TracerPid:" line of /proc/self/status; 0 means
// none. Plain system calls only, so that this is safe however early or late it is asked.
bool IsDebuggerAttached()
{
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    size_t used = 0;
    while (used < sizeof buf - 1) {
        ssize_t n = ::read(fd, buf + used, sizeof buf - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    buf[used] = 0;

    static const char key[] = "\nTracerPid:";
    const char* line = std::strstr(buf, key);
    if (!line)
        return false;
    const char* p = line + sizeof key - 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Any digit other than a lone 0 names a tracer.
    while (*p == '0')
        ++p;
    return *p >= '1' && *p <= '9';
}

} // namespace Platform

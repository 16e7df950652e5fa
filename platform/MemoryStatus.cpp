/*
 * Reads three memory figures from independent sources, each written only when its source could be
 * read. sysinfo gives free swap and a first physical figure (free plus buffer memory), which
 * /proc/meminfo's MemAvailable replaces when present. The address space left is the 47-bit user
 * space less the process's size from /proc/self/statm, clamped at 0.
 */
#include "platform/MemoryStatus.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace Platform {

namespace {

// x86-64 user address space: 47 bits.
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;

// Reads the start of a small /proc file into buffer (terminated); false when it cannot.
bool ReadSmallFile(const char* path, char* buffer, size_t size)
{
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    size_t used = 0;
    // One byte stays free for the terminator; reading stops when the buffer is full or at end of
    // file.
    while (used + 1 < size) {
        ssize_t got = ::read(fd, buffer + used, size - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    buffer[used] = 0;
    return used > 0;
}

uint64_t ParseDecimal(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    uint64_t v = 0;
    // The cap keeps v * 10 + 9 below 2^64, so very long digit runs stop instead of wrapping.
    while (*p >= '0' && *p <= '9' && v < (uint64_t{1} << 58))
        v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    return v;
}

} // namespace

bool GetMemoryStatus(MemoryStatus* status)
{
    *status = MemoryStatus();
    bool any = false;
    struct sysinfo info{};
    if (sysinfo(&info) == 0) {
        status->availablePhysical = (uint64_t{info.freeram} + info.bufferram) * info.mem_unit;
        status->availablePageFile = uint64_t{info.freeswap} * info.mem_unit;
        any = true;
    }
    char text[2048];
    if (ReadSmallFile("/proc/meminfo", text, sizeof text)) {
        if (const char* p = std::strstr(text, "MemAvailable:")) {
            // MemAvailable is in kB: "MemAvailable:  8000000 kB" gives 8192000000 bytes.
            status->availablePhysical = ParseDecimal(p + 13) * 1024;
            any = true;
        }
    }
    if (ReadSmallFile("/proc/self/statm", text, sizeof text)) {
        // The first statm field is the total size in pages: 1000 pages of 4096 bytes gives
        // 4096000.
        uint64_t used = ParseDecimal(text) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        status->availableVirtual = used < kUserAddressSpace ? kUserAddressSpace - used : 0;
        any = true;
    }
    return any;
}

} // namespace Platform

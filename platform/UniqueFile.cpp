#include "platform/UniqueFile.h"

#include "platform/FileError.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

std::string MakeUniqueNameSuffix()
{
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t clock = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    char text[64];
    std::snprintf(text, sizeof text, "%x-%" PRIx64 "-%" PRIx64, static_cast<unsigned>(::getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed), clock);
    return text;
}

int CreateUniqueFile(const std::string& folder, const std::string& namePrefix, std::string* path)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    base += namePrefix;
    // A name taken already (a left-over of a process with a recycled id) only costs a retry.
    for (int attempt = 0; attempt < 8; ++attempt) {
        *path = base + MakeUniqueNameSuffix();
        int fd;
        do
            fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            SetLastFileErrorFromErrno(errno, path->c_str());
            return -1;
        }
    }
    SetLastFileError(FileError::AlreadyExists);
    return -1;
}

bool CloseUniqueFile(int fd)
{
    // On Linux the descriptor is gone even when close reports EINTR; never close it twice.
    if (::close(fd) != 0 && errno != EINTR) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    return true;
}

} // namespace Platform

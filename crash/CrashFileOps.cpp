/*
 * Implements the crash files' system-call helpers. OpenRetrying opens with close-on-exec and
 * repeats the call while a signal interrupts it, and WriteAll repeats write until every byte is
 * out. The exported functions build on these two and close each descriptor they open before
 * returning.
 */
#include "crash/CrashFileOps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    // A null or empty path returns -1 without calling open.
    if (!path || !path[0])
        return -1;
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure, since looping on it could spin forever.
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

} // namespace

bool WriteWholeFile(const char* path, const char* data, size_t size)
{
    int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    WriteAll(fd, data, size);
    close(fd);
    return true;
}

bool ReadFileStart(const char* path, char* out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = 0;
    int fd = OpenRetrying(path, O_RDONLY);
    if (fd < 0)
        return false;
    size_t used = 0;
    // One byte is kept for the terminator: with size 8, at most 7 bytes are read, and out[7] can
    // still receive the 0.
    while (used + 1 < size) {
        ssize_t got = read(fd, out + used, size - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    close(fd);
    out[used] = 0;
    return true;
}

bool CopyFileReplacing(const char* source, const char* destination)
{
    int in = OpenRetrying(source, O_RDONLY);
    if (in < 0)
        return false;
    struct stat sourceInfo{};
    struct stat destinationInfo{};
    // Comparing device and inode catches two spellings of one file, which a string comparison
    // would miss; opening the destination with O_TRUNC would then empty the source before it is
    // read.
    if (fstat(in, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode) ||
        (destination && stat(destination, &destinationInfo) == 0 && destinationInfo.st_dev == sourceInfo.st_dev &&
         destinationInfo.st_ino == sourceInfo.st_ino)) {
        close(in);
        return false;
    }
    int out = OpenRetrying(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    char buffer[16384];
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    close(in);
    close(out);
    return ok;
}

bool RemoveFile(const char* path)
{
    return path && path[0] && unlink(path) == 0;
}

bool CreateFolderOrExisting(const char* path)
{
    if (!path || !path[0])
        return false;
    if (mkdir(path, 0777) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat info{};
    // A file of that name that is not a folder makes the call fail.
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

#include "platform/ShareMarks.h"

#include "platform/File.h"
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Byte offsets of the four marks in a mark file.
enum Mark : off_t { HasRead, HasWrite, DeniesRead, DeniesWrite, MarkCount };

// Every process of the user must meet in one folder, so its place does not depend on the
// environment (TMPDIR may differ from one build job to the next).
const std::string& MarkFolder()
{
    static const std::string folder = [] {
        const std::string path = "/tmp/.texmill-marks-" + std::to_string(GetCurrentUserId());
        return EnsurePrivateFolder(path.c_str()) ? path + "/" : std::string();
    }();
    return folder;
}

std::string MarkFilePath(dev_t dev, ino_t ino)
{
    char name[48];
    std::snprintf(name, sizeof(name), "%llx-%llx", static_cast<unsigned long long>(dev),
                  static_cast<unsigned long long>(ino));
    return MarkFolder() + name;
}

void Guard(int fd, int operation)
{
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

bool IsLinkedAt(int fd, const std::string& path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Opens the mark file at path with its guard taken. A closing handle may remove the file
// between our open and our guard; the file then found under the name is taken instead.
int OpenGuarded(const std::string& path)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        int fd;
        do
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return -1;
        Guard(fd, LOCK_EX);
        if (IsLinkedAt(fd, path))
            return fd;
        ::close(fd);
    }
    return -1;
}

struct flock LockRange(short type, off_t at, off_t length)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    return lock;
}

bool SetLock(int fd, short type, off_t at, off_t length)
{
    struct flock lock = LockRange(type, at, length);
    int r;
    do
        r = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Whether another open description holds a mark in [at, at + length).
bool MarkedByOthers(int fd, off_t at, off_t length = 1)
{
    struct flock lock = LockRange(F_WRLCK, at, length);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

} // namespace

int MarkShareAcrossProcesses(dev_t dev, ino_t ino, uint32_t access, uint32_t share, bool* conflicts)
{
    *conflicts = false;
    if (access == 0 || MarkFolder().empty())
        return -1;
    const int fd = OpenGuarded(MarkFilePath(dev, ino));
    if (fd < 0)
        return -1;
    *conflicts = ((access & FileAccess::Read) && MarkedByOthers(fd, DeniesRead)) ||
                 ((access & FileAccess::Write) && MarkedByOthers(fd, DeniesWrite)) ||
                 (!(share & FileShare::Read) && MarkedByOthers(fd, HasRead)) ||
                 (!(share & FileShare::Write) && MarkedByOthers(fd, HasWrite));
    if (*conflicts) {
        // The holder keeps the file; closing drops the guard.
        ::close(fd);
        return -1;
    }
    if (access & FileAccess::Read)
        SetLock(fd, F_RDLCK, HasRead, 1);
    if (access & FileAccess::Write)
        SetLock(fd, F_RDLCK, HasWrite, 1);
    if (!(share & FileShare::Read))
        SetLock(fd, F_RDLCK, DeniesRead, 1);
    if (!(share & FileShare::Write))
        SetLock(fd, F_RDLCK, DeniesWrite, 1);
    Guard(fd, LOCK_UN);
    return fd;
}

void UnmarkShareAcrossProcesses(int markFd, dev_t dev, ino_t ino)
{
    if (markFd < 0)
        return;
    Guard(markFd, LOCK_EX);
    SetLock(markFd, F_UNLCK, 0, 0);
    // Under the guard nobody can mark meanwhile; one who opened the file before it goes finds
    // it unlinked once it has the guard, and makes a new one.
    const std::string path = MarkFilePath(dev, ino);
    if (!MarkedByOthers(markFd, 0, MarkCount) && IsLinkedAt(markFd, path))
        ::unlink(path.c_str());
    ::close(markFd);
}

} // namespace Platform

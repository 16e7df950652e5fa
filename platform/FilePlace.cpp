#include "platform/FilePlace.h"

#include "platform/FileError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int kMaxLinks = 40;

// Opens the folder part of path (everything before its last '/'; a relative one from base) and
// copies the last part into name. False when the last part is empty or too long, or the folder
// cannot be opened. Runs at open time only: it may allocate.
bool OpenFolderOf(int base, const char* path, int* folder, char (&name)[NAME_MAX + 1])
{
    const char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    const size_t length = std::strlen(last);
    if (length == 0 || length > NAME_MAX)
        return false;
    int fd;
    if (!slash) {
        fd = ::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (slash == path) {
        fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        const std::string folderText(path, size_t(slash - path));
        fd = ::openat(path[0] == '/' ? AT_FDCWD : base, folderText.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    std::memcpy(name, last, length + 1);
    *folder = fd;
    return true;
}

bool SameFile(const struct stat& a, dev_t device, ino_t inode)
{
    return a.st_dev == device && a.st_ino == inode;
}

// A look at a name that finds another file, or fails, tells of a move: the name is missing, a
// part of the path above it is no folder, a link on the way leads nowhere the system can follow.
// Only a look refused for want of permission (a folder on the way the run may not search) tells
// nothing about where the file is: the run cannot look, and the file it opened may be there.
bool TellsOfAMove(int folder, const char* name, int flags, dev_t device, ino_t inode)
{
    struct stat st;
    if (::fstatat(folder, name, &st, flags) != 0)
        return errno != EACCES;
    return !SameFile(st, device, inode);
}

} // namespace

bool LocateOpenFile(const char* path, int fd, FilePlace* place)
{
    ForgetFilePlace(place);
    struct stat held;
    if (::fstat(fd, &held) != 0)
        return false;
    place->device = held.st_dev;
    place->inode = held.st_ino;
    // Kept even when the folder cannot be found below (the file moved on between its open and
    // now): the path alone still tells whether it leads to the file.
    const size_t pathLength = std::strlen(path);
    if (pathLength < sizeof(place->path))
        std::memcpy(place->path, path, pathLength + 1);
    int folder = -1;
    char name[NAME_MAX + 1];
    if (!OpenFolderOf(AT_FDCWD, path, &folder, name))
        return false;
    // A symbolic link at the end of the path is not the file: the file is where it leads, and
    // a link's target is read relative to the folder that holds the link.
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat named;
        if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (!S_ISLNK(named.st_mode)) {
            if (!SameFile(named, held.st_dev, held.st_ino))
                break;
            place->folder = folder;
            std::memcpy(place->name, name, sizeof(name));
            return true;
        }
        char target[PATH_MAX + 1];
        const ssize_t n = ::readlinkat(folder, name, target, PATH_MAX);
        if (n <= 0)
            break;
        target[n] = '\0';
        int next = -1;
        const bool found = OpenFolderOf(folder, target, &next, name);
        ::close(folder);
        folder = -1;
        if (!found)
            break;
        folder = next;
    }
    if (folder >= 0)
        ::close(folder);
    return false;
}

void ForgetFilePlace(FilePlace* place)
{
    if (place->folder >= 0)
        ::close(place->folder);
    place->folder = -1;
    place->name[0] = '\0';
    place->path[0] = '\0';
}

bool IsInPlace(const FilePlace& place)
{
    if (place.folder >= 0 && TellsOfAMove(place.folder, place.name, AT_SYMLINK_NOFOLLOW, place.device, place.inode))
        return false;
    return place.path[0] == '\0' || !TellsOfAMove(AT_FDCWD, place.path, 0, place.device, place.inode);
}

uint32_t ClearOutputAtPlace(int fd, const FilePlace& place)
{
    struct stat held;
    if (::fstat(fd, &held) != 0)
        return FileErrorFromErrno(errno);
    // Only a file's bytes are ever discarded: a device, FIFO or socket that output was sent to
    // (a link to /dev/null, say) is the system's.
    if (!S_ISREG(held.st_mode))
        return FileError::AccessDenied;
    // A file moved away since the open is no longer at any path the run was given: it is
    // somebody else's now.
    if (held.st_nlink > 0 && (!IsInPlace(place) || !SameFile(held, place.device, place.inode)))
        return FileError::FileNotFound;
    // Emptied first: another hard link, or a name that cannot be removed, must not keep a
    // partial output that looks whole.
    int r;
    do
        r = ::ftruncate(fd, 0);
    while (r != 0 && errno == EINTR);
    if (held.st_nlink == 0)
        return FileError::Success;
    if (place.folder < 0)
        return FileError::FileNotFound;
    if (::unlinkat(place.folder, place.name, 0) != 0)
        return FileErrorFromErrno(errno);
    return FileError::Success;
}

} // namespace Platform

#include "platform/PrivateFolder.h"

#include "platform/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

uint32_t GetCurrentUserId()
{
    return static_cast<uint32_t>(::geteuid());
}

namespace {

int OpenFolderNoFollow(const std::string& folder, int flags)
{
    int fd;
    do
        fd = ::open(folder.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool IsOwnFolder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

#ifdef SYS_fchmodat2
constexpr long kChangeModeAt2 = SYS_fchmodat2;
#else
constexpr long kChangeModeAt2 = 452;  // the same number on every architecture
#endif

// Sets the mode of what look (an O_PATH descriptor, never a link) holds. The system call made
// for it (Linux 6.6 on) takes the descriptor itself; the C library's fchmodat without following
// links goes through /proc, which a build jail may not have, and serves older systems.
bool ChangeModeOfHeld(int look, const std::string& path, mode_t mode)
{
    return ::syscall(kChangeModeAt2, look, "", mode, AT_EMPTY_PATH) == 0 ||
           ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

// A folder of the user that the user cannot read (mode 000, say) cannot be opened to be put
// right: it is looked at without being opened, and given back to the user when it is the
// user's own folder, never through a link.
void GiveOwnFolderBack(const std::string& folder)
{
    const int look = OpenFolderNoFollow(folder, O_PATH);
    if (look < 0)
        return;
    struct stat st;
    if (::fstat(look, &st) == 0 && IsOwnFolder(st))
        ChangeModeOfHeld(look, folder, 0700);
    ::close(look);
}

} // namespace

int OpenPrivateFolder(const char* path)
{
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastFileErrorFromErrno(errno, folder.c_str());
        return -1;
    }
    // Checked and set right through one descriptor, so the folder cannot be swapped for a
    // link between the check and the change.
    int fd = OpenFolderNoFollow(folder, O_RDONLY);
    if (fd < 0 && errno == EACCES) {
        GiveOwnFolderBack(folder);
        fd = OpenFolderNoFollow(folder, O_RDONLY);
    }
    if (fd < 0) {
        // A symbolic link (ELOOP) or a file (ENOTDIR) under the folder's name.
        SetLastFileError(errno == ELOOP || errno == ENOTDIR ? FileError::AccessDenied : FileErrorFromErrno(errno));
        return -1;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        SetLastFileErrorFromErrno(errno);
    else if (!IsOwnFolder(st)) {
        SetLastFileError(FileError::AccessDenied);
        ok = false;
    } else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
        // The user's own folder: whatever its mode, the user alone gets every access to it.
        SetLastFileErrorFromErrno(errno);
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool EnsurePrivateFolder(const char* path)
{
    const int fd = OpenPrivateFolder(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace Platform

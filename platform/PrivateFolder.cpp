#include "platform/PrivateFolder.h"

#include "platform/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

uint32_t GetCurrentUserId()
{
    return static_cast<uint32_t>(::geteuid());
}

int OpenPrivateFolder(const char* path)
{
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastFileErrorFromErrno(errno, folder.c_str());
        return -1;
    }
    // Checked and tightened through one descriptor, so the folder cannot be swapped for a
    // link between the check and the change.
    int fd;
    do
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A symbolic link (ELOOP) or a file (ENOTDIR) under the folder's name.
        SetLastFileError(errno == ELOOP || errno == ENOTDIR ? FileError::AccessDenied : FileErrorFromErrno(errno));
        return -1;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        SetLastFileErrorFromErrno(errno);
    else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        SetLastFileError(FileError::AccessDenied);
        ok = false;
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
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

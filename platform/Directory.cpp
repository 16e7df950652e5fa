/*
 * Implements folder operations on POSIX calls, each storing a file error before returning false.
 * ListFolder collects every entry described by statx against the open folder, then sorts by name
 * and appends, so entries is untouched when listing fails. GetAbsolutePath works on text alone: it
 * prefixes the working folder to a relative path and resolves "." and ".." part by part.
 */
#include "platform/Directory.h"

#include "platform/FileError.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

bool FailErrno(const char* path)
{
    SetLastFileErrorFromErrno(errno, path);
    return false;
}

bool DescribeEntry(int folderFd, const char* name, FileInfo* info)
{
    struct statx sx;
    // A symbolic link is followed first; when that fails, as for a dangling link, the link itself
    // is described.
    if (::statx(folderFd, name, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 &&
        ::statx(folderFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    *info = ToFileInfo(sx);
    return true;
}

} // namespace

bool CreateFolder(const char* path)
{
    // The process umask narrows the 0777 mode.
    if (::mkdir(path, 0777) == 0)
        return true;
    if (errno == ENOENT) {
        // mkdir only misses the folder that should hold the new one.
        SetLastFileError(FileError::PathNotFound);
        return false;
    }
    return FailErrno(path);
}

bool RemoveFolder(const char* path)
{
    if (::rmdir(path) == 0)
        return true;
    return FailErrno(path);
}

bool ListFolder(const char* path, std::vector<FolderEntry>* entries)
{
    // An empty path lists the working folder.
    DIR* folder = ::opendir(*path ? path : ".");
    if (!folder) {
        // Searching inside a folder that is not there misses a path, not a file.
        SetLastFileError(errno == ENOENT ? FileError::PathNotFound : FileErrorFromErrno(errno));
        return false;
    }
    const int folderFd = ::dirfd(folder);
    std::vector<FolderEntry> found;
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared first to tell
        // them apart.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            if (errno != 0) {
                SetLastFileErrorFromErrno(errno);
                ::closedir(folder);
                return false;
            }
            break;
        }
        const char* name = entry->d_name;
        if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
            continue;
        FolderEntry item;
        item.name = name;
        // An entry removed while listing is skipped rather than failing the listing.
        if (!DescribeEntry(folderFd, name, &item.info))
            continue;
        found.push_back(std::move(item));
    }
    ::closedir(folder);
    // Sorting by name bytes makes the order the same on every run, whatever order readdir gives.
    std::sort(found.begin(), found.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (FolderEntry& item : found)
        entries->push_back(std::move(item));
    return true;
}

bool GetAbsolutePath(const char* path, std::string* absolute)
{
    std::string joined;
    if (path[0] != '/') {
        // A null buffer makes getcwd allocate one of the needed size, freed right after copying.
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return FailErrno(nullptr);
        joined = cwd;
        ::free(cwd);
        joined += '/';
    }
    joined += path;

    std::vector<std::string> parts;
    size_t i = 0;
    while (i < joined.size()) {
        while (i < joined.size() && joined[i] == '/')
            ++i;
        const size_t start = i;
        while (i < joined.size() && joined[i] != '/')
            ++i;
        const std::string part = joined.substr(start, i - start);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // ".." at the root is dropped, so "/../a" gives "/a".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    absolute->clear();
    for (const std::string& part : parts) {
        *absolute += '/';
        *absolute += part;
    }
    // When no part is left, as for "/..", the result is the root "/".
    if (absolute->empty())
        absolute->push_back('/');
    return true;
}

} // namespace Platform

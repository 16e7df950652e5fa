/*
 * Keeps one last file error per thread and turns errno values into the Windows-numbered codes of
 * FileError.h. FileErrorFromErrno only maps, so a caller can close descriptors before storing the
 * code. SetLastFileErrorFromErrno maps and stores in one step. For ENOENT with a path, the mapping
 * looks at the disk to tell a missing file from a missing folder.
 */
#include "platform/FileError.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace Platform {

namespace {

// Thread-local, so a failure on one thread never overwrites the code another thread is about to
// read.
thread_local uint32_t t_lastFileError = FileError::Success;

// The folder that holds path: the text before its last '/', ignoring trailing ones.
std::string ParentFolder(const char* path)
{
    std::string p(path);
    // Worked through: "a/b/" trims to "a/b" and gives "a"; "/x" gives "/"; "x" gives "."; "/" is
    // never trimmed and gives "/".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

uint32_t GetLastFileError()
{
    return t_lastFileError;
}

void SetLastFileError(uint32_t code)
{
    t_lastFileError = code;
}

uint32_t FileErrorFromErrno(int errnoValue, const char* path)
{
    using namespace FileError;
    switch (errnoValue) {
    case 0:
        return Success;
    case ENOENT:
        // Only a parent that exists and is a folder leaves ENOENT as FileNotFound; a null or empty
        // path skips the look.
        if (path && *path && !IsFolder(ParentFolder(path)))
            return PathNotFound;
        return FileNotFound;
    case ENOTDIR:
        return PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return AccessDenied;
    case EMFILE:
    case ENFILE:
        return TooManyOpenFiles;
    case EROFS:
        return WriteProtect;
    case ENOSPC:
    case EDQUOT:
        return DiskFull;
    case ETXTBSY:
        return SharingViolation;
    case EEXIST:
        return AlreadyExists;
    case ENOTEMPTY:
        return DirNotEmpty;
    case EBUSY:
        return Busy;
    case EXDEV:
        return NotSameDevice;
    case ENAMETOOLONG:
        return FilenameTooLong;
    case EFBIG:
        return FileTooLarge;
    case EILSEQ:
        return NoUnicodeTranslation;
    case ENODEV:
        return InvalidDrive;
    case ENXIO:
    case ENOMEDIUM:
        return NotReady;
    case ENOMEM:
        return NotEnoughMemory;
    case EINVAL:
        return InvalidParameter;
    case ELOOP:
        return CantResolveFilename;
    case EIO:
        return IoDevice;
    default:
        return InvalidFunction;
    }
}

uint32_t SetLastFileErrorFromErrno(int errnoValue, const char* path)
{
    const uint32_t code = FileErrorFromErrno(errnoValue, path);
    t_lastFileError = code;
    return code;
}

} // namespace Platform

/*
 * Reads and changes one file's metadata by path under Windows rules. statx results become a
 * FileInfo, and the write permission bits stand for the read-only mark. Deletes and moves first
 * refuse folders, read-only files and files this process holds open through OpenSharedFile. Each
 * failure stores a code and returns false.
 */
#include "platform/FileInfo.h"

#include "platform/File.h"
#include "platform/FileError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Platform {

namespace {

bool FailErrno(const char* path)
{
    SetLastFileErrorFromErrno(errno, path);
    return false;
}

bool Fail(uint32_t code)
{
    SetLastFileError(code);
    return false;
}

bool IsReadOnlyMode(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool GetFileInfo(const char* path, FileInfo* info)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        // Only an ENOENT on the followed path brings a second look without following, so that a
        // dangling link describes itself; any other error, or a second failure, is reported.
        if (errno != ENOENT || ::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
            return FailErrno(path);
    }
    *info = ToFileInfo(sx);
    return true;
}

FileInfo ToFileInfo(const struct statx& sx)
{
    FileInfo info;
    info.isFolder = S_ISDIR(sx.stx_mode);
    info.readOnly = IsReadOnlyMode(sx.stx_mode);
    info.size = info.isFolder ? 0 : sx.stx_size;
    info.modificationSeconds = sx.stx_mtime.tv_sec;
    info.creationSeconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    info.volume = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    info.fileIndex = sx.stx_ino;
    return info;
}

bool SetFileReadOnly(const char* path, bool readOnly)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return FailErrno(path);
    // Only the permission bits are compared and passed on, and chmod runs only when the mark
    // actually changes.
    mode_t mode = st.st_mode & 07777;
    if (readOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(path, mode) != 0)
        return FailErrno(path);
    return true;
}

bool SetFileModificationTime(const char* path, int64_t seconds)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return FailErrno(path);
    if (S_ISDIR(st.st_mode))
        return Fail(FileError::AccessDenied);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT keeps the access time; the new modification time has whole seconds only.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, path, times, 0) != 0)
        return FailErrno(path);
    return true;
}

bool DeleteFileAt(const char* path)
{
    struct stat st;
    // lstat, not stat: a symbolic link is removed itself, and its target's type or mark is not
    // weighed.
    if (::lstat(path, &st) != 0)
        return FailErrno(path);
    if (S_ISDIR(st.st_mode))
        return Fail(FileError::AccessDenied);
    if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))
        return Fail(FileError::AccessDenied);
    // A file held open through OpenSharedFile cannot be deleted: delete sharing is never granted.
    if (IsFileOpenInProcess(path))
        return Fail(FileError::SharingViolation);
    if (::unlink(path) != 0)
        return FailErrno(path);
    return true;
}

bool MoveReplacing(const char* from, const char* to)
{
    struct stat source;
    if (::lstat(from, &source) != 0)
        return FailErrno(from);
    if (IsFileOpenInProcess(from))
        return Fail(FileError::SharingViolation);
    struct stat target;
    // With no target a folder source moves freely; only an existing target brings the checks
    // below.
    if (::lstat(to, &target) == 0) {
        // Only a file is replaced; a folder on either side of a replacement is refused.
        if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode))
            return Fail(FileError::AccessDenied);
        if (S_ISREG(target.st_mode) && IsReadOnlyMode(target.st_mode))
            return Fail(FileError::AccessDenied);
        if (IsFileOpenInProcess(to))
            return Fail(FileError::SharingViolation);
    }
    // Errors are judged by the target's path, and EXDEV maps to NotSameDevice.
    if (::rename(from, to) != 0)
        return FailErrno(to);
    return true;
}

} // namespace Platform

#include "platform/File.h"

#include "platform/FileError.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform {

namespace {

struct OpenHandle {
    int fd;
    uint32_t access;
    uint32_t share;
};

using FileKey = std::pair<dev_t, ino_t>;

// The process's open files. Sharing checks, truncation and registration happen under one lock,
// so two threads cannot both pass the check for conflicting opens. The system's open runs
// before, without the lock: whatever it waits for, no other open waits with it.
struct OpenFileRegistry {
    std::mutex lock;
    std::map<FileKey, std::vector<OpenHandle>> files;
};

// Never destroyed: a block released by another object's exit-time destructor still closes its
// file through it.
OpenFileRegistry& Registry()
{
    static OpenFileRegistry* registry = new OpenFileRegistry;
    return *registry;
}

// Handles without read or write access neither hold others back nor are held back.
bool Conflicts(const OpenHandle& held, uint32_t access, uint32_t share)
{
    if (held.access == 0 || access == 0)
        return false;
    if ((access & FileAccess::Read) && !(held.share & FileShare::Read))
        return true;
    if ((access & FileAccess::Write) && !(held.share & FileShare::Write))
        return true;
    if ((held.access & FileAccess::Read) && !(share & FileShare::Read))
        return true;
    if ((held.access & FileAccess::Write) && !(share & FileShare::Write))
        return true;
    return false;
}

// Other processes' handles: each handle marks what it does and what it denies with shared
// open-file-description locks on four bytes far past any data, and an open looks for marks of
// other descriptions that conflict with it before it marks its own. An exclusive whole-file
// flock, held around the look and the marking, makes the two one step across processes (a
// shared lock needs a readable descriptor, which every handle here has; an exclusive one would
// need a writable one). The marks go with the description, so they end when the file is
// closed, or the process ends.
namespace ShareMarks {
constexpr off_t kHasRead = INT64_MAX - 8;
constexpr off_t kHasWrite = kHasRead + 1;
constexpr off_t kDeniesRead = kHasRead + 2;
constexpr off_t kDeniesWrite = kHasRead + 3;
}

bool LockByte(int fd, off_t at, short type, int command)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    int r;
    do
        r = ::fcntl(fd, command, &lock);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Whether another description holds a mark at byte `at`.
bool MarkedByOthers(int fd, off_t at)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// False, with the sharing violation stored, when another process's handle (or one of this
// process's, which the registry has already weighed the same way) forbids this open. A file
// system without such locks holds nobody back, as before.
bool MarkAcrossProcesses(int fd, uint32_t access, uint32_t share)
{
    using namespace ShareMarks;
    if (access == 0)
        return true;
    int guarded;
    do
        guarded = ::flock(fd, LOCK_EX);
    while (guarded != 0 && errno == EINTR);
    if (guarded != 0)
        return true;
    const bool conflicts = ((access & FileAccess::Read) && MarkedByOthers(fd, kDeniesRead)) ||
                           ((access & FileAccess::Write) && MarkedByOthers(fd, kDeniesWrite)) ||
                           (!(share & FileShare::Read) && MarkedByOthers(fd, kHasRead)) ||
                           (!(share & FileShare::Write) && MarkedByOthers(fd, kHasWrite));
    if (!conflicts) {
        if (access & FileAccess::Read)
            LockByte(fd, kHasRead, F_RDLCK, F_OFD_SETLK);
        if (access & FileAccess::Write)
            LockByte(fd, kHasWrite, F_RDLCK, F_OFD_SETLK);
        if (!(share & FileShare::Read))
            LockByte(fd, kDeniesRead, F_RDLCK, F_OFD_SETLK);
        if (!(share & FileShare::Write))
            LockByte(fd, kDeniesWrite, F_RDLCK, F_OFD_SETLK);
    }
    ::flock(fd, LOCK_UN);
    if (conflicts)
        SetLastFileError(FileError::SharingViolation);
    return !conflicts;
}

bool IsReadOnlyMode(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int Fail(uint32_t code)
{
    SetLastFileError(code);
    return -1;
}

int FailErrno(const char* path = nullptr)
{
    SetLastFileErrorFromErrno(errno, path);
    return -1;
}

// Moves count bytes with transfer(bytes done so far, piece size), which is pread or pwrite at
// the matching position: interrupted calls are repeated, short ones continued, and a call that
// moves nothing (a read at the end of the file) ends the loop with *done short of count.
template <class Transfer>
bool TransferInPieces(uint64_t count, uint64_t* done, Transfer transfer)
{
    *done = 0;
    while (*done < count) {
        // One call moves at most 1 GiB; the loop carries the rest.
        uint64_t piece = count - *done;
        if (piece > 0x40000000u)
            piece = 0x40000000u;
        const ssize_t n = transfer(*done, static_cast<size_t>(piece));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastFileErrorFromErrno(errno);
            return false;
        }
        if (n == 0)
            break;
        *done += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

int OpenSharedFile(const char* path, uint32_t access, uint32_t share, FileDisposition disposition)
{
    const bool creates = disposition == FileDisposition::OpenAlways || disposition == FileDisposition::CreateAlways;
    const bool empties = disposition == FileDisposition::CreateAlways || disposition == FileDisposition::TruncateExisting;
    if (disposition == FileDisposition::TruncateExisting && !(access & FileAccess::Write))
        return Fail(FileError::InvalidParameter);

    // A handle that does not write reads the file's bytes by offset up to its size: a FIFO, a
    // socket or a device has no such bytes. Like a folder, it is a file that cannot be opened
    // for that (a Windows path never names one); it is not even opened, since opening some
    // devices does something. The descriptor is checked again below, in case the path changed.
    const bool reads = !(access & FileAccess::Write) && !empties;
    struct stat named;
    const bool special = ::stat(path, &named) == 0 && !S_ISREG(named.st_mode);
    if (reads && special)
        return Fail(FileError::AccessDenied);

    // Emptying needs a writable descriptor even when the caller asked only to read. A writable
    // descriptor of a file also reads where the file allows it: the shared locks that mark a
    // handle to other processes need that. (A FIFO opened for reading too would not fail for
    // want of a reader.)
    int mode = O_RDONLY;
    if ((access & FileAccess::Write) || empties)
        mode = (access & FileAccess::Read) || empties || !special ? O_RDWR : O_WRONLY;
    // Without O_NONBLOCK, opening a FIFO waits for its other end; the flag is cleared again on
    // the descriptor that is kept.
    mode |= O_CLOEXEC | O_NONBLOCK;

    // Try to create first so that a file that was already there is known: only such a file
    // can be read-only or held by another handle.
    int fd = -1;
    bool created = false;
    if (creates) {
        do
            fd = ::open(path, mode | O_CREAT | O_EXCL, 0666);
        while (fd < 0 && errno == EINTR);
        created = fd >= 0;
        if (fd < 0 && errno != EEXIST)
            return FailErrno(path);
    }
    if (fd < 0) {
        do
            fd = ::open(path, mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EACCES && (mode & O_ACCMODE) == O_RDWR && !(access & FileAccess::Read) && !empties) {
            // A file that may be written but not read: written without marks.
            do
                fd = ::open(path, O_WRONLY | (mode & ~O_ACCMODE));
            while (fd < 0 && errno == EINTR);
        }
        if (fd < 0)
            return FailErrno(path);
    }

    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        SetLastFileErrorFromErrno(e);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(FileError::AccessDenied);
    }
    if (reads && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(FileError::AccessDenied);
    }
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags == -1 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) == -1) {
        const int e = errno;
        ::close(fd);
        SetLastFileErrorFromErrno(e);
        return -1;
    }
    if (!created && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode) && ((access & FileAccess::Write) || empties)) {
        ::close(fd);
        return Fail(FileError::AccessDenied);
    }

    // Emptying a file writes it, whatever access the caller asked for.
    const uint32_t checkedAccess = access | (empties && !created ? FileAccess::Write : 0);
    const FileKey key(st.st_dev, st.st_ino);
    OpenFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.files.find(key);
    if (it != registry.files.end()) {
        for (const OpenHandle& held : it->second) {
            if (Conflicts(held, checkedAccess, share)) {
                ::close(fd);
                return Fail(FileError::SharingViolation);
            }
        }
    }

    if (S_ISREG(st.st_mode) && !MarkAcrossProcesses(fd, checkedAccess, share)) {
        ::close(fd);
        return -1;
    }

    if (empties && !created && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        SetLastFileErrorFromErrno(e);
        return -1;
    }

    registry.files[key].push_back(OpenHandle{fd, access, share});
    return fd;
}

bool CloseSharedFile(int fd)
{
    OpenFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        auto it = registry.files.find(FileKey(st.st_dev, st.st_ino));
        if (it != registry.files.end()) {
            std::vector<OpenHandle>& handles = it->second;
            for (size_t i = 0; i < handles.size(); ++i) {
                if (handles[i].fd == fd) {
                    handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
            if (handles.empty())
                registry.files.erase(it);
        }
    }
    // Closed under the lock: a descriptor number freed here cannot be reused by another
    // thread's open and registered before this handle's entry is gone.
    if (::close(fd) != 0 && errno != EINTR) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool IsFileOpenInProcess(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return false;
    OpenFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.files.count(FileKey(st.st_dev, st.st_ino)) != 0;
}

bool ReadFileAt(int fd, uint64_t offset, void* destination, uint64_t count, uint64_t* done)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    return TransferInPieces(count, done, [&](uint64_t at, size_t piece) {
        return ::pread(fd, out + at, piece, static_cast<off_t>(offset + at));
    });
}

bool WriteFileAt(int fd, uint64_t offset, const void* source, uint64_t count, uint64_t* done)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    return TransferInPieces(count, done, [&](uint64_t at, size_t piece) {
        return ::pwrite(fd, in + at, piece, static_cast<off_t>(offset + at));
    });
}

bool GetOpenFileSize(int fd, uint64_t* size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool SetOpenFileSize(int fd, uint64_t size)
{
    if (size > static_cast<uint64_t>(INT64_MAX)) {
        SetLastFileError(FileError::InvalidParameter);
        return false;
    }
    int r;
    do
        r = ::ftruncate(fd, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool SyncOpenFile(int fd)
{
    if (::fsync(fd) != 0) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    return true;
}

} // namespace Platform

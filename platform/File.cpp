#include "platform/File.h"

#include "platform/FileError.h"
#include "platform/FilePlace.h"
#include "platform/PendingOutputs.h"
#include "platform/ShareMarks.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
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
    int markFd;  // carries the handle's marks for other processes, or -1
    FilePlace place;  // where a handle that writes found its file (folder -1 when unknown)
    int pending;      // its entry among the pending outputs, or -1
    bool keepPending = false;  // the entry outlives the close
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

// The handle registered for fd, or null. Under the registry's lock.
OpenHandle* FindHandle(OpenFileRegistry& registry, int fd, const struct stat& st)
{
    auto it = registry.files.find(FileKey(st.st_dev, st.st_ino));
    if (it == registry.files.end())
        return nullptr;
    for (OpenHandle& handle : it->second)
        if (handle.fd == fd)
            return &handle;
    return nullptr;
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

void RefuseWritesPastTheSizeLimit()
{
    static const bool ignored = ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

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
    // descriptor of a file also reads where the file allows it, as callers that move bytes
    // within a file they write expect. (A FIFO opened for reading too would not fail for want
    // of a reader.)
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
            // A file that may be written but not read.
            do
                fd = ::open(path, O_WRONLY | (mode & ~O_ACCMODE));
            while (fd < 0 && errno == EINTR);
        }
        if (fd < 0 && errno == ENOENT && creates) {
            // The name is taken by a symbolic link whose target is missing (the exclusive
            // create fails on any link): the target is created through it, as a shell's
            // redirection does. It is then treated as a file that was there, now empty.
            do
                fd = ::open(path, mode | O_CREAT, 0666);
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

    // A handle that writes knows where its file is, so that it can later tell whether the file
    // is still there, or take a failed output away, without asking for the file's name again.
    FilePlace place;
    if (mode & (O_WRONLY | O_RDWR))
        LocateOpenFile(path, fd, &place);
    // A file is a handle's output in the making from the moment it is made or about to be
    // emptied: should the process be ended before the handle is closed, it leaves none of it.
    const bool fills = (access & FileAccess::Write) && (creates || empties);
    int pending = fills && created ? AddPendingOutput(fd, place) : -1;
    // A refused open gives back what it took.
    auto refuse = [&](uint32_t code) {
        RemovePendingOutput(pending);
        ForgetFilePlace(&place);
        ::close(fd);
        return Fail(code);
    };

    // Emptying a file writes it, whatever access the caller asked for.
    const uint32_t checkedAccess = access | (empties && !created ? FileAccess::Write : 0);
    const FileKey key(st.st_dev, st.st_ino);
    OpenFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.files.find(key);
    if (it != registry.files.end()) {
        for (const OpenHandle& held : it->second) {
            if (Conflicts(held, checkedAccess, share))
                return refuse(FileError::SharingViolation);
        }
    }

    int markFd = -1;
    if (S_ISREG(st.st_mode)) {
        bool conflicts = false;
        markFd = MarkShareAcrossProcesses(st.st_dev, st.st_ino, checkedAccess, share, &conflicts);
        if (conflicts)
            return refuse(FileError::SharingViolation);
    }

    if (fills && !created)
        pending = AddPendingOutput(fd, place);
    if (empties && !created && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const uint32_t code = FileErrorFromErrno(errno);
        UnmarkShareAcrossProcesses(markFd, st.st_dev, st.st_ino);
        return refuse(code);
    }

    registry.files[key].push_back(OpenHandle{fd, access, share, markFd, place, pending});
    return fd;
}

bool CloseSharedFile(int fd)
{
    OpenFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    bool kept = false;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        auto it = registry.files.find(FileKey(st.st_dev, st.st_ino));
        if (it != registry.files.end()) {
            std::vector<OpenHandle>& handles = it->second;
            for (size_t i = 0; i < handles.size(); ++i) {
                if (handles[i].fd == fd) {
                    // A kept output's entry takes the descriptor and its folder over.
                    kept = handles[i].keepPending && KeepPendingOutput(handles[i].pending);
                    if (!kept) {
                        RemovePendingOutput(handles[i].pending);
                        ForgetFilePlace(&handles[i].place);
                    }
                    UnmarkShareAcrossProcesses(handles[i].markFd, st.st_dev, st.st_ino);
                    handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
            if (handles.empty())
                registry.files.erase(it);
        }
    }
    if (kept)
        return true;
    // Closed under the lock: a descriptor number freed here cannot be reused by another
    // thread's open and registered before this handle's entry is gone.
    if (::close(fd) != 0 && errno != EINTR) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    return true;
}

int KeepOutputPendingAfterClose(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    OpenFileRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    OpenHandle* handle = FindHandle(registry, fd, st);
    if (!handle || handle->pending < 0)
        return -1;
    handle->keepPending = true;
    return handle->pending;
}

bool DeleteOpenFile(int fd)
{
    struct stat held;
    if (::fstat(fd, &held) != 0) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    FilePlace place;
    {
        OpenFileRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (const OpenHandle* handle = FindHandle(registry, fd, held))
            place = handle->place;
    }
    // The folder descriptor stays the handle's: the copy is not forgotten.
    const uint32_t code = ClearOutputAtPlace(fd, place);
    if (code != FileError::Success) {
        SetLastFileError(code);
        return false;
    }
    return true;
}

bool IsOpenFileInPlace(int fd)
{
    struct stat held;
    if (::fstat(fd, &held) != 0) {
        SetLastFileErrorFromErrno(errno);
        return false;
    }
    // A device or a pipe the output was sent to has no name to lose; a file without a name
    // left is gone wherever it was; one whose place its open could not tell is taken as it is.
    bool inPlace = !S_ISREG(held.st_mode) || held.st_nlink > 0;
    if (S_ISREG(held.st_mode) && inPlace) {
        OpenFileRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (const OpenHandle* handle = FindHandle(registry, fd, held))
            inPlace = IsInPlace(handle->place);
    }
    if (!inPlace)
        SetLastFileError(FileError::FileNotFound);
    return inPlace;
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
    RefuseWritesPastTheSizeLimit();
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
    RefuseWritesPastTheSizeLimit();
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

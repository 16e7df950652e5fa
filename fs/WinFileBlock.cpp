/*
 * Carries out each block operation on the descriptor through the Platform file calls and turns
 * every failure into a recorded error kind whose detail names the block's path. Read and Write
 * first check the range against the file's current size through QuerySize, so neither can reach
 * past the end. Writes, resizes, flushes and reads of blocks with more than the read bit hold
 * m_lock, while read-only blocks read in pieces without it. Write, SetSize, Discard and
 * CheckInPlace refuse a block without the write bit.
 */
#include "fs/WinFileBlock.h"

#include "fs/FileErrors.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <cstdio>

namespace FS {

namespace {

// Lock-free reads go out in pieces of this size so that one large read does not hold the
// device for long while other threads read the same file.
constexpr uint64_t kReadPiece = 0x200000;

// Widens to the type %llu expects, so the format stays right on platforms where uint64_t is a
// different type of the same width.
unsigned long long U(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

} // namespace

CWinFS::Block::Block(int fd, uint32_t openFlags, const char* name) : m_iFile(fd), m_uOpenFlags(openFlags)
{
    // snprintf copies at most sizeof m_szName - 1 bytes and always terminates, so a longer path is
    // cut short in messages.
    std::snprintf(m_szName, sizeof m_szName, "%s", name);
}

CWinFS::Block::~Block()
{
    // A negative descriptor holds nothing to close.
    if (m_iFile >= 0)
        Platform::CloseSharedFile(m_iFile);
}

ErrorKind CWinFS::Block::QuerySize(uint64_t* size)
{
    if (!Platform::GetOpenFileSize(m_iFile, size))
        return ReportError(Errors::FileSystemError, "GetFileSize failed on %s", m_szName);
    return nullptr;
}

ErrorKind CWinFS::Block::CheckBounds(uint64_t offset, uint64_t size)
{
    uint64_t fileSize = 0;
    // The size is read anew on every check, so a resize made through SetSize moves the bound for
    // the next call.
    if (ErrorKind e = QuerySize(&fileSize))
        return e;
    // Fails unless VEK::RangeFits accepts offset and size against the current size, which is why
    // Write never extends the file.
    if (!VEK::RangeFits(offset, size, fileSize))
        return ReportError(Errors::FileSystemError, "Bounding check error on %s", m_szName);
    return nullptr;
}

ErrorKind CWinFS::Block::Discard()
{
    if (!(m_uOpenFlags & OpenFlags::Write))
        return ReportError(Errors::WriteProtect, "%s is write protected", m_szName);
    if (!Platform::DeleteOpenFile(m_iFile))
        return ReportError(LastErrorKind(), "DeleteFile failed for %s", m_szName);
    return nullptr;
}

ErrorKind CWinFS::Block::CheckInPlace()
{
    if (!(m_uOpenFlags & OpenFlags::Write))
        return ReportError(Errors::WriteProtect, "%s is write protected", m_szName);
    if (!Platform::IsOpenFileInPlace(m_iFile))
        return ReportError(LastErrorKind(), "%s is no longer where it was opened", m_szName);
    return nullptr;
}

int CWinFS::Block::KeepPendingAfterClose()
{
    if (!(m_uOpenFlags & OpenFlags::Write))
        return -1;
    return Platform::KeepOutputPendingAfterClose(m_iFile);
}

uint64_t CWinFS::Block::GetSize()
{
    uint64_t size = 0;
    // QuerySize has already recorded the failure, so 0 is the only sign left to the caller.
    if (QuerySize(&size))
        return 0;
    return size;
}

ErrorKind CWinFS::Block::Read(uint64_t offset, void* destination, uint64_t size)
{
    if (ErrorKind e = CheckBounds(offset, size))
        return e;
    // Flags no greater than the read bit mean this block cannot write, so its reads skip the lock.
    if (m_uOpenFlags <= OpenFlags::Read)
        return ReadUnlocked(offset, destination, size);

    CriticalSectionLock guard(&m_lock);
    uint64_t done = 0;
    if (!Platform::ReadFileAt(m_iFile, offset, destination, size, &done))
        return ReportError(LastErrorKind(), "ReadFile failed on %s", m_szName);
    if (done != size) {
        // A short read is not a system failure, so the thread's last file error is set to
        // end-of-file here for callers that read it.
        Platform::SetLastFileError(Platform::FileError::HandleEof);
        return ReportError(Errors::FileSystemError, "trying to read %llu bytes from %s, read %llu bytes", U(size),
                           m_szName, U(done));
    }
    return nullptr;
}

ErrorKind CWinFS::Block::ReadUnlocked(uint64_t offset, void* destination, uint64_t size)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t at = 0;
    while (at < size) {
        // Example: 5 MiB (0x500000) goes out as 0x200000, 0x200000 and 0x100000. Each positioned
        // read names its own offset, so there is no shared file position to guard.
        const uint64_t piece = size - at < kReadPiece ? size - at : kReadPiece;
        uint64_t done = 0;
        if (!Platform::ReadFileAt(m_iFile, offset + at, out + at, piece, &done))
            return ReportError(LastErrorKind(), "ReadFile failed on %s", m_szName);
        // A short piece ends the read, while the bytes of earlier pieces are already in
        // destination.
        if (done != piece) {
            Platform::SetLastFileError(Platform::FileError::HandleEof);
            return ReportError(Errors::FileSystemError, "trying to read %llu bytes from %s, readed %llu bytes",
                               U(piece), m_szName, U(done));
        }
        at += piece;
    }
    return nullptr;
}

ErrorKind CWinFS::Block::Write(uint64_t offset, const void* source, uint64_t size)
{
    // The range is checked before the write bit, so a read-only block asked to write out of range
    // reports the bounds error.
    if (ErrorKind e = CheckBounds(offset, size))
        return e;
    if (!(m_uOpenFlags & OpenFlags::Write))
        return ReportError(Errors::WriteProtect, "%s is write protected", m_szName);

    CriticalSectionLock guard(&m_lock);
    uint64_t done = 0;
    if (!Platform::WriteFileAt(m_iFile, offset, source, size, &done))
        return ReportError(LastErrorKind(), "WriteFile failed on %s", m_szName);
    if (done != size)
        return ReportError(Errors::FileSystemError, "trying to write %llu bytes in %s, written %llu bytes", U(size),
                           m_szName, U(done));
    return nullptr;
}

ErrorKind CWinFS::Block::SetSize(uint64_t size)
{
    if (!(m_uOpenFlags & OpenFlags::Write))
        return ReportError(Errors::WriteProtect, "%s is write protected", m_szName);
    CriticalSectionLock guard(&m_lock);
    if (!Platform::SetOpenFileSize(m_iFile, size))
        return ReportError(LastErrorKind(), "SetEndOfFile failed on %s", m_szName);
    return nullptr;
}

ErrorKind CWinFS::Block::Flush(bool flushFile)
{
    // A block without the write bit, or a call that does not ask for the file, has nothing to push
    // out and succeeds.
    if (!(m_uOpenFlags & OpenFlags::Write) || !flushFile)
        return nullptr;
    CriticalSectionLock guard(&m_lock);
    if (!Platform::SyncOpenFile(m_iFile))
        return ReportError(LastErrorKind(), "Flush failed on %s", m_szName);
    return nullptr;
}

} // namespace FS

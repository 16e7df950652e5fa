/*
 * Keeps the process-wide mount table sorted by priority and walks it for each file request. Mount
 * inserts under the write lock, and VisitMountPoints reads the table under the read lock from the
 * end, so the highest priority comes first and, among equals, the latest mounted. Each matching
 * mount gets the path with its prefix cut off and its root put in front. The walk stops at the
 * first mount that reports it handled, or at one without fall through. The public queries differ
 * only in what their lambda counts as handled and in their default kind.
 */
#include "fs/MountTable.h"

#include "blocks/BlockCodecTable.h"
#include "fs/FileErrors.h"
#include "fs/RecursiveRWLock.h"

#include <cstring>
#include <vector>

namespace FS {

namespace {

// Sub-paths joined with a root must fit this buffer, terminator included.
constexpr size_t kSubPathBuffer = 4096;

RecursiveRWLock& TableLock()
{
    static RecursiveRWLock lock;
    return lock;
}

// Ascending priority, equal priorities in mounting order. Built after its lock so that it is
// destroyed before it.
std::vector<MountPoint>& Table()
{
    // Building the lock first makes its static end after the table's, since function statics are
    // destroyed in reverse order of construction.
    TableLock();
    static std::vector<MountPoint> table;
    return table;
}

void AddSeparator(std::string& text)
{
    if (!text.empty() && text.back() != '/' && text.back() != '\\')
        text += '/';
}

bool IsNotFoundKind(ErrorKind kind)
{
    // Not Implemented counts with the not-found kinds, so a file system lacking an operation
    // passes it on like a missing file.
    return kind == Errors::FileNotFound || kind == Errors::PathNotFound || kind == Errors::NotImplemented;
}

} // namespace

void StartMountTable()
{
    Table();
}

ErrorKind Mount(MountPoint& mountPoint)
{
    AddSeparator(mountPoint.prefix);
    AddSeparator(mountPoint.root);
    std::vector<MountPoint>& table = Table();
    RecursiveRWLock::WriteGuard guard(TableLock());
    auto it = table.begin();
    // Passing equal priorities puts the new mount last among them, where the backward walk meets
    // it first. Priority is the low 16 bits read signed: flags 0x1FFFF is writable at priority -1.
    while (it != table.end() && it->Priority() <= mountPoint.Priority())
        ++it;
    table.insert(it, mountPoint);
    return nullptr;
}

ErrorKind MountFileSystem(const std::string& prefix, const std::string& root, const std::string& kind,
                          IFileSystem* fileSystem, int32_t flags, MountCallback callback)
{
    MountPoint mountPoint;
    mountPoint.prefix = prefix;
    mountPoint.root = root;
    mountPoint.kind = kind;
    mountPoint.fileSystem = fileSystem;
    mountPoint.flags = flags;
    mountPoint.callback = std::move(callback);
    return Mount(mountPoint);
}

void UnmountAll()
{
    std::vector<MountPoint>& table = Table();
    RecursiveRWLock::WriteGuard guard(TableLock());
    table.clear();
    table.shrink_to_fit();
}

ErrorKind VisitMountPoints(const char* path, bool writeRequest, MountOperation operation, ErrorKind defaultError)
{
    std::vector<MountPoint>& table = Table();
    ErrorKind result = defaultError;
    {
        RecursiveRWLock::ReadGuard guard(TableLock());
        bool handled = false;
        const size_t pathLength = std::strlen(path);
        std::string joined;
        result = defaultError;
        for (size_t i = table.size(); i-- > 0;) {
            MountPoint& mountPoint = table[i];
            const bool fallThrough = (mountPoint.flags & MountFlags::FallThrough) != 0;
            const std::string& prefix = mountPoint.prefix;
            // A byte-wise, case-sensitive prefix match; an empty prefix matches every path, and
            // prefix "data/" does not match "data".
            if (pathLength < prefix.size() || std::memcmp(path, prefix.data(), prefix.size()) != 0)
                continue;
            // A write request reaching a read-only mount skips it when it falls through, else ends
            // the walk unhandled.
            if (writeRequest && !(mountPoint.flags & MountFlags::Writable)) {
                if (fallThrough)
                    continue;
                result = defaultError;
                break;
            }

            ErrorKind visitResult = nullptr;
            const char* rest = path + prefix.size();
            const size_t restLength = pathLength - prefix.size();
            bool tooLong = false;
            const char* subPath = rest;
            if (!mountPoint.root.empty()) {
                // Root, rest and terminator must fit: a 100-byte root and a 3995-byte rest need
                // 4096, so that mount is not offered the request and its fall through alone
                // decides whether the walk goes on.
                if (mountPoint.root.size() + restLength + 1 >= kSubPathBuffer) {
                    tooLong = true;
                } else {
                    joined = mountPoint.root;
                    joined.append(rest, restLength);
                    subPath = joined.c_str();
                }
            }
            if (!tooLong) {
                operation(mountPoint, subPath, visitResult, handled);
                if (handled) {
                    result = visitResult;
                    break;
                }
            }
            // A mount without fall through that did not handle ends the walk with defaultError,
            // whatever kind its operation set.
            if (!fallThrough) {
                result = defaultError;
                break;
            }
        }
    }
    // The operation, and whatever it captured, goes before the visit returns.
    operation = nullptr;
    return result;
}

ErrorKind OpenFile(RefPtr<VEK::IBlock>* out, const char* path, uint32_t openFlags)
{
    const bool writeRequest = (openFlags & OpenFlags::WriteRequestMask) != 0;
    ErrorKind result = VisitMountPoints(
        path, writeRequest,
        [out, openFlags](MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            kind = mountPoint.fileSystem->Open(out, subPath, openFlags);
            handled = !IsNotFoundKind(kind) && kind != Errors::InvalidChar;
        },
        Errors::FileNotFound);

    // A handled success that left no block is also reported as a missing file.
    if (result || !*out) {
        out->Reset();
        // No mount handled a request to create, so it is reported as a missing folder on the way.
        if (result == Errors::FileNotFound && (openFlags & OpenFlags::Create))
            return Errors::PathNotFound;
        return result ? result : Errors::FileNotFound;
    }
    if (openFlags & (OpenFlags::Raw | OpenFlags::Write))
        return nullptr;
    VEK::DetectBlockCodec(out, openFlags);
    return nullptr;
}

bool FileExists(const char* path)
{
    // A null or empty path is absent without visiting the mounts.
    if (!path || !*path)
        return false;
    bool exists = false;
    VisitMountPoints(
        path, false,
        [&exists](MountPoint& mountPoint, const char* subPath, ErrorKind&, bool& handled) {
            // Only a hit counts as handled, so a miss falls through, and a mount without fall
            // through ends the search with false.
            if (mountPoint.fileSystem->Exists(subPath)) {
                exists = true;
                handled = true;
            }
        },
        Errors::FileNotFound);
    return exists;
}

ErrorKind GetFileAttributes(const char* path, int32_t* attributes)
{
    return VisitMountPoints(
        path, false,
        [attributes](MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            kind = mountPoint.fileSystem->GetAttributes(subPath, attributes);
            handled = !IsNotFoundKind(kind);
        },
        Errors::FileNotFound);
}

ErrorKind GetFileId(const char* path, uint64_t* volume, uint64_t* fileIndex)
{
    *volume = *fileIndex = 0;
    return VisitMountPoints(
        path, false,
        [volume, fileIndex](MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            kind = mountPoint.fileSystem->GetFileId(subPath, volume, fileIndex);
            handled = !IsNotFoundKind(kind);
        },
        Errors::FileNotFound);
}

ErrorKind CreateDirectory(const char* path)
{
    return VisitMountPoints(
        path, true,
        [](MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            // Every kind is final: the first writable matching mount offered the request decides.
            kind = mountPoint.fileSystem->CreateDirectory(subPath);
            handled = true;
        },
        Errors::PathNotFound);
}

ErrorKind Delete(const char* path)
{
    return VisitMountPoints(
        path, true,
        [](MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            // As in CreateDirectory, the first mount offered the request decides, whatever its
            // result.
            kind = mountPoint.fileSystem->Delete(subPath);
            handled = true;
        },
        Errors::FileNotFound);
}

ErrorKind GetModificationTimestamp(const char* path, uint32_t* seconds)
{
    return VisitMountPoints(
        path, false,
        [seconds](MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            kind = mountPoint.fileSystem->GetModificationTimestamp(subPath, seconds);
            handled = !IsNotFoundKind(kind);
        },
        Errors::FileNotFound);
}

} // namespace FS

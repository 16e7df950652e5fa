#pragma once
// The process-wide mount table through which all file access goes. A mount point maps a path
// prefix to a file system with an optional root, a signed 16-bit priority and two switches:
// writable (accepts write requests) and fall through (lower mounts are tried when this one does
// not handle a request). A request is offered to the matching mounts from the highest priority
// down (latest mounted first among equals) until one handles it.
// The table and its lock are built on first use (or by StartMountTable at start-up) and live to
// the end of the process; the table goes before its lock. Lookups take the lock for reading and
// may nest; Mount and UnmountAll take it for writing and must not be called from an operation.
#include "blocks/IBlock.h"
#include "fs/IFileSystem.h"

#include <cstdint>
#include <functional>
#include <string>

namespace FS {

namespace MountFlags {
constexpr int32_t PriorityMask = 0xFFFF;  // a signed 16-bit priority
constexpr int32_t Writable = 0x10000;
constexpr int32_t FallThrough = 0x20000;
}

// Carried with a mount point and never invoked.
using MountCallback = std::function<void()>;

struct MountPoint {
    std::string prefix;  // empty, or ending in '/' or '\'
    std::string root;    // put in front of the rest of the path; empty, or ending in '/' or '\'
    std::string kind;    // "native" for the native file system; read by nothing
    RefPtr<IFileSystem> fileSystem;
    int32_t flags = 0;
    MountCallback callback;

    int16_t Priority() const { return static_cast<int16_t>(flags & MountFlags::PriorityMask); }
};

// Offered a mount and the path as its file system is to see it; sets handled when it has dealt
// with the request, and result to the request's outcome.
using MountOperation = std::function<void(MountPoint& mountPoint, const char* subPath, ErrorKind& result, bool& handled)>;

// Builds the table's lock and the table, in that order; for the start-up list.
void StartMountTable();

// Adds a copy of mountPoint after giving its prefix and root a trailing '/' when they lack a
// separator (the caller's mount point is changed too). Always null.
ErrorKind Mount(MountPoint& mountPoint);

ErrorKind MountFileSystem(const std::string& prefix, const std::string& root, const std::string& kind,
                          IFileSystem* fileSystem, int32_t flags, MountCallback callback);

// Empties the table, releasing every file system reference it held.
void UnmountAll();

// Offers path to the matching mounts; the result of the handling mount, or defaultError when
// none handles it or a mount without fall through ends the walk.
ErrorKind VisitMountPoints(const char* path, bool writeRequest, MountOperation operation, ErrorKind defaultError);

// Opens path through the table. Unless openFlags holds raw (0x40) or write (2), a block that
// starts with a codec signature is replaced by a decoding block over it. On failure *out is
// empty: "File Not Found" (or "Path Not Found" when openFlags holds create) when no mount
// handled the path, else the handling mount's kind.
ErrorKind OpenFile(RefPtr<VEK::IBlock>* out, const char* path, uint32_t openFlags);

// The mount-table forms of the file-system queries.
bool FileExists(const char* path);
ErrorKind GetFileAttributes(const char* path, int32_t* attributes);
ErrorKind CreateDirectory(const char* path);
// Deletes a file, or a folder when it is empty.
ErrorKind Delete(const char* path);
// The file's volume and number through the table (FS::IFileSystem::GetFileId); zeros on failure.
ErrorKind GetFileId(const char* path, uint64_t* volume, uint64_t* fileIndex);
ErrorKind GetModificationTimestamp(const char* path, uint32_t* seconds);

} // namespace FS

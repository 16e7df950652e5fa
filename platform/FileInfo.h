#pragma once
// What the system knows about one file or folder by its native path, and the changes made by
// path: read-only mark, modification time, delete and move. Windows behaviour a user can see is
// kept: a read-only file cannot be deleted or written, a file the process holds open cannot be
// deleted or moved (sharing violation), a move replaces a file but never a folder.
// On failure each function returns false after storing a code of platform/FileError.h.
#include <cstdint>

struct statx;

namespace Platform {

struct FileInfo {
    bool isFolder = false;
    // No write permission bit is set; folders keep the mark but it guards only files.
    bool readOnly = false;
    uint64_t size = 0;              // 0 for folders
    int64_t creationSeconds = 0;    // birth time where the file system records one, else the modification time
    int64_t modificationSeconds = 0;
    // The device and the file's number on it: two names give equal pairs when they name one file.
    uint64_t volume = 0;
    uint64_t fileIndex = 0;
};

// Follows symbolic links; a dangling link is described as itself.
bool GetFileInfo(const char* path, FileInfo* info);

// The description of what statx gave back when asked for STATX_BASIC_STATS | STATX_BTIME.
FileInfo ToFileInfo(const struct statx& sx);

// Read-only removes every write permission bit; writable gives the owner one back.
bool SetFileReadOnly(const char* path, bool readOnly);

// Sets the last-write time in Unix seconds, leaving the access time. Folders are refused.
bool SetFileModificationTime(const char* path, int64_t seconds);

// Deletes a file (not a folder).
bool DeleteFileAt(const char* path);

// Moves a file or folder, replacing an existing file at the target; fails across devices.
bool MoveReplacing(const char* from, const char* to);

} // namespace Platform

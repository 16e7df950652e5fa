#pragma once
// Open files on POSIX with the sharing rules of Windows kept inside the process: every file
// opened here is registered by device and inode with its access and share modes, and an open
// whose access or share mode conflicts with a handle the process already holds fails with a
// sharing violation before anything (truncation included) touches the file. Other processes
// are not held back; POSIX has no share modes.
// Every function returns false (or -1) on failure after storing a code of platform/FileError.h
// as the thread's last file error. Paths are native ('/' separators).
#include <cstdint>

namespace Platform {

namespace FileAccess {
constexpr uint32_t Read = 1;
constexpr uint32_t Write = 2;
}

// What other handles may do to the file while this one is open. Delete sharing is never
// granted by this program, so an open file cannot be deleted or moved away.
namespace FileShare {
constexpr uint32_t Read = 1;
constexpr uint32_t Write = 2;
}

enum class FileDisposition {
    OpenExisting,      // fail when missing
    OpenAlways,        // create when missing
    CreateAlways,      // create when missing, empty it otherwise
    TruncateExisting,  // fail when missing, empty it otherwise; needs write access
};

// Opens a file (never a folder: a folder gives AccessDenied, as does opening a read-only file
// for writing or emptying it, and opening anything but a regular file, a FIFO, socket or
// device, for a handle that does not write). No open waits, not even a FIFO's for its other
// end. Returns the descriptor or -1.
int OpenSharedFile(const char* path, uint32_t access, uint32_t share, FileDisposition disposition);

// Unregisters and closes a descriptor from OpenSharedFile.
bool CloseSharedFile(int fd);

// True when the process holds the file at path open through OpenSharedFile.
bool IsFileOpenInProcess(const char* path);

// Positioned transfers that loop until count bytes are done, the file ends (reads) or the
// system transfers nothing; *done receives the bytes transferred, also on failure.
bool ReadFileAt(int fd, uint64_t offset, void* destination, uint64_t count, uint64_t* done);
bool WriteFileAt(int fd, uint64_t offset, const void* source, uint64_t count, uint64_t* done);

bool GetOpenFileSize(int fd, uint64_t* size);
bool SetOpenFileSize(int fd, uint64_t size);
// Forces the file's data to its device.
bool SyncOpenFile(int fd);

} // namespace Platform

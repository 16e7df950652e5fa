#pragma once
// Open files on POSIX with the sharing rules of Windows: every file opened here is registered
// by device and inode with its access and share modes, and an open whose access or share mode
// conflicts with a handle the process already holds fails with a sharing violation before
// anything (truncation included) touches the file. Handles of this program in other processes
// are weighed the same way, through marks kept outside the file (platform/ShareMarks.h); other
// programs, and the locks they take on the file, are neither held back nor heeded.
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

// A handle with write access that creates or empties its file holds an output in the making:
// until it is closed, a signal or a crash that ends the process discards the file
// (platform/PendingOutputs.h).

// Unregisters and closes a descriptor from OpenSharedFile.
bool CloseSharedFile(int fd);

// Asks that the output fd holds (a handle with write access that created or emptied its file)
// stay an output in the making after CloseSharedFile: the close then lets other handles at the
// file as any close does, but a signal or a crash still takes the file away, as long as nobody
// has changed it since, until ReleaseKeptOutput (platform/PendingOutputs.h) is given the answer.
// -1 when fd holds no such output (nothing is kept then).
int KeepOutputPendingAfterClose(int fd);

// Takes a failed output away: empties the regular file that fd (from OpenSharedFile, with write
// access) holds, then removes it from the folder where the open found it, under that name (a
// symbolic link that led to it stays; the descriptor stays open). Anything but a regular file
// (a device, a FIFO) is left alone: AccessDenied. True when the file is emptied and no longer
// named there (a file that has no name left is gone already); false with FileNotFound when
// another file now has its name, or the system's refusal. Allocates nothing.
bool DeleteOpenFile(int fd);

// Whether the file fd (from OpenSharedFile, with write access) holds is still under the name and
// in the folder where the open found it; false with FileNotFound when it was removed or moved
// away (or its folder was). A device or a pipe is always in place.
bool IsOpenFileInPlace(int fd);

// True when the process holds the file at path open through OpenSharedFile.
bool IsFileOpenInProcess(const char* path);

// A write past the user's file-size limit (ulimit -f) is, as on Windows, a failed write: the
// signal that would end the process is ignored from the first call on, so the write fails with
// EFBIG instead, standard streams included. The transfers below call it themselves.
void RefuseWritesPastTheSizeLimit();

// Positioned transfers that loop until count bytes are done, the file ends (reads) or the
// system transfers nothing; *done receives the bytes transferred, also on failure. A write
// past the user's file-size limit fails ("File Too Large"); it never ends the process.
bool ReadFileAt(int fd, uint64_t offset, void* destination, uint64_t count, uint64_t* done);
bool WriteFileAt(int fd, uint64_t offset, const void* source, uint64_t count, uint64_t* done);

bool GetOpenFileSize(int fd, uint64_t* size);
bool SetOpenFileSize(int fd, uint64_t size);
// Forces the file's data to its device.
bool SyncOpenFile(int fd);

} // namespace Platform

#pragma once
// The error kinds of the file system and the one table that turns the thread's last system
// error (a code of platform/FileError.h) into a kind. MapLastError records no details: its
// callers do, naming the path as they were given it.
#include "core/ErrorKind.h"

#include <cstdint>

namespace Errors {
extern const char FileSystemError[];     // "File System Error"
extern const char FileNotFound[];        // "File Not Found"
extern const char PathNotFound[];        // "Path Not Found"
extern const char VolumeNotFound[];      // "Volume Not Found"
extern const char AccessDenied[];        // "Access Denied"
extern const char NoMoreFiles[];         // "No More Files"
extern const char NotReady[];            // "Not Ready"
extern const char TooManyOpenFiles[];    // "Too Many Open Files"
extern const char WriteProtect[];        // "Write Protect"
extern const char DiskFull[];            // "Disk Full"
extern const char SharingViolation[];    // "Sharing Violation"
extern const char NoUnicodeTranslation[];// "No Unicode Translation"
extern const char InvalidChar[];         // "Invalid Char"
extern const char EndsWithDot[];         // "Ends With Dot"
extern const char BeginsWithSpace[];     // "Begins With Space"
extern const char ReservedWinName[];     // "Reserved Win Name"
extern const char SameNameFileExists[];  // "A file of the same name exists"
}

namespace FS {

// The kind for a system error code; null for success and for a pending operation, "File
// System Error" for codes the table does not list.
ErrorKind MapErrorCode(uint32_t code);

// MapErrorCode of the calling thread's last file error.
ErrorKind MapLastError();

// MapLastError, or "File System Error" when that gives none: the kind a failed call reports.
ErrorKind LastErrorKind();

} // namespace FS

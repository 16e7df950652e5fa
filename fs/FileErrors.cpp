/*
 * Defines the file-error texts and maps a platform file-error code to one of them. A code that
 * needs no error (Success or IoPending) maps to null, and any code not listed maps to
 * FileSystemError.
 */
#include "fs/FileErrors.h"

#include "platform/FileError.h"

namespace Errors {
const char FileSystemError[] = "File System Error";
const char FileNotFound[] = "File Not Found";
const char PathNotFound[] = "Path Not Found";
const char VolumeNotFound[] = "Volume Not Found";
const char AccessDenied[] = "Access Denied";
const char NoMoreFiles[] = "No More Files";
const char NotReady[] = "Not Ready";
const char TooManyOpenFiles[] = "Too Many Open Files";
const char WriteProtect[] = "Write Protect";
const char DiskFull[] = "Disk Full";
const char SharingViolation[] = "Sharing Violation";
const char NoUnicodeTranslation[] = "No Unicode Translation";
const char InvalidChar[] = "Invalid Char";
const char EndsWithDot[] = "Ends With Dot";
const char BeginsWithSpace[] = "Begins With Space";
const char ReservedWinName[] = "Reserved Win Name";
const char SameNameFileExists[] = "A file of the same name exists";
}

namespace FS {

ErrorKind MapErrorCode(uint32_t code)
{
    namespace E = Platform::FileError;
    switch (code) {
    case E::Success:
        return nullptr;
    case E::FileNotFound:
        return Errors::FileNotFound;
    case E::PathNotFound:
        return Errors::PathNotFound;
    case E::TooManyOpenFiles:
        return Errors::TooManyOpenFiles;
    case E::AccessDenied:
    // A not-a-DOS-disk code is reported as access denied.
    case E::NotDosDisk:
        return Errors::AccessDenied;
    case E::InvalidDrive:
        return Errors::VolumeNotFound;
    case E::NoMoreFiles:
        return Errors::NoMoreFiles;
    case E::WriteProtect:
        return Errors::WriteProtect;
    case E::NotReady:
        return Errors::NotReady;
    case E::SharingViolation:
        return Errors::SharingViolation;
    case E::DiskFull:
        return Errors::DiskFull;
    // A pending operation is not reported as an error.
    case E::IoPending:
        return nullptr;
    case E::NoUnicodeTranslation:
        return Errors::NoUnicodeTranslation;
    default:
        return Errors::FileSystemError;
    }
}

ErrorKind MapLastError()
{
    // Reads the platform's last file error at the time of the call, so it must come before
    // anything else that can change that value.
    return MapErrorCode(Platform::GetLastFileError());
}

ErrorKind LastErrorKind()
{
    // Never null: a last code of Success or IoPending still yields FileSystemError, so the caller
    // always gets a text.
    ErrorKind kind = MapLastError();
    return kind ? kind : Errors::FileSystemError;
}

} // namespace FS

/*
 * Checks how raw file error codes and errno values turn into the error kinds a user sees.
 * MapErrorCode maps a code directly. SetLastFileError and SetLastFileErrorFromErrno store a last
 * error, which MapLastError and LastErrorKind then read. For ENOENT, FileErrorFromErrno looks at
 * the path to tell a missing file from a missing folder.
 */
#include "fs/FileErrors.h"
#include "platform/FileError.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

TEST(FileErrors, CodesMapToTheirKinds)
{
    struct Case {
        uint32_t code;
        ErrorKind kind;
    };
    // Codes 0 and 997 map to no kind at all. Codes with no kind of their own (1, 87, 183) fall
    // back to FileSystemError, and 5 and 26 both give AccessDenied.
    const Case cases[] = {
        {0, nullptr},
        {2, Errors::FileNotFound},
        {3, Errors::PathNotFound},
        {4, Errors::TooManyOpenFiles},
        {5, Errors::AccessDenied},
        {15, Errors::VolumeNotFound},
        {18, Errors::NoMoreFiles},
        {19, Errors::WriteProtect},
        {21, Errors::NotReady},
        {26, Errors::AccessDenied},
        {32, Errors::SharingViolation},
        {112, Errors::DiskFull},
        {997, nullptr},
        {1113, Errors::NoUnicodeTranslation},
        {87, Errors::FileSystemError},
        {183, Errors::FileSystemError},
        {1, Errors::FileSystemError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FS::MapErrorCode(c.code), c.kind);
        Platform::SetLastFileError(c.code);
        EXPECT_EQ(FS::MapLastError(), c.kind);
        // LastErrorKind never yields null: where MapLastError gives nullptr, it gives
        // FileSystemError instead.
        EXPECT_EQ(FS::LastErrorKind(), c.kind ? c.kind : Errors::FileSystemError);
    }
}

TEST(FileErrors, SystemErrorsReachTheKindsAUserSees)
{
    struct Case {
        int errnoValue;
        ErrorKind kind;
    };
    // Several errno values share one kind, and those with no kind of their own map to
    // FileSystemError.
    const Case cases[] = {
        {ENOTDIR, Errors::PathNotFound},     {EACCES, Errors::AccessDenied},
        {EPERM, Errors::AccessDenied},       {EISDIR, Errors::AccessDenied},
        {EMFILE, Errors::TooManyOpenFiles},  {ENFILE, Errors::TooManyOpenFiles},
        {EROFS, Errors::WriteProtect},       {ENOSPC, Errors::DiskFull},
        {EDQUOT, Errors::DiskFull},          {ETXTBSY, Errors::SharingViolation},
        {EILSEQ, Errors::NoUnicodeTranslation}, {ENODEV, Errors::VolumeNotFound},
        {ENOMEDIUM, Errors::NotReady},       {ENXIO, Errors::NotReady},
        {EEXIST, Errors::FileSystemError},   {ENOTEMPTY, Errors::FileSystemError},
        {EXDEV, Errors::FileSystemError},    {EIO, Errors::FileSystemError},
        {EINVAL, Errors::FileSystemError},   {ENAMETOOLONG, Errors::FileSystemError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        Platform::SetLastFileErrorFromErrno(c.errnoValue);
        EXPECT_EQ(FS::MapLastError(), c.kind);
    }
}

TEST(FileErrors, MissingFileAndMissingFolderDiffer)
{
    TempFolder temp;
    std::filesystem::create_directory(temp / "present");
    // The parent folder decides the result: "present" exists, so the error is FileNotFound;
    // "absent" does not, so it is PathNotFound. With a trailing slash the parent is still
    // "present". With no path given, the result is FileNotFound.
    EXPECT_EQ(FS::MapErrorCode(Platform::FileErrorFromErrno(ENOENT, (temp / "present/missing.png").c_str())),
              Errors::FileNotFound);
    EXPECT_EQ(FS::MapErrorCode(Platform::FileErrorFromErrno(ENOENT, (temp / "absent/missing.png").c_str())),
              Errors::PathNotFound);
    EXPECT_EQ(FS::MapErrorCode(Platform::FileErrorFromErrno(ENOENT, (temp / "present/missing/").c_str())),
              Errors::FileNotFound);
    EXPECT_EQ(FS::MapErrorCode(Platform::FileErrorFromErrno(ENOENT)), Errors::FileNotFound);
}

} // namespace

#pragma once
// The native file system, with the behaviour of the Windows one on every platform: each path is
// validated by the Windows rules, joined to the root (unless it names a drive) and handed to
// the system with '/' separators; failures are the kinds mapped from the system's error code,
// with a detail naming the path as the caller gave it. A folder never opens as a file, and a
// file the process holds open cannot be opened in a conflicting mode, deleted or moved away.
#include "fs/IFileSystem.h"

#include <string>

namespace Platform {
struct FileInfo;
}

namespace FS {

class CWinFS : public IFileSystem {
public:
    class Block;  // fs/WinFileBlock.h

    // root is put in front of every path without a drive letter; empty or ending in a
    // separator. caseCheck is kept for callers that pass it; names are matched exactly either way.
    CWinFS(const std::string& root, bool caseCheck);

    ErrorKind Open(RefPtr<VEK::IBlock>* out, const char* path, uint32_t openFlags) override;
    bool Exists(const char* path) override;
    ErrorKind GetSize(const char* path, uint64_t* size) override;
    ErrorKind Delete(const char* path) override;
    ErrorKind Move(const char* from, const char* to) override;
    ErrorKind GetAttributes(const char* path, int32_t* attributes) override;
    ErrorKind SetAttributes(const char* path, int32_t set, int32_t clear) override;
    // A folder that is there already is a success that leaves "already exists" as the
    // thread's last file error, as on Windows: a caller that cleared it first can tell that
    // its own call made nothing.
    ErrorKind CreateDirectory(const char* path) override;
    ErrorKind GetFullPath(const char* path, std::string* fullPath) override;
    ErrorKind GetFileId(const char* path, uint64_t* volume, uint64_t* fileIndex) override;
    ErrorKind GetCreationTimestamp(const char* path, uint32_t* seconds) override;
    ErrorKind GetModificationTimestamp(const char* path, uint32_t* seconds) override;
    ErrorKind SetModificationTimestamp(const char* path, uint32_t seconds) override;
    std::string GetDescription() override;
    ErrorKind List(std::vector<std::string>* names, const char* path, std::vector<int32_t>* attributes,
                   std::vector<uint64_t>* sizes, std::vector<uint32_t>* creationTimes,
                   std::vector<uint32_t>* modificationTimes) override;

    // Joins root and a validated path (the root is skipped when the path's second character
    // is ':') and gives the native form, '/' separated. A joined path of more than 1023 UTF-16
    // units fails with "File System Error" and *out becomes "unicode-utf8-error". A joined path
    // that begins with two backslashes names a network share or a device on Windows (\\srv\share,
    // \\?\UNC\...), which this system does not have: it fails with "Path Not Found".
    static void ToWidePath(std::string* out, const std::string& validatedPath, ErrorKind* error,
                           const std::string& root);
    // Takes a name the system gave back; one that needs more than 1023 bytes fails the same way.
    static void ToUtf8(std::string* out, const char* text, ErrorKind* error);

private:
    // Validates and converts path; on failure returns the kind and *native is empty.
    ErrorKind ToNative(const char* path, std::string* native) const;
    // ToNative, then the file's information; failing to read it is reported as
    // "<operation> failed for <path>".
    ErrorKind GetNativeInfo(const char* path, const char* operation, std::string* native,
                            Platform::FileInfo* info) const;
    // One of the file's times (field) as 32-bit Unix seconds; *seconds is 0 on failure.
    ErrorKind GetTimestamp(const char* path, int64_t Platform::FileInfo::*field, const char* operation,
                           uint32_t* seconds) const;

    std::string m_sRoot;
    bool m_bCaseCheck;
};

} // namespace FS

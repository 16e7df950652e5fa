/*
 * Implements the file system on native paths under a fixed root. Each method first turns the UTF-8
 * path into a native one through ToNative (ValidateWinPath, then ToWidePath against the root) and
 * calls a Platform function on it. On failure it returns LastErrorKind with details that name the
 * path as given; GetNativeInfo joins the conversion and the information query that most methods
 * need. The helpers at the top turn Platform file information into attribute bits and 32-bit Unix
 * seconds, and open flags into a disposition. Open hands the descriptor to a Block with the flags
 * and the given path.
 */
#include "fs/WinFS.h"

#include "fs/FileErrors.h"
#include "fs/WinFileBlock.h"
#include "fs/WinPath.h"
#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileInfo.h"

namespace FS {

namespace {

uint32_t ToUnixSeconds32(int64_t seconds)
{
    // Keeps the low 32 bits: -1 becomes 4294967295, and 2^32 + 5 becomes 5.
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

// Dot names are hidden, as the Windows attribute marks them; "." and ".." are not names.
bool IsHiddenName(const std::string& name)
{
    // ".git" is hidden; "." and ".." are not.
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

std::string LastComponent(const std::string& nativePath)
{
    size_t end = nativePath.size();
    // Trailing '/' characters go, with one character always kept: "C:/a/b/" ends at "C:/a/b",
    // whose last component after the final '/' is "b". Only '/' is looked for.
    while (end > 1 && nativePath[end - 1] == '/')
        --end;
    const size_t slash = nativePath.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return nativePath.substr(start, end - start);
}

int32_t ToAttributes(const Platform::FileInfo& info, const std::string& name)
{
    int32_t attributes = 0;
    if (info.isFolder)
        attributes |= FileAttributes::Directory;
    if (info.readOnly)
        attributes |= FileAttributes::ReadOnly;
    if (IsHiddenName(name))
        attributes |= FileAttributes::Hidden;
    return attributes;
}

Platform::FileDisposition ToDisposition(uint32_t openFlags)
{
    const bool create = openFlags & OpenFlags::Create;
    const bool truncate = openFlags & OpenFlags::Truncate;
    // Both flags give CreateAlways, so the flags 15 of OpenFileForWrite always start a new file.
    if (create && truncate)
        return Platform::FileDisposition::CreateAlways;
    if (create)
        return Platform::FileDisposition::OpenAlways;
    if (truncate)
        return Platform::FileDisposition::TruncateExisting;
    return Platform::FileDisposition::OpenExisting;
}

} // namespace

CWinFS::CWinFS(const std::string& root, bool caseCheck) : m_sRoot(root), m_bCaseCheck(caseCheck) {}

ErrorKind CWinFS::ToNative(const char* path, std::string* native) const
{
    std::string validated;
    ErrorKind error = nullptr;
    // On any conversion error *native is cleared, so no half-converted path is used.
    ValidateWinPath(&validated, path, &error);
    if (error) {
        native->clear();
        return error;
    }
    ToWidePath(native, validated, &error, m_sRoot);
    if (error)
        native->clear();
    return error;
}

ErrorKind CWinFS::GetNativeInfo(const char* path, const char* operation, std::string* native,
                                Platform::FileInfo* info) const
{
    if (ErrorKind e = ToNative(path, native))
        return e;
    // operation names the call only in the recorded message.
    if (!Platform::GetFileInfo(native->c_str(), info))
        return ReportError(LastErrorKind(), "%s failed for %s", operation, path);
    return nullptr;
}

ErrorKind CWinFS::Open(RefPtr<VEK::IBlock>* out, const char* path, uint32_t openFlags)
{
    std::string native;
    if (ErrorKind e = ToNative(path, &native)) {
        out->Reset();
        return e;
    }
    uint32_t access = 0;
    if (openFlags & OpenFlags::Read)
        access |= Platform::FileAccess::Read;
    if (openFlags & OpenFlags::Write)
        access |= Platform::FileAccess::Write;
    uint32_t share = 0;
    // Others may read unless NoReadSharing is given, and write only with ShareWrite: flags 15 open
    // for reading and writing, share reading, and use CreateAlways.
    if (!(openFlags & OpenFlags::NoReadSharing))
        share |= Platform::FileShare::Read;
    if (openFlags & OpenFlags::ShareWrite)
        share |= Platform::FileShare::Write;

    const int fd = Platform::OpenSharedFile(native.c_str(), access, share, ToDisposition(openFlags));
    if (fd < 0)
        return ReportError(LastErrorKind(), "CreateFile failed with file %s", path);
    *out = new Block(fd, openFlags, path);
    return nullptr;
}

bool CWinFS::Exists(const char* path)
{
    std::string native;
    // A path that does not convert counts as absent, with nothing reported.
    if (ToNative(path, &native))
        return false;
    Platform::FileInfo info;
    return Platform::GetFileInfo(native.c_str(), &info);
}

ErrorKind CWinFS::GetSize(const char* path, uint64_t* size)
{
    std::string native;
    if (ErrorKind e = ToNative(path, &native))
        return e;
    Platform::FileInfo info;
    // Any information failure is File Not Found, without a recorded message.
    if (!Platform::GetFileInfo(native.c_str(), &info))
        return Errors::FileNotFound;
    *size = info.size;
    return nullptr;
}

ErrorKind CWinFS::Delete(const char* path)
{
    std::string native;
    Platform::FileInfo info;
    if (ErrorKind e = GetNativeInfo(path, "GetFileAttributes", &native, &info))
        return e;
    // The information query decides between removing a folder and deleting a file.
    if (info.isFolder) {
        if (!Platform::RemoveFolder(native.c_str()))
            return ReportError(LastErrorKind(), "RemoveDirectory failed for %s", path);
        return nullptr;
    }
    if (!Platform::DeleteFileAt(native.c_str()))
        return ReportError(LastErrorKind(), "DeleteFile failed for %s", path);
    return nullptr;
}

ErrorKind CWinFS::Move(const char* from, const char* to)
{
    // The target converts first, so a bad target is the kind reported when both paths are bad.
    std::string nativeTo;
    if (ErrorKind e = ToNative(to, &nativeTo))
        return e;
    std::string nativeFrom;
    if (ErrorKind e = ToNative(from, &nativeFrom))
        return e;
    if (!Platform::MoveReplacing(nativeFrom.c_str(), nativeTo.c_str()))
        return ReportError(LastErrorKind(), "MoveFile failed to move %s to %s", from, to);
    return nullptr;
}

ErrorKind CWinFS::GetAttributes(const char* path, int32_t* attributes)
{
    std::string native;
    Platform::FileInfo info;
    if (ErrorKind e = GetNativeInfo(path, "GetFileAttributes", &native, &info))
        return e;
    *attributes = ToAttributes(info, LastComponent(native));
    return nullptr;
}

ErrorKind CWinFS::GetFileId(const char* path, uint64_t* volume, uint64_t* fileIndex)
{
    *volume = *fileIndex = 0;
    std::string native;
    Platform::FileInfo info;
    if (ErrorKind e = GetNativeInfo(path, "GetFileInformationByHandle", &native, &info))
        return e;
    *volume = info.volume;
    *fileIndex = info.fileIndex;
    return nullptr;
}

ErrorKind CWinFS::SetAttributes(const char* path, int32_t set, int32_t clear)
{
    constexpr int32_t supported = FileAttributes::ReadOnly | FileAttributes::Hidden;
    // Any bit besides read-only and hidden refuses the whole call: set = 1 (Directory) fails
    // before the path is looked at.
    if ((set | clear) & ~supported)
        return ReportError(Errors::FileSystemError, "not supported attribs on %s", path);
    std::string native;
    Platform::FileInfo info;
    if (ErrorKind e = GetNativeInfo(path, "GetFileAttributes", &native, &info))
        return e;
    // Clear wins over set. Hidden follows the name on this system and cannot be changed.
    bool readOnly = info.readOnly;
    if (set & FileAttributes::ReadOnly)
        readOnly = true;
    if (clear & FileAttributes::ReadOnly)
        readOnly = false;
    // The read-only state is written even when unchanged; a hidden bit in set or clear passes the
    // check and changes nothing.
    if (!Platform::SetFileReadOnly(native.c_str(), readOnly))
        return ReportError(LastErrorKind(), "SetFileAttributes failed for %s", path);
    return nullptr;
}

ErrorKind CWinFS::CreateDirectory(const char* path)
{
    std::string native;
    if (ErrorKind e = ToNative(path, &native))
        return e;
    // A trailing '/' goes, but a lone "/" stays.
    if (native.size() > 1 && native.back() == '/')
        native.pop_back();

    if (Platform::CreateFolder(native.c_str()))
        return nullptr;
    const uint32_t code = Platform::GetLastFileError();
    if (code == Platform::FileError::AlreadyExists) {
        Platform::FileInfo info;
        // An existing folder, or an entry whose information cannot be read, counts as created; an
        // existing file gives Same Name File Exists, returned without a recorded message.
        if (!Platform::GetFileInfo(native.c_str(), &info) || info.isFolder)
            return nullptr;
        return Errors::SameNameFileExists;
    }
    // Only a missing parent leads on to creating parents; other failures are reported now.
    if (code != Platform::FileError::PathNotFound)
        return ReportError(LastErrorKind(), "CreateDirectory failed for %s", path);

    // Create the parents first, up to the first one that exists. Only '/' splits here.
    const std::string asGiven(path);
    const size_t slash = asGiven.rfind('/');
    // Recursion on the path as given: "a/b/c" asks for "a/b", which asks for "a" when that is
    // missing too. slash >= 1 keeps "/x" from asking for an empty path.
    if (slash != std::string::npos && slash >= 1) {
        if (ErrorKind e = CreateDirectory(asGiven.substr(0, slash).c_str()))
            return e;
    }
    // Already Exists on this second attempt means the folder appeared since the first, and counts
    // as success.
    if (Platform::CreateFolder(native.c_str()) || Platform::GetLastFileError() == Platform::FileError::AlreadyExists)
        return nullptr;
    return ReportError(LastErrorKind(), "CreateDirectory failed for %s", path);
}

ErrorKind CWinFS::GetFullPath(const char* path, std::string* fullPath)
{
    std::string native;
    if (ErrorKind e = ToNative(path, &native))
        return e;
    std::string absolute;
    if (!Platform::GetAbsolutePath(native.c_str(), &absolute))
        return ReportError(LastErrorKind(), "GetFullPathNameW failed for %s", path);
    ErrorKind error = nullptr;
    // A conversion failure of the full path is returned as ToUtf8 set it.
    ToUtf8(fullPath, absolute.c_str(), &error);
    return error;
}

ErrorKind CWinFS::GetTimestamp(const char* path, int64_t Platform::FileInfo::*field, const char* operation,
                               uint32_t* seconds) const
{
    *seconds = 0;
    std::string native;
    Platform::FileInfo info;
    if (ErrorKind e = GetNativeInfo(path, operation, &native, &info))
        return e;
    *seconds = ToUnixSeconds32(info.*field);
    return nullptr;
}

ErrorKind CWinFS::GetCreationTimestamp(const char* path, uint32_t* seconds)
{
    return GetTimestamp(path, &Platform::FileInfo::creationSeconds, "GetCreationTimestamp", seconds);
}

ErrorKind CWinFS::GetModificationTimestamp(const char* path, uint32_t* seconds)
{
    return GetTimestamp(path, &Platform::FileInfo::modificationSeconds, "GetModificationTimestamp", seconds);
}

ErrorKind CWinFS::SetModificationTimestamp(const char* path, uint32_t seconds)
{
    std::string native;
    if (ErrorKind e = ToNative(path, &native))
        return e;
    // seconds widens without sign, so 4294967295 stays a positive time rather than -1.
    if (!Platform::SetFileModificationTime(native.c_str(), static_cast<int64_t>(seconds)))
        return ReportError(LastErrorKind(), "SetModificationTimestamp failed for %s", path);
    return nullptr;
}

std::string CWinFS::GetDescription()
{
    return "WinFS: " + m_sRoot;
}

ErrorKind CWinFS::List(std::vector<std::string>* names, const char* path, std::vector<int32_t>* attributes,
                       std::vector<uint64_t>* sizes, std::vector<uint32_t>* creationTimes,
                       std::vector<uint32_t>* modificationTimes)
{
    std::string folder(path);
    // The trailing separator makes the folder and the pattern one path; an empty path stays empty,
    // so the pattern is "*" alone.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    std::string validated;
    ErrorKind error = nullptr;
    ValidateWinPath(&validated, folder.c_str(), &error);
    if (error)
        return error;
    // The search pattern counts towards the length limit, as it does where it is passed on.
    std::string native;
    ToWidePath(&native, validated + "*", &error, m_sRoot);
    if (error)
        return error;
    // Drops the '*' again, so ListFolder gets the folder itself.
    native.pop_back();

    std::vector<Platform::FolderEntry> entries;
    if (!Platform::ListFolder(native.c_str(), &entries))
        return ReportError(LastErrorKind(), "FindFirstFileW failed for %s", path);
    for (const Platform::FolderEntry& entry : entries) {
        std::string name;
        ToUtf8(&name, entry.name.c_str(), &error);
        // The folder's "." and ".." entries are left out, as the interface requires.
        if (name == "." || name == "..")
            continue;
        // Each vector given gets one element per kept entry, so vectors that start at equal
        // lengths stay index-aligned.
        if (names)
            names->push_back(name);
        if (attributes)
            attributes->push_back(ToAttributes(entry.info, name));
        if (sizes)
            sizes->push_back(entry.info.size);
        if (creationTimes)
            creationTimes->push_back(ToUnixSeconds32(entry.info.creationSeconds));
        if (modificationTimes)
            modificationTimes->push_back(ToUnixSeconds32(entry.info.modificationSeconds));
    }
    return nullptr;
}

} // namespace FS

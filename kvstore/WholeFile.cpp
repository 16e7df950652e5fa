#include "kvstore/WholeFile.h"

#include "fs/FileErrors.h"
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileInfo.h"
#include "platform/UniqueFile.h"

#include <string>

namespace {

// Kinds after which a lower mount may still have the path.
bool LetsLowerMountsTry(ErrorKind kind)
{
    return kind == Errors::FileNotFound || kind == Errors::PathNotFound || kind == Errors::NotImplemented ||
           kind == Errors::InvalidChar;
}

// The start of the name of the new file written beside a target named name.
const char* NewFilePrefix(const std::string& name)
{
    return name.compare(0, 2, "~~") == 0 ? "~!.tmp-" : "~~.tmp-";
}

ErrorKind FailAndRemove(const std::string& newFile, const char* what, const char* path)
{
    const ErrorKind kind = FS::LastErrorKind();
    Platform::DeleteFileAt(newFile.c_str());
    return ReportError(kind, "%s failed for %s", what, path);
}

// The native file system: the new file is made with the system's exclusive create, and the
// move is the system's rename, which replaces the target in one step.
ErrorKind ReplaceNativeFile(FS::CWinFS* fileSystem, const char* path, const Blob& data)
{
    std::string target;
    if (ErrorKind e = fileSystem->GetFullPath(path, &target))
        return e;
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return ReportError(Errors::PathNotFound, "no folder in %s", path);
    const std::string folder = target.substr(0, slash + 1);
    const std::string name = target.substr(slash + 1);

    std::string newFile;
    const int fd = Platform::CreateUniqueFile(folder, NewFilePrefix(name), &newFile);
    if (fd < 0)
        return ReportError(FS::LastErrorKind(), "creating a file beside %s failed", path);
    uint64_t done = 0;
    bool written = Platform::WriteFileAt(fd, 0, data.data, data.size, &done);
    if (written && done != data.size) {
        // The system took no more bytes without naming a reason.
        Platform::SetLastFileError(Platform::FileError::DiskFull);
        written = false;
    }
    const bool closed = Platform::CloseUniqueFile(fd);
    if (!written)
        return FailAndRemove(newFile, "WriteFile", path);
    if (!closed)
        return FailAndRemove(newFile, "CloseHandle", path);
    if (!Platform::MoveReplacing(newFile.c_str(), target.c_str()))
        return FailAndRemove(newFile, "MoveFile", path);
    return nullptr;
}

// Any other file system, through its own operations.
ErrorKind ReplaceFileOf(FS::IFileSystem* fileSystem, const char* path, const Blob& data)
{
    std::string folder, name;
    FS::SplitPath(path, &folder, &name);
    const std::string newFile =
        (folder.empty() ? std::string() : folder + "/") + NewFilePrefix(name) + Platform::MakeUniqueNameSuffix();

    RefPtr<VEK::IBlock> block;
    ErrorKind e = fileSystem->Open(&block, newFile.c_str(),
                                   FS::OpenFlags::Write | FS::OpenFlags::Create | FS::OpenFlags::Truncate);
    if (e)
        return e;
    if (!block)
        return ReportError(Errors::FileNotFound, "no block for %s", newFile.c_str());
    e = block->SetSize(data.size);
    if (!e && data.size)
        e = block->Write(0, data.data, data.size);
    if (!e)
        e = block->Flush(false);
    block.Reset();
    if (!e)
        e = fileSystem->Move(newFile.c_str(), path);
    if (e)
        fileSystem->Delete(newFile.c_str());
    return e;
}

bool NamesAFile(const std::string& name)
{
    return !name.empty() && name != "." && name != "..";
}

bool IsFolder(const std::string& path)
{
    int32_t attributes = 0;
    return !FS::GetFileAttributes(path.c_str(), &attributes) && (attributes & FS::FileAttributes::Directory);
}

// Makes folder and its missing parents, one at a time from the top, and notes in *made each
// one it made, topmost first: not one that another process made after the look, which the
// creation finds there already. Stops at the first that cannot be made: the write reports it.
void MakeFolder(const std::string& folder, std::vector<std::string>* made)
{
    if (IsFolder(folder))
        return;
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/' && folder[at] != '\\')
            continue;
        const std::string part = folder.substr(0, at);
        if (IsFolder(part))
            continue;
        Platform::SetLastFileError(Platform::FileError::Success);
        if (FS::CreateDirectory(part.c_str()))
            return;
        if (Platform::GetLastFileError() != Platform::FileError::AlreadyExists)
            made->push_back(part);
    }
}

// Takes away the folders MakeFolder made, deepest first; one that holds something by now stays.
void RemoveFolders(const std::vector<std::string>& made)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        FS::Delete(it->c_str());
}

// The checks and the folder both writers begin with: false when data is too large or path
// names no file. The folders it makes are noted in *made.
bool PrepareWrite(const char* path, const Blob& data, std::vector<std::string>* made)
{
    if (data.size > kMaxWholeFileSize)
        return false;
    std::string folder, name;
    FS::SplitPath(path, &folder, &name);
    if (!NamesAFile(name))
        return false;
    if (!folder.empty())
        MakeFolder(folder, made);
    return true;
}

} // namespace

bool ReadWholeFile(const char* path, std::vector<char>* out)
{
    RefPtr<VEK::IBlock> block;
    if (FS::OpenFile(&block, path, FS::OpenFlags::Read) || !block)
        return false;
    uint64_t size = 0;
    if (block->QuerySize(&size))
        return false;
    if (size > kMaxWholeFileSize) {
        ReportError(Errors::InvalidFormat, "%s holds %llu bytes, more than a whole-file read takes", path,
                    static_cast<unsigned long long>(size));
        return false;
    }
    out->resize(size);
    return size == 0 || block->Read(0, out->data(), size) == nullptr;
}

bool WriteWholeFile(const char* path, const Blob& data)
{
    std::vector<std::string> made;
    if (!PrepareWrite(path, data, &made))
        return false;

    const ErrorKind result = FS::VisitMountPoints(
        path, true,
        [&data](FS::MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            FS::IFileSystem* fileSystem = mountPoint.fileSystem.Get();
            if (auto* native = dynamic_cast<FS::CWinFS*>(fileSystem))
                kind = ReplaceNativeFile(native, subPath, data);
            else
                kind = ReplaceFileOf(fileSystem, subPath, data);
            handled = !LetsLowerMountsTry(kind);
        },
        Errors::PathNotFound);
    return result == nullptr;
}

bool WriteFileInPlace(const char* path, const Blob& data)
{
    std::vector<std::string> made;
    if (!PrepareWrite(path, data, &made))
        return false;
    RefPtr<VEK::IBlock> block;
    if (FS::OpenFile(&block, path, FS::OpenFlags::Write | FS::OpenFlags::Create) || !block) {
        // A refused write leaves the file system as it found it.
        RemoveFolders(made);
        return false;
    }
    if (block->SetSize(data.size))
        return false;
    if (data.size && block->Write(0, data.data, data.size))
        return false;
    return block->Flush(false) == nullptr;
}

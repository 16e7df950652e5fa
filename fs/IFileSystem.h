#pragma once
// A file system: files opened as blocks, existence, sizes, attributes, times, folders, moves
// and listings, all on UTF-8 paths whose components '/' or '\' separate. Results are error
// kinds (null on success) after the details, naming the path as the caller gave it, were
// recorded. File times are 32-bit Unix seconds.
#include "blocks/IBlock.h"
#include "core/ErrorKind.h"
#include "core/RefCounted.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FS {

// Open mode of a file. A request that holds write, create or truncate is a write request.
namespace OpenFlags {
constexpr uint32_t Read = 0x01;
constexpr uint32_t Write = 0x02;
constexpr uint32_t Create = 0x04;         // create when missing
constexpr uint32_t Truncate = 0x08;       // empty the file; with Create, always make it new
constexpr uint32_t NoReadSharing = 0x10;  // others may not read the file meanwhile
constexpr uint32_t ShareWrite = 0x20;     // others may write the file meanwhile
constexpr uint32_t Raw = 0x40;            // never put a decompressing block over the file
constexpr uint32_t WriteRequestMask = Write | Create | Truncate;
}

// Attribute bits of a file or folder.
namespace FileAttributes {
constexpr int32_t Directory = 1;
constexpr int32_t ReadOnly = 2;
constexpr int32_t Hidden = 4;
}

class IFileSystem : public VEK::RefCounted {
public:
    // Opens path as a block; on success *out holds it (its previous block released).
    virtual ErrorKind Open(RefPtr<VEK::IBlock>* out, const char* path, uint32_t openFlags) = 0;
    // True for an existing file or folder; reports nothing.
    virtual bool Exists(const char* path) = 0;
    virtual ErrorKind GetSize(const char* path, uint64_t* size) = 0;
    // Deletes a file, or a folder when it is empty.
    virtual ErrorKind Delete(const char* path) = 0;
    // Moves a file or folder, replacing an existing file at the target.
    virtual ErrorKind Move(const char* from, const char* to) = 0;
    virtual ErrorKind GetAttributes(const char* path, int32_t* attributes) = 0;
    // Sets, then clears, the read-only (2) and hidden (4) bits; other bits are refused.
    virtual ErrorKind SetAttributes(const char* path, int32_t set, int32_t clear) = 0;
    // Creates the folder and any missing parents up to the first existing one.
    virtual ErrorKind CreateDirectory(const char* path) = 0;
    virtual ErrorKind GetFullPath(const char* path, std::string* fullPath) = 0;
    // The volume and the file's number on it, links followed: two paths that give equal pairs
    // name one file. A file system that cannot tell sets both to 0 and answers "Not Implemented".
    virtual ErrorKind GetFileId(const char* /*path*/, uint64_t* volume, uint64_t* fileIndex)
    {
        *volume = *fileIndex = 0;
        return Errors::NotImplemented;
    }
    virtual ErrorKind GetCreationTimestamp(const char* path, uint32_t* seconds) = 0;
    virtual ErrorKind GetModificationTimestamp(const char* path, uint32_t* seconds) = 0;
    virtual ErrorKind SetModificationTimestamp(const char* path, uint32_t seconds) = 0;
    virtual std::string GetDescription() = 0;
    // Appends the folder's entries (without "." and "..") to every vector that is given.
    virtual ErrorKind List(std::vector<std::string>* names, const char* path, std::vector<int32_t>* attributes,
                           std::vector<uint64_t>* sizes, std::vector<uint32_t>* creationTimes,
                           std::vector<uint32_t>* modificationTimes) = 0;
};

// Splits at the last '/', or at the last '\' when there is no '/': directory gets the text
// before the separator, name the text after it; without a separator name is the whole path.
void SplitPath(const std::string& path, std::string* directory, std::string* name);

} // namespace FS

#pragma once
// A build step as the build-dependency cache sees it: the files it reads and writes, a settings
// text, a type, a version and a free comment, with the two hashes derived from it.
// The process hash covers everything that decides the outputs: XXH3-128 of the version (4 bytes,
// little-endian), the settings text, then each input's identity (its feeder, or the content
// hash of its file). The destination hash covers the outputs' content: zero with no outputs,
// the one output's own content hash, or XXH3-128 of the outputs' hashes in order.
// A file that is missing or unreadable hashes to zero, the value for "unknown".
#include "blocks/Blob.h"
#include "blocks/HashStream.h"
#include "kvstore/KVStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BuildOutputFile {
    std::string path;
    std::vector<char> data;  // the content once loaded or fetched; empty = not loaded
    Hash128 hash{};          // content hash of data or of the file; zero = not computed

    explicit BuildOutputFile(const char* outputPath) : path(outputPath) {}

    // hash = XXH3-128 of data (of no bytes when data is empty).
    void ComputeHash();
};

struct BuildInputFile {
    std::string path;
    // Feeds whatever identifies the input; empty means the content hash of the file at path.
    std::function<void(VEK::HashStream*)> feed;

    explicit BuildInputFile(const char* inputPath) : path(inputPath) {}
};

struct BuildNode {
    std::vector<BuildOutputFile> outputs;
    std::vector<BuildInputFile> inputs;
    std::string settings;
    std::string comment;
    std::string type;
    int32_t version = 0;
    Hash128 processHash{};
    Hash128 destinationHash{};
    // Content objects this node was handed that did not match their key: a later store of the
    // same content replaces them instead of taking them for present.
    std::vector<Hash128> untrustedContent;

    // fileHashCacheSwitch is only tested for being empty (see GetFileHash).
    Hash128 ComputeProcessHash(const char* fileHashCacheSwitch);
    // Each output's hash is its data's when it holds data and a non-zero hash, else its file's;
    // every output's hash is set on the way.
    Hash128 ComputeDestinationHash(const char* fileHashCacheSwitch);
};

// Content hash of a file opened for reading through the mount table (a page-compressed
// container hashes as its decompressed content), read in 4 MiB pieces through one buffer.
// Zero when the file cannot be opened or read.
Hash128 ComputeFileHash(const std::string& path);

// ComputeFileHash, unless fileHashCacheSwitch is a non-empty text and the cache's store is
// installed: then a file-hash record {"time", "hash"} kept under the path in the namespace
// "hash" (local store only) answers for a file not modified since, and is rewritten otherwise.
Hash128 GetFileHash(const char* fileHashCacheSwitch, const std::string& path);

// Set under the text form of hash, pushed to the remote store too; storedLocally as
// VEK::KVStore::Namespace::SetInSteps calls it.
bool SetByHash(VEK::KVStore::Namespace& space, const Hash128& hash, const std::string& value,
               const std::function<void()>& storedLocally = nullptr);

// A view of a byte vector's bytes. A vector of 2 GiB or more keeps its true size, which the
// store refuses, rather than a size cut to 32 bits.
inline Blob BlobOf(const std::vector<char>& bytes)
{
    return Blob{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

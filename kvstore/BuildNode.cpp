/*
 * Computes the process and destination hashes of a build node and the content hashes of files,
 * optionally answering file hashes from timestamped records in the cache store. Files are streamed
 * through XXH3-128 in 4 MiB pieces, and DigestOf turns each hasher's final blob into a Hash128.
 * GetFileHash sits between the node methods and ComputeFileHash, and SetByHash keys a value by the
 * text form of a hash.
 */
#include "kvstore/BuildNode.h"

#include "fs/MountTable.h"
#include "kvstore/BuildDepCacheStore.h"
#include "kvstore/CacheRecords.h"
#include "kvstore/HashText.h"
#include "kvstore/KVPersistJSONReader.h"
#include "kvstore/KVPersistJSONWriter.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// 4 MiB: a 10 MiB file is read as pieces of 4, 4 and 2 MiB, and the buffer never grows beyond this
// size.
constexpr uint64_t kHashPieceSize = 4u << 20;

Hash128 DigestOf(VEK::HashXXH3_128& hasher)
{
    const Blob digest = hasher.Final();
    Hash128 hash{};
    std::copy(digest.data, digest.data + sizeof(hash.bytes), hash.bytes);
    return hash;
}

} // namespace

void BuildOutputFile::ComputeHash()
{
    hash = VEK::HashBytes(data.data(), data.size());
}

Hash128 BuildNode::ComputeProcessHash(const char* fileHashCacheSwitch)
{
    VEK::HashXXH3_128 hasher;
    // The version is fed as four little-endian bytes whatever the host order: version 258 gives 02
    // 01 00 00.
    const uint32_t v = static_cast<uint32_t>(version);
    const uint8_t versionBytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                     static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    hasher.Update(versionBytes, sizeof(versionBytes));
    hasher.Update(settings.data(), settings.size());
    for (BuildInputFile& input : inputs) {
        // A feeder takes the place of the file hash, so an input that has one is not read from
        // disk here.
        if (input.feed) {
            input.feed(&hasher);
        } else {
            const Hash128 fileHash = GetFileHash(fileHashCacheSwitch, input.path);
            hasher.Update(fileHash.bytes, sizeof(fileHash.bytes));
        }
    }
    processHash = DigestOf(hasher);
    return processHash;
}

Hash128 BuildNode::ComputeDestinationHash(const char* fileHashCacheSwitch)
{
    for (BuildOutputFile& output : outputs) {
        if (output.data.empty() || IsZeroHash(output.hash))
            output.hash = GetFileHash(fileHashCacheSwitch, output.path);
    }
    if (outputs.empty()) {
        destinationHash = Hash128{};
    } else if (outputs.size() == 1) {
        destinationHash = outputs[0].hash;
    } else {
        VEK::HashXXH3_128 hasher;
        for (const BuildOutputFile& output : outputs)
            hasher.Update(output.hash.bytes, sizeof(output.hash.bytes));
        destinationHash = DigestOf(hasher);
    }
    return destinationHash;
}

Hash128 ComputeFileHash(const std::string& path)
{
    RefPtr<VEK::IBlock> block;
    if (FS::OpenFile(&block, path.c_str(), 1) != nullptr || !block)
        return Hash128{};
    // A size the system cannot tell is not an empty file: the hash stays unknown.
    uint64_t size = 0;
    if (block->QuerySize(&size) != nullptr)
        return Hash128{};
    // Without room to read it, the hash stays unknown: no record is answered, and the run itself
    // reports what memory it lacks.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(std::min(size, kHashPieceSize))]);
    if (!buffer)
        return Hash128{};
    VEK::HashXXH3_128 hasher;
    // A zero size skips the loop and returns the digest of no bytes.
    for (uint64_t offset = 0; offset < size;) {
        const uint64_t piece = std::min(size - offset, kHashPieceSize);
        // A failed read partway through gives zero rather than the hash of a prefix.
        if (block->Read(offset, buffer.get(), piece) != nullptr)
            return Hash128{};
        hasher.Update(buffer.get(), piece);
        offset += piece;
    }
    return DigestOf(hasher);
}

Hash128 GetFileHash(const char* fileHashCacheSwitch, const std::string& path)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    if (!store)
        return ComputeFileHash(path);

    // Records are used only for a non-null, non-empty switch; otherwise every call hashes the file
    // again.
    const bool useRecords = fileHashCacheSwitch != nullptr && fileHashCacheSwitch[0] != '\0';
    FileHashRecord stored;
    uint32_t fileTime = 0;
    RefPtr<VEK::KVStore::Namespace> space;
    if (useRecords) {
        store->GetNamespace(&space, "hash", false);
        std::vector<char> value;
        VEK::KVPersist_JSONReader reader;
        if (space && space->Get(path.c_str(), value) && reader.Load(std::string(value.begin(), value.end())))
            PersistFileHashRecord(stored, reader);
        // A file whose time cannot be read is stored with time 0, and such a record never answers
        // later, because a zero stored time fails the check below.
        const bool timeKnown = FS::GetModificationTimestamp(path.c_str(), &fileTime) == nullptr;
        if (!timeKnown)
            fileTime = 0;
        // A record with a zero hash names no content: the file is hashed again.
        if (timeKnown && stored.time != 0 && fileTime <= stored.time && !IsZeroHash(stored.hash))
            return stored.hash;
    }

    Hash128 hash = ComputeFileHash(path);
    // The fresh hash is recorded even when it is zero; the check above then skips a zero-hash
    // record.
    if (useRecords && space) {
        VEK::KVPersist_JSONWriter writer;
        FileHashRecord record{fileTime, hash};
        PersistFileHashRecord(record, writer);
        const std::string text = writer.GetText();
        space->Set(path.c_str(), Blob{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, true);
    }
    return hash;
}

bool SetByHash(VEK::KVStore::Namespace& space, const Hash128& hash, const std::string& value,
               const std::function<void()>& storedLocally)
{
    // The key is HashToHex(hash), so equal hashes always map to the same entry.
    return space.SetInSteps(HashToHex(hash).c_str(), Blob{reinterpret_cast<const uint8_t*>(value.data()), value.size()},
                            true, storedLocally);
}

#include "kvstore/CacheOperations.h"

#include "core/SystemUtil.h"
#include "fs/MountTable.h"
#include "kvstore/BuildDepCacheSettings.h"
#include "kvstore/BuildDepCacheStore.h"
#include "kvstore/HashText.h"
#include "kvstore/KVPersistJSONReader.h"
#include "kvstore/KVPersistJSONWriter.h"
#include "kvstore/WholeFile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::string RecordText(NodeRecord& record)
{
    VEK::KVPersist_JSONWriter writer;
    PersistNodeRecord(record, writer);
    return writer.GetText();
}

// Outputs count as unknown when any of them hashed to zero (missing or unreadable).
bool AllOutputsKnown(const BuildNode& node)
{
    return std::none_of(node.outputs.begin(), node.outputs.end(),
                        [](const BuildOutputFile& output) { return IsZeroHash(output.hash); });
}

// Whether an output names the same file as an input. Paths that name no file (yet) are
// compared by nothing here; a restore holds the inputs while it writes, which refuses such an
// output when writing it reaches an input after all (through a folder it makes on the way).
bool OutputIsAnInput(const BuildNode& node)
{
    for (const BuildOutputFile& output : node.outputs) {
        uint64_t outVolume, outIndex;
        if (FS::GetFileId(output.path.c_str(), &outVolume, &outIndex))
            continue;
        for (const BuildInputFile& input : node.inputs) {
            uint64_t inVolume, inIndex;
            if (!FS::GetFileId(input.path.c_str(), &inVolume, &inIndex) && inVolume == outVolume &&
                inIndex == outIndex)
                return true;
        }
    }
    return false;
}

bool IsUntrusted(const BuildNode& node, const Hash128& hash)
{
    return std::any_of(node.untrustedContent.begin(), node.untrustedContent.end(),
                       [&](const Hash128& h) { return SameHash(h, hash); });
}

// Drops whatever a failed fetch left in the outputs, so that later hashing reads the files the
// step writes rather than content that was never verified or never written.
void ForgetFetchedContent(BuildNode& node)
{
    for (BuildOutputFile& output : node.outputs) {
        output.data.clear();
        output.hash = Hash128{};
    }
}

bool FetchContent(const char* fileHashCacheSwitch, BuildNode& node)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    if (!store || !BuildDepCacheSettings::readCas)
        return false;
    node.ComputeProcessHash(fileHashCacheSwitch);
    NodeRecord record;
    if (!LoadNodeRecord(store, node, record))
        return false;
    if (record.hash_list.size() != node.outputs.size())
        return false;
    RefPtr<VEK::KVStore::Namespace> space;
    store->GetNamespace(&space, "cas", true);
    if (!space)
        return false;
    for (size_t k = 0; k < node.outputs.size(); ++k) {
        BuildOutputFile& output = node.outputs[k];
        const Hash128& expected = record.hash_list[k].hash;
        if (IsZeroHash(expected))
            return false;  // the record names no content
        if (!space->Get(HashToHex(expected).c_str(), output.data))
            return false;
        output.ComputeHash();
        if (!SameHash(output.hash, expected)) {
            if (BuildDepCacheSettings::verbose)
                std::printf("KVStore Error: Hash of cas object does not match!!! Key %s, Hash %s",
                            HashToHex(expected).c_str(), HashToHex(output.hash).c_str());
            // Left in place, the object would fail every later fetch until a store replaced it.
            space->Remove(HashToHex(expected).c_str());
            if (!IsUntrusted(node, expected))
                node.untrustedContent.push_back(expected);
            return false;
        }
    }
    return true;
}

} // namespace

bool LoadNodeRecord(RefPtr<VEK::KVStore>& store, BuildNode& node, NodeRecord& record)
{
    RefPtr<VEK::KVStore::Namespace> space;
    store->GetNamespace(&space, "node", true);
    std::vector<char> value;
    if (!space || !space->Get(HashToHex(node.processHash).c_str(), value))
        return false;
    VEK::KVPersist_JSONReader reader;
    if (!reader.Load(std::string(value.begin(), value.end())))
        return false;
    PersistNodeRecord(record, reader);
    return true;
}

bool IsUpToDate(const char* fileHashCacheSwitch, BuildNode& node)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    if (!store || BuildDepCacheSettings::force || OutputIsAnInput(node))
        return false;
    const int64_t t0 = NowMs();
    node.ComputeProcessHash(fileHashCacheSwitch);
    NodeRecord record;
    if (!LoadNodeRecord(store, node, record))
        return false;
    const Hash128 dst = node.ComputeDestinationHash(fileHashCacheSwitch);
    // Zero is "unknown", never a match, even against a record that names zero itself.
    const bool upToDate = SameHash(dst, record.destination_hash) && !IsZeroHash(dst) && AllOutputsKnown(node);
    if (BuildDepCacheSettings::verbose) {
        std::printf("BuildDepCache: Process hash %s. Dst hash %s. Metadata dst hash %s.\n",
                    HashToHex(node.processHash).c_str(), HashToHex(dst).c_str(),
                    HashToHex(record.destination_hash).c_str());
        std::printf("\tNew dst path %s. Old dst path %s\n", node.outputs.empty() ? "" : node.outputs[0].path.c_str(),
                    record.hash_list.empty() ? "" : record.hash_list[0].dbg_file_name.c_str());
        if (!upToDate)
            std::printf("\tHashes are different. Rebuild required.\n");
        if (BuildDepCacheSettings::verbose2) {
            std::printf("Old node:\n");
            std::printf("%s\n", RecordText(record).c_str());
            NodeRecord current(fileHashCacheSwitch, node);
            std::printf("New node:\n");
            std::printf("%s\n", RecordText(current).c_str());
        }
        std::printf("\tCheck took %lld ms\n", static_cast<long long>(NowMs() - t0));
    }
    return upToDate;
}

bool CheckCAS(const char* fileHashCacheSwitch, BuildNode& node)
{
    if (FetchContent(fileHashCacheSwitch, node))
        return true;
    ForgetFetchedContent(node);
    return false;
}

namespace {

// Opens every input that exists for reading, with the share mode a reader has: while they are
// held, no output can be opened for writing over one of them, whatever name leads to it (a
// folder made on the way, "..", a link), since the file layer refuses that open as a sharing
// violation.
std::vector<RefPtr<VEK::IBlock>> HoldInputs(const BuildNode& node)
{
    std::vector<RefPtr<VEK::IBlock>> held;
    for (const BuildInputFile& input : node.inputs) {
        RefPtr<VEK::IBlock> block;
        if (!FS::OpenFile(&block, input.path.c_str(), FS::OpenFlags::Read | FS::OpenFlags::Raw) && block)
            held.push_back(block);
    }
    return held;
}

bool WriteFetchedContent(BuildNode& node)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    if (!store || OutputIsAnInput(node))
        return false;
    NodeRecord record;
    if (!LoadNodeRecord(store, node, record))
        return false;
    const std::vector<RefPtr<VEK::IBlock>> inputs = HoldInputs(node);
    for (BuildOutputFile& output : node.outputs) {
        if (output.path.empty() || IsZeroHash(output.hash) || output.data.empty())
            return false;
        // Into the output file itself, as the step writes it: a link or an owner the user set up
        // stays as it was.
        if (!WriteFileInPlace(output.path.c_str(), BlobOf(output.data)))
            return false;
    }
    return true;
}

} // namespace

bool RestoreOutputs(BuildNode& node)
{
    if (WriteFetchedContent(node))
        return true;
    // The step now does the work itself. Its record must name the files it writes, not the
    // content that could not be put in their place.
    ForgetFetchedContent(node);
    return false;
}

void StoreNode(const char* fileHashCacheSwitch, BuildNode& node, const std::function<void()>& recordStoredLocally)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    if (!store)
        return;
    const Hash128 p = node.ComputeProcessHash(fileHashCacheSwitch);
    const Hash128 dst = node.ComputeDestinationHash(fileHashCacheSwitch);
    NodeRecord record(fileHashCacheSwitch, node);
    // A record naming unknown content would answer a later run with nothing it could check.
    if (IsZeroHash(dst) || IsZeroHash(record.destination_hash) || !AllOutputsKnown(node))
        return;
    if (BuildDepCacheSettings::verbose)
        std::printf("Writing src hash %s -> dst hash %s\n", HashToHex(p).c_str(), HashToHex(dst).c_str());
    const std::string text = RecordText(record);
    RefPtr<VEK::KVStore::Namespace> space;
    store->GetNamespace(&space, "node", true);
    if (space)
        SetByHash(*space, p, text, recordStoredLocally);
}

bool LoadOutputs(BuildNode& node)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    if (!store)
        return false;
    for (BuildOutputFile& output : node.outputs) {
        if (output.path.empty())
            return false;
        output.data.clear();
        if (!ReadWholeFile(output.path.c_str(), &output.data))
            return false;
        output.ComputeHash();
    }
    return true;
}

bool StoreOutputsInCAS(BuildNode& node)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    if (!store || !BuildDepCacheSettings::writeCas)
        return false;
    RefPtr<VEK::KVStore::Namespace> space;
    store->GetNamespace(&space, "cas", true);
    if (!space)
        return false;
    for (BuildOutputFile& output : node.outputs) {
        if (IsZeroHash(output.hash))
            return false;
        // Content goes in only under its own hash.
        const Hash128 claimed = output.hash;
        output.ComputeHash();
        if (!SameHash(claimed, output.hash))
            return false;
        const std::string key = HashToHex(output.hash);
        if (!IsUntrusted(node, output.hash) && space->Exists(key.c_str()))
            continue;
        if (!space->Set(key.c_str(), BlobOf(output.data), true))
            return false;
    }
    return true;
}

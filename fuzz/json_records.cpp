// Fuzz target: the JSON records of the build-dependency cache, as read from a store that another
// machine may have written: the node record (kvstore/CacheRecords.h) and the file-hash record
// {"time", "hash"} that GetFileHash keeps, both through KVPersist_JSONReader.
// Checks beyond "no crash":
// - read -> write -> read gives the same text: whatever a record read from the input, written
//   by the JSON writer, parses again, reads back field for field, and writes the same text;
// - every hash read survives its text form (HashToHex, then HexToHash).
#include "fuzz/FuzzSupport.h"
#include "kvstore/CacheRecords.h"
#include "kvstore/HashText.h"
#include "kvstore/KVPersistJSONReader.h"
#include "kvstore/KVPersistJSONWriter.h"

#include <string>

namespace {

void CheckHashText(const Hash128& hash)
{
    FUZZ_CHECK(SameHash(HexToHash(HashToHex(hash)), hash));
}

bool SameNode(const NodeRecord& a, const NodeRecord& b)
{
    if (a.type != b.type || a.dbg_comment != b.dbg_comment || a.dbg_version != b.dbg_version ||
        !SameHash(a.destination_hash, b.destination_hash) || a.hash_list.size() != b.hash_list.size())
        return false;
    for (size_t i = 0; i < a.hash_list.size(); ++i)
        if (a.hash_list[i].dbg_file_name != b.hash_list[i].dbg_file_name ||
            !SameHash(a.hash_list[i].hash, b.hash_list[i].hash))
            return false;
    return true;
}

template <class Record, class Walk>
std::string Write(Record& record, Walk walk)
{
    VEK::KVPersist_JSONWriter writer;
    walk(record, writer);
    return writer.GetText();
}

template <class Record, class Walk>
Record ReadBack(const std::string& text, Walk walk)
{
    VEK::KVPersist_JSONReader reader;
    FUZZ_CHECK(reader.Load(text));
    Record record;
    walk(record, reader);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto node = [](NodeRecord& record, VEK::IKVPersist& persist) { PersistNodeRecord(record, persist); };
    auto fileHash = [](FileHashRecord& record, VEK::IKVPersist& persist) { PersistFileHashRecord(record, persist); };

    {
        VEK::KVPersist_JSONReader reader;
        reader.Load(text);
        NodeRecord first;
        PersistNodeRecord(first, reader);
        CheckHashText(first.destination_hash);
        for (const HashListEntry& entry : first.hash_list)
            CheckHashText(entry.hash);
        const std::string written = Write(first, node);
        const NodeRecord second = ReadBack<NodeRecord>(written, node);
        FUZZ_CHECK(SameNode(first, second));
        NodeRecord copy = second;
        FUZZ_CHECK(Write(copy, node) == written);
    }
    {
        VEK::KVPersist_JSONReader reader;
        reader.Load(text);
        FileHashRecord first;
        PersistFileHashRecord(first, reader);
        CheckHashText(first.hash);
        const std::string written = Write(first, fileHash);
        FileHashRecord second = ReadBack<FileHashRecord>(written, fileHash);
        FUZZ_CHECK(second.time == first.time && SameHash(second.hash, first.hash));
        FUZZ_CHECK(Write(second, fileHash) == written);
    }
    return 0;
}

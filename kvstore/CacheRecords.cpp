/*
 * Converts node and file-hash records to and from the store's JSON form and fills a node record
 * from a build node. Each record has a single persist function, and the IKVPersist passed in
 * decides the direction. Every hash field goes through PersistHash, so hashes use the same hex
 * text both ways.
 */
#include "kvstore/CacheRecords.h"

#include "kvstore/BuildNode.h"
#include "kvstore/HashText.h"

// Writing sends the hash's text and parses it back unchanged. Reading lets String replace the
// text; a missing member leaves the old hash's text, and HexToHash restores that same hash.
void PersistHash(VEK::IKVPersist& persist, Hash128& hash)
{
    std::string text = HashToHex(hash);
    persist.String(text);
    hash = HexToHash(text);
}

bool PersistNodeRecord(NodeRecord& record, VEK::IKVPersist& persist)
{
    persist.BeginObject();
    persist.Key("type");
    persist.String(record.type);
    persist.Key("dbg_comment");
    persist.String(record.dbg_comment);
    persist.Key("dbg_version");
    persist.Int(record.dbg_version);
    persist.Key("destination_hash");
    PersistHash(persist, record.destination_hash);
    persist.Key("hash_list");
    // The vector is resized to whatever count BeginArray answers, so the loop visits exactly that
    // many entries in either direction.
    const uint32_t count = persist.BeginArray(static_cast<uint32_t>(record.hash_list.size()));
    record.hash_list.resize(count);
    for (HashListEntry& entry : record.hash_list) {
        persist.BeginObject();
        persist.Key("dbg_file_name");
        persist.String(entry.dbg_file_name);
        persist.Key("hash");
        PersistHash(persist, entry.hash);
        persist.EndObject();
    }
    persist.EndArray();
    persist.EndObject();
    return true;
}

NodeRecord::NodeRecord(const char* fileHashCacheSwitch, BuildNode& node)
{
    hash_list.resize(node.outputs.size());
    destination_hash = node.ComputeDestinationHash(fileHashCacheSwitch);
    dbg_comment = node.comment.empty() ? node.settings : node.comment;
    dbg_version = node.version;
    type = node.type;
    // The destination hash has just set every output's hash, from its data or from its file;
    // the entries take those values instead of reading each file a second time.
    for (size_t i = 0; i < node.outputs.size(); ++i) {
        hash_list[i].hash = node.outputs[i].hash;
        hash_list[i].dbg_file_name = node.outputs[i].path;
    }
}

void PersistFileHashRecord(FileHashRecord& record, VEK::IKVPersist& persist)
{
    persist.BeginObject();
    persist.Key("time");
    persist.Uint(record.time);
    persist.Key("hash");
    PersistHash(persist, record.hash);
    persist.EndObject();
}

#pragma once
// The node record: stored in the namespace "node" under the text form of a build's process
// hash, it names the content hash of each output the build produced and of all of them
// together. One persist function serves both directions (kvstore/KVPersist.h). Readers find
// members by name; a missing member leaves its field as it was, and a hash text that is not
// 32 hexadecimal digits reads as the zero hash ("no hash").
// Written form: {"type", "dbg_comment", "dbg_version", "destination_hash", "hash_list": [
// {"dbg_file_name", "hash"}, ...]} in the four-space layout of the JSON writer.
#include "blocks/HashStream.h"
#include "kvstore/KVPersist.h"

#include <cstdint>
#include <string>
#include <vector>

struct BuildNode;

// Reads or writes one hash as a JSON string (the value after a Key). A reader whose member is
// missing keeps the hash it held.
void PersistHash(VEK::IKVPersist& persist, Hash128& hash);

struct HashListEntry {
    std::string dbg_file_name;
    Hash128 hash{};
};

struct NodeRecord {
    Hash128 destination_hash{};
    std::vector<HashListEntry> hash_list;
    std::string dbg_comment;
    std::string type;
    int32_t dbg_version = 0;

    NodeRecord() = default;
    // Fills the record from a build description; computes (and stores in the node) its
    // destination hash and its outputs' hashes. The comment is the node's comment, or its
    // settings text when the comment is empty.
    NodeRecord(const char* fileHashCacheSwitch, BuildNode& node);
};

// Reads or writes a whole node record; always true.
bool PersistNodeRecord(NodeRecord& record, VEK::IKVPersist& persist);

// The file-hash record that GetFileHash keeps under a file's path in the namespace "hash": the
// file's modification time when hashed, and its content hash. Written form: {"time", "hash"}.
struct FileHashRecord {
    uint32_t time = 0;
    Hash128 hash{};
};

// Reads or writes a whole file-hash record.
void PersistFileHashRecord(FileHashRecord& record, VEK::IKVPersist& persist);

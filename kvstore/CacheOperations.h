#pragma once
// How a build step asks the build-dependency cache whether its work can be skipped, and how it
// records its result. The store is the process-wide one (kvstore/BuildDepCacheStore.h); while
// none is installed every operation answers false or does nothing. Namespaces: "node" holds a
// node record per process hash, "cas" each output content under its own content hash; both
// fall back to and are pushed to the remote store. Report lines go to standard output while
// the verbose settings are on (kvstore/BuildDepCacheSettings.h).
//
// Before the step: IsUpToDate; when false, CheckCAS and, only when that is true,
// RestoreOutputs. After the step has written and closed its outputs: StoreNode, then
// LoadOutputs and, only when that is true, StoreOutputsInCAS.
//
// The zero hash means "unknown": an output that is missing or unreadable is never up to date,
// and no record naming a zero hash is stored. A content object that does not match its key is
// never used: it is removed from the local store when met (the remote one keeps its copy), and
// the next StoreOutputsInCAS of the same node replaces it.
//
// A step whose output is one of its own inputs (the same file under any name, links followed)
// is never answered: neither up to date nor restored, since its answer would stand for a step
// that cannot run without writing over what it reads. The step then meets that itself. A
// restore holds the inputs open while it writes, so an output path that only reaches an input
// once the restore has made its folders (missing/../input) is refused at the open as well.
#include "core/RefCounted.h"
#include "kvstore/BuildNode.h"
#include "kvstore/CacheRecords.h"
#include "kvstore/KVStore.h"

#include <functional>

// Reads the record stored under the node's process hash (already computed). False when there
// is none or it does not parse.
bool LoadNodeRecord(RefPtr<VEK::KVStore>& store, BuildNode& node, NodeRecord& record);

// Whether the outputs on disk hold what the stored record names. False at once while force is
// set. Reads and hashes every input and output once.
bool IsUpToDate(const char* fileHashCacheSwitch, BuildNode& node);

// Fetches every output's content named by the stored record from "cas" into the node and
// verifies it against its key. False while readCas is cleared.
bool CheckCAS(const char* fileHashCacheSwitch, BuildNode& node);

// Writes the content fetched by a successful CheckCAS to the outputs' paths. On false the
// fetched content is dropped from the node, so that what the step then writes is hashed from
// its files.
bool RestoreOutputs(BuildNode& node);

// Stores the node record under the process hash, naming the outputs as they are on disk.
// recordStoredLocally, when given, is called once the local store holds the record, before the
// remote store is asked for it: from then on another run can find the outputs up to date.
void StoreNode(const char* fileHashCacheSwitch, BuildNode& node,
               const std::function<void()>& recordStoredLocally = nullptr);

// Reads every output back into the node and hashes it.
bool LoadOutputs(BuildNode& node);

// Stores every loaded output in "cas" unless its content is already there. False while
// writeCas is cleared.
bool StoreOutputsInCAS(BuildNode& node);

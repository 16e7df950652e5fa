#pragma once
// The converter's use of the build-dependency cache. A conversion is a build step: the source
// is its one input (hashed from its content), the destination its one output, and the option
// values after the scan form its settings text, "alpha|kind|out_width|out_height|out_width|
// compression|profile|mips" (1|0|0|0|0|1|3|1 with every default and a DDS destination); its
// type is "texture", its version 7.
//
// AnswerFromCache runs after the option scan and before the source is opened. It turns the
// cache's report lines on, copies the force option, sets a 60 s remote time-out, and only then
// configures the cache, so that JU_KVSTORE can still change them. Unless the force option is
// given, an up-to-date destination prints "texmill: File up to date. Exiting.", and one
// restored from the content store prints "texmill: File found ready in the KVStore."; either
// answers true and the run ends with status 0, nothing opened or decoded. (A FORCE command of
// JU_KVSTORE skips only the up-to-date check.)
//
// RecordInCache runs only after the output has been written, flushed and its stream released
// (the cache reads the file back); a failed conversion or write records nothing. The record
// describes what the run converted and wrote, not what the files hold by then: the source is
// identified by the content it decoded (an editor may have saved a new version meanwhile), and
// an output file that no longer holds exactly the bytes written (another process writing the
// same destination) is neither recorded nor stored. Its outcome never changes the exit status.
// recordStoredLocally is called once the local store holds the record, before the remote
// store is asked: from then on another run may answer "up to date" for the output.
#include "Tools/texmill/Options.h"
#include "Tools/texmill/SourceRoad.h"
#include "kvstore/BuildNode.h"

#include <functional>
#include <string>

// The settings text of a run.
std::string CacheSettingsText(const ConverterOptions& options);

// Fills node, the run's build description, which must live until RecordInCache.
bool AnswerFromCache(const ConverterOptions& options, BuildNode& node);

// What a conversion decoded and wrote.
struct ConvertedContent {
    Hash128 sourceHash;  // XXH3-128 of the source's content as read
    SourceRoad road;     // how it was decoded
    Hash128 outputHash;  // XXH3-128 of the bytes written to the destination
};

void RecordInCache(BuildNode& node, const ConvertedContent& converted, const std::function<void()>& recordStoredLocally);

#include "Tools/texmill/CacheCheck.h"

#include "kvstore/BuildDepCacheConfig.h"
#include "kvstore/BuildDepCacheSettings.h"
#include "kvstore/CacheOperations.h"
#include "kvstore/HashText.h"

#include "fs/MountTable.h"
#include "image/RadianceFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The converter keeps no file-hash records: every file is hashed from its content.
const char kNoFileHashRecords[] = "";

// The source's identity: its content hash, then the road it is decoded by. The default road
// adds nothing, so those sources keep the identity (and the records) they always had.
void FeedSource(VEK::HashStream* hasher, const Hash128& content, SourceRoad road)
{
    hasher->Update(content.bytes, sizeof(content.bytes));
    const char* tag = SourceRoadTag(road);
    hasher->Update(tag, std::strlen(tag));
}

// The road the source at path would take, from its first bytes; the image road when the file
// cannot be read (its content hash is then zero, which no record matches anyway).
SourceRoad RoadOfSourceFile(const ConverterOptions& options)
{
    uint8_t head[kRadianceSignatureBytes] = {};
    uint64_t headSize = 0;
    if (RoadDependsOnContent(options)) {
        RefPtr<VEK::IBlock> block;
        uint64_t size = 0;
        if (!FS::OpenFile(&block, options.sourcePath, FS::OpenFlags::Read) && block && !block->QuerySize(&size)) {
            headSize = std::min<uint64_t>(size, sizeof(head));
            if (headSize && block->Read(0, head, headSize))
                headSize = 0;
        }
    }
    return ChooseSourceRoad(options, head, headSize);
}

} // namespace

std::string CacheSettingsText(const ConverterOptions& options)
{
    const int32_t fields[] = {options.alpha,    options.outputKind,  options.outWidth, options.outHeight,
                              options.outWidth, options.compression, options.profile,  options.mips};
    std::string text;
    for (int32_t field : fields) {
        if (!text.empty())
            text += '|';
        text += std::to_string(field);
    }
    return text;
}

bool AnswerFromCache(const ConverterOptions& options, BuildNode& node)
{
    node.inputs.emplace_back(options.sourcePath);
    const SourceRoad road = RoadOfSourceFile(options);
    if (road != SourceRoad::Image) {
        node.inputs.back().feed = [path = std::string(options.sourcePath), road](VEK::HashStream* hasher) {
            FeedSource(hasher, GetFileHash(kNoFileHashRecords, path), road);
        };
    }
    node.outputs.emplace_back(options.destinationPath);
    node.settings = CacheSettingsText(options);
    node.type = "texture";
    node.version = 7;

    BuildDepCacheSettings::verbose = true;
    BuildDepCacheSettings::force = options.force;
    BuildDepCacheSettings::timeoutMs = 60000;
    InitBuildDepCache(options.remoteCache, &options.localCache);

    // The option alone skips the cache's answer; a FORCE of JU_KVSTORE skips only the
    // up-to-date check, which reads the setting itself.
    if (options.force)
        return false;
    if (IsUpToDate(kNoFileHashRecords, node)) {
        std::printf("texmill: File up to date. Exiting.");
        return true;
    }
    if (CheckCAS(kNoFileHashRecords, node) && RestoreOutputs(node)) {
        std::printf("texmill: File found ready in the KVStore.");
        return true;
    }
    return false;
}

void RecordInCache(BuildNode& node, const ConvertedContent& converted, const std::function<void()>& recordStoredLocally)
{
    node.inputs.front().feed = [converted](VEK::HashStream* hasher) {
        FeedSource(hasher, converted.sourceHash, converted.road);
    };
    // Read back once: the same bytes give the record's destination hash and the stored content.
    if (!LoadOutputs(node) || !SameHash(node.outputs.front().hash, converted.outputHash))
        return;
    StoreNode(kNoFileHashRecords, node, recordStoredLocally);
    StoreOutputsInCAS(node);
}

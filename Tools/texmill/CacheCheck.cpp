#include "Tools/texmill/CacheCheck.h"

#include "kvstore/BuildDepCacheConfig.h"
#include "kvstore/BuildDepCacheSettings.h"
#include "kvstore/CacheOperations.h"

#include <cstdio>

namespace {

// The converter keeps no file-hash records: every file is hashed from its content.
const char kNoFileHashRecords[] = "";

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

void RecordInCache(BuildNode& node)
{
    StoreNode(kNoFileHashRecords, node);
    if (LoadOutputs(node))
        StoreOutputsInCAS(node);
}

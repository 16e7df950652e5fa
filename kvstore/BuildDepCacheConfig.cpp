/*
 * Reads JU_KVSTORE into the static cache settings and into location overrides, then builds a local
 * file store and an optional remote store and installs their combined store. The commands are
 * parsed first so that the values of LOCAL and REMOTE are known when the locations are chosen, and
 * the explicit arguments take precedence over them.
 */
#include "kvstore/BuildDepCacheConfig.h"

#include "core/SystemUtil.h"

#include "kvstore/BuildDepCacheSettings.h"
#include "kvstore/BuildDepCacheStore.h"
#include "kvstore/FSKVStore.h"
#include "kvstore/LocalCacheFolder.h"
#include "kvstore/RemoteStoreFactory.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// An empty text gives no token, and a ';' at the end closes the last token without opening one.
std::vector<std::string> SplitCommands(const char* text)
{
    std::vector<std::string> tokens;
    // A null pointer, which getenv gives for an unset variable, yields no tokens.
    if (!text)
        return tokens;
    const std::string value(text);
    size_t start = 0;
    for (;;) {
        // Empty tokens survive between separators: "A;;B" gives "A", "", "B", and the empty one is
        // later treated as unknown.
        const size_t end = value.find(';', start);
        if (end == std::string::npos) {
            // Text after the last ';' becomes a token only when it is not empty, so "A;" gives
            // just "A".
            if (start < value.size())
                tokens.push_back(value.substr(start));
            return tokens;
        }
        tokens.push_back(value.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

void InitBuildDepCache(const std::string& remotePath, const std::string* localPath)
{
    std::string environmentRemote;
    std::string environmentLocal;
    const std::vector<std::string> tokens = SplitCommands(std::getenv("JU_KVSTORE"));
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // A value-taking command at the end of the list has no value: "FORCE;REMOTE" sets force
        // and treats REMOTE as unknown.
        const bool hasValue = i + 1 < tokens.size();
        // Commands apply in order, so VERBOSE must come before a token for that token to be
        // reported, and a repeated TIMEOUT keeps its last value.
        if (token == "DISABLED" || token == "DISABLE")
            BuildDepCacheSettings::enabled = false;
        else if (token == "REMOTE" && hasValue)
            environmentRemote = tokens[++i];
        else if (token == "LOCAL" && hasValue)
            environmentLocal = tokens[++i];
        else if (token == "FORCE")
            BuildDepCacheSettings::force = true;
        else if (token == "VERBOSE")
            BuildDepCacheSettings::verbose = true;
        else if (token == "VERBOSE2")
            BuildDepCacheSettings::verbose2 = true;
        else if (token == "DONT_WRITE_CAS")
            BuildDepCacheSettings::writeCas = false;
        else if (token == "DONT_READ_CAS")
            BuildDepCacheSettings::readCas = false;
        else if (token == "TIMEOUT" && hasValue)
            BuildDepCacheSettings::timeoutMs = ReadDecimal(tokens[++i].c_str());
        else if (BuildDepCacheSettings::verbose)
            std::printf("Unknown JU_KVSTORE command %s\n", token.c_str());
    }

    std::string local;
    // The argument wins only when it is not empty; an empty localPath falls back just as a null
    // one does.
    if (localPath && !localPath->empty())
        local = *localPath;
    else if (!environmentLocal.empty())
        local = environmentLocal;
    else
        local = GetDefaultLocalCacheFolder();
    if (local.empty())
        std::printf("WARN: No local .builddepcache\n");
    const std::string remote = !remotePath.empty() ? remotePath : environmentRemote;

    RefPtr<VEK::KVStore> localStore;
    if (!local.empty())
        localStore = new VEK::FSKVStore(local);
    RefPtr<VEK::KVStore> remoteStore;
    if (!remote.empty())
        remoteStore = MakeRemoteKVStore(remote);
    // Replaces any store previously installed in the shared holder.
    BuildDepCacheStore() = new VEK::KVStore(localStore, remoteStore);

    if (BuildDepCacheSettings::verbose2) {
        std::printf("Initialized builddepcache.\n");
        std::printf("\tLocal path %s\n", local.c_str());
        std::printf("\tRemote path %s\n", remote.c_str());
        std::printf("\tForce %i\n", BuildDepCacheSettings::force ? 1 : 0);
        std::printf("\tTimeout %i\n", static_cast<int>(BuildDepCacheSettings::timeoutMs));
        std::printf("\tRead/Write CAS %i/%i\n", BuildDepCacheSettings::readCas ? 1 : 0,
                    BuildDepCacheSettings::writeCas ? 1 : 0);
    }
}

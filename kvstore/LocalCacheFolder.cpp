#include "kvstore/LocalCacheFolder.h"

#include "fs/MountTable.h"
#include "platform/PrivateFolder.h"
#include "platform/TempFolder.h"

namespace {

// The temporary-folder query answers into a buffer of this size, terminator included.
constexpr size_t kTempPathBuffer = 512;

} // namespace

std::string GetDefaultLocalCacheFolder()
{
    const std::string temp = Platform::GetTempFolderPath();
    if (temp.empty() || temp.size() >= kTempPathBuffer)
        return std::string();
    const std::string folder = temp + ".builddepcache-" + std::to_string(Platform::GetCurrentUserId()) + "/";
    // A temporary folder that does not exist yet is made, as the store makes any folder it
    // writes into; only the cache's own folder is private.
    if (!Platform::EnsurePrivateFolder(folder.c_str())) {
        if (FS::CreateDirectory(temp.c_str()) || !Platform::EnsurePrivateFolder(folder.c_str()))
            return std::string();
    }
    return folder;
}

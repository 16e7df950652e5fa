#include "kvstore/FSKVStore.h"

#include "fs/MountTable.h"
#include "kvstore/WholeFile.h"

#include <utility>

namespace VEK {

FSKVStore::FSNamespace::FSNamespace(std::string folder) : Namespace({}, {}), m_sFolder(std::move(folder)) {}

std::string FSKVStore::FSNamespace::MakePath(const char* key) const
{
    std::string name(key);
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '+';
    const std::string prefix = name.size() > 2 ? name.substr(0, 2) : "__";
    // "." and ".." are the folder itself and its parent, not files in it.
    if (name.empty() || name == "." || name == ".." || prefix == "..")
        return std::string();
    return m_sFolder + "/" + prefix + "/" + name;
}

bool FSKVStore::FSNamespace::Exists(const char* key)
{
    const std::string path = MakePath(key);
    return !path.empty() && FS::FileExists(path.c_str());
}

bool FSKVStore::FSNamespace::Get(const char* key, std::vector<char>& out)
{
    const std::string path = MakePath(key);
    return !path.empty() && ReadWholeFile(path.c_str(), &out);
}

bool FSKVStore::FSNamespace::Set(const char* key, const Blob& value, bool /*pushRemote*/)
{
    const std::string path = MakePath(key);
    return !path.empty() && WriteWholeFile(path.c_str(), value);
}

FSKVStore::FSKVStore(std::string root) : KVStore({}, {}), m_sRoot(std::move(root)) {}

RefPtr<KVStore::Namespace>* FSKVStore::GetNamespace(RefPtr<Namespace>* out, const char* name, bool /*withRemote*/)
{
    *out = new FSNamespace(m_sRoot + "/" + name + "/");
    return out;
}

} // namespace VEK

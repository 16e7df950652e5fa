/*
 * Maps each key of a namespace to one file under the namespace's folder and carries out Exists,
 * Get, Set and Remove on that file. Every operation first calls MakePath and fails at once on the
 * empty path it gives for a refused key, so such a key never reaches the disk.
 */
#include "kvstore/FSKVStore.h"

#include "fs/FileErrors.h"
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "kvstore/WholeFile.h"

#include <unistd.h>

#include <utility>

namespace VEK {

FSKVStore::FSNamespace::FSNamespace(std::string folder) : Namespace({}, {}), m_sFolder(std::move(folder)) {}

std::string FSKVStore::FSNamespace::MakePath(const char* key) const
{
    std::string name(key);
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '+';
    // Example: key "a/bc" becomes "a+bc" in folder "a+", and key "ab" has only two characters and
    // goes into "__". Key "..x" would make its prefix folder the parent, so it is refused below.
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

bool FSKVStore::FSNamespace::Remove(const char* key)
{
    const std::string path = MakePath(key);
    if (path.empty())
        return false;
    // Each mount point covering the path gets the callback, which marks itself handled; a null
    // error kind is the only success.
    const ErrorKind result = FS::VisitMountPoints(
        path.c_str(), true,
        [](FS::MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            // The system's unlink removes a symbolic link at the key itself, never its target.
            auto* native = dynamic_cast<FS::CWinFS*>(mountPoint.fileSystem.Get());
            std::string fullPath;
            // Other file systems use their own Delete. On the native one, a failed full-path
            // lookup keeps its own error, and a failed unlink is reported as FileNotFound whatever
            // the system's reason.
            if (!native)
                kind = mountPoint.fileSystem->Delete(subPath);
            else if (!(kind = native->GetFullPath(subPath, &fullPath)) && ::unlink(fullPath.c_str()) != 0)
                kind = Errors::FileNotFound;
            handled = true;
        },
        Errors::FileNotFound);
    return result == nullptr;
}

FSKVStore::FSKVStore(std::string root) : KVStore({}, {}), m_sRoot(std::move(root)) {}

// Makes a new namespace object on every call; nothing is cached.
RefPtr<KVStore::Namespace>* FSKVStore::GetNamespace(RefPtr<Namespace>* out, const char* name, bool /*withRemote*/)
{
    *out = new FSNamespace(m_sRoot + "/" + name + "/");
    return out;
}

} // namespace VEK

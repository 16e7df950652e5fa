#pragma once
// The local level of the key-value store: one file per key under a root folder. The file of
// key K in namespace N lies at root + "/" + N + "/" + "/" + P + "/" + K', where K' is K with
// every '/' and '\' replaced by '+', and P, the prefix folder, is the first two characters of
// K' when K' has three or more, "__" otherwise. The file holds the value's bytes and nothing
// else. Folders are made by the first write into them and never removed.
// Values are written whole or not at all (kvstore/WholeFile.h). A key that would name no file
// inside its namespace folder (empty, ".", "..", or beginning with "..") is refused: Exists is
// false and Get, Set and Remove fail, as for keys holding a character the path validation refuses.
// Remove unlinks the key's file itself, never what a symbolic link there points to.
#include "kvstore/KVStore.h"

#include <string>

namespace VEK {

class FSKVStore : public KVStore {
public:
    class FSNamespace : public KVStore::Namespace {
    public:
        // folder: the store's root + "/" + the namespace name + "/".
        explicit FSNamespace(std::string folder);

        // The key's file path, or "" for a refused key.
        std::string MakePath(const char* key) const;

        bool Exists(const char* key) override;
        bool Get(const char* key, std::vector<char>& out) override;
        // pushRemote is not read.
        bool Set(const char* key, const Blob& value, bool pushRemote) override;
        // True when the key's file was there and is gone.
        bool Remove(const char* key) override;

    private:
        std::string m_sFolder;
    };

    // root is kept as given; nothing is made on disk here.
    explicit FSKVStore(std::string root);

    // withRemote is not read.
    RefPtr<Namespace>* GetNamespace(RefPtr<Namespace>* out, const char* name, bool withRemote) override;

private:
    std::string m_sRoot;
};

} // namespace VEK

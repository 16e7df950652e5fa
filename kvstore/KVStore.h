#pragma once
// A key-value store of two levels: a local store and, optionally, a remote one. Reads look
// locally first and copy a value found only remotely into the local store; writes go locally
// and, when the caller asks, remotely too. Values live in named namespaces ("node", "cas",
// "hash"), each handed out as a new counted object per request.
// The same two classes are the bases of the level implementations: a derived store answers
// GetNamespace itself, a derived namespace answers Exists, Get, Set and Remove itself.
// Every failure is a false result; a failing remote level never fails a write or hides a local
// hit. Values are shorter than 2 GiB: larger ones are refused. No lock is taken here.
#include "blocks/Blob.h"
#include "core/RefCounted.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace VEK {

class KVStore : public RefCounted {
public:
    // The largest value a store holds.
    static constexpr uint64_t kMaxValueSize = 0x7FFFFFFF;

    class Namespace : public RefCounted {
    public:
        // Either child may be null.
        Namespace(RefPtr<Namespace> localChild, RefPtr<Namespace> remoteChild);

        virtual bool Exists(const char* key);
        // On true, out holds exactly the stored bytes. A remote hit prints
        // "Downloaded key from remote : <key>" and is stored locally.
        virtual bool Get(const char* key, std::vector<char>& out);
        // False when the local write fails (the remote one is then not tried); the remote
        // write happens only with pushRemote and its outcome is ignored.
        virtual bool Set(const char* key, const Blob& value, bool pushRemote);
        // Set, calling storedLocally between the levels once the local level holds the value
        // (not without a local level, nor when it refused): a caller whose own state hangs on
        // the local copy acts on it before the remote level, which may take a minute, is asked.
        bool SetInSteps(const char* key, const Blob& value, bool pushRemote, const std::function<void()>& storedLocally);
        // Drops the key from the local child only (the remote level has no delete); false
        // without a local child or when it removed nothing. A level that cannot remove keeps
        // this answer.
        virtual bool Remove(const char* key);

    private:
        RefPtr<Namespace> m_pLocal;
        RefPtr<Namespace> m_pRemote;
    };

    // Either store may be null.
    KVStore(RefPtr<KVStore> localStore, RefPtr<KVStore> remoteStore);

    // Stores a new namespace (count 1, held by *out) over the children of the same name; the
    // remote child only with withRemote. Nothing is cached: every call makes new objects.
    virtual RefPtr<Namespace>* GetNamespace(RefPtr<Namespace>* out, const char* name, bool withRemote);

private:
    RefPtr<KVStore> m_pRemote;
    RefPtr<KVStore> m_pLocal;
};

} // namespace VEK

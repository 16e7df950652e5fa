/*
 * Implements the two-level store. A Namespace forwards each call to a local and a remote child
 * namespace, and KVStore::GetNamespace builds such a pair by asking each level store for its own
 * namespace of that name. Exists, Get and SetInSteps read the build-dependency cache settings on
 * every call, so changing them affects namespaces already handed out. Reads try the local child
 * before the remote one, and writes reach the local child before the remote one.
 */
#include "kvstore/KVStore.h"

#include "kvstore/BuildDepCacheSettings.h"

#include <cstdio>
#include <utility>

namespace VEK {

KVStore::Namespace::Namespace(RefPtr<Namespace> localChild, RefPtr<Namespace> remoteChild)
    : m_pLocal(std::move(localChild)), m_pRemote(std::move(remoteChild))
{
}

bool KVStore::Namespace::Exists(const char* key)
{
    if (!BuildDepCacheSettings::enabled)
        return false;
    if (BuildDepCacheSettings::useLocal && m_pLocal && m_pLocal->Exists(key))
        return true;
    if (BuildDepCacheSettings::useRemote && m_pRemote)
        return m_pRemote->Exists(key);
    return false;
}

bool KVStore::Namespace::Get(const char* key, std::vector<char>& out)
{
    if (!BuildDepCacheSettings::enabled)
        return false;
    if (BuildDepCacheSettings::useLocal && m_pLocal && m_pLocal->Get(key, out))
        return true;
    if (!BuildDepCacheSettings::useRemote || !m_pRemote)
        return false;
    if (!m_pRemote->Get(key, out))
        return false;
    std::printf("Downloaded key from remote : %s\n", key);
    // The copy makes the next read local; the local level refuses what it cannot hold.
    if (m_pLocal && out.size() <= kMaxValueSize) {
        const Blob view{reinterpret_cast<const uint8_t*>(out.data()), out.size()};
        m_pLocal->Set(key, view, false);
    }
    return true;
}

bool KVStore::Namespace::Set(const char* key, const Blob& value, bool pushRemote)
{
    return SetInSteps(key, value, pushRemote, nullptr);
}

bool KVStore::Namespace::SetInSteps(const char* key, const Blob& value, bool pushRemote,
                                    const std::function<void()>& storedLocally)
{
    if (!BuildDepCacheSettings::enabled)
        return false;
    // A size the levels' 32-bit counts cannot carry would be stored cut short.
    if (value.size > kMaxValueSize)
        return false;
    if (BuildDepCacheSettings::useLocal && m_pLocal) {
        if (!m_pLocal->Set(key, value, true))
            return false;
        if (storedLocally)
            storedLocally();
    }
    if (BuildDepCacheSettings::useRemote && m_pRemote && pushRemote)
        m_pRemote->Set(key, value, true);
    return true;
}

bool KVStore::Namespace::Remove(const char* key)
{
    return m_pLocal && m_pLocal->Remove(key);
}

KVStore::KVStore(RefPtr<KVStore> localStore, RefPtr<KVStore> remoteStore)
    : m_pRemote(std::move(remoteStore)), m_pLocal(std::move(localStore))
{
}

RefPtr<KVStore::Namespace>* KVStore::GetNamespace(RefPtr<Namespace>* out, const char* name, bool withRemote)
{
    RefPtr<Namespace> remoteChild;
    // The level stores are asked with false, so a level that is itself a two-level store attaches
    // no remote child of its own.
    if (withRemote && m_pRemote)
        m_pRemote->GetNamespace(&remoteChild, name, false);
    RefPtr<Namespace> localChild;
    if (m_pLocal)
        m_pLocal->GetNamespace(&localChild, name, false);
    *out = new Namespace(std::move(localChild), std::move(remoteChild));
    return out;
}

} // namespace VEK

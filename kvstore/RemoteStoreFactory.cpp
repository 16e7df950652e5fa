/*
 * Wraps a new HTTP store for baseUrl in a RefPtr to the store interface.
 */
#include "kvstore/RemoteStoreFactory.h"

#include "kvstore/HttpKVStore.h"

RefPtr<VEK::KVStore> MakeRemoteKVStore(const std::string& baseUrl)
{
    return RefPtr<VEK::KVStore>(new VEK::HttpKVStore(baseUrl));
}

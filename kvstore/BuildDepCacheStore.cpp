/*
 * Hands out one function-local holder, built on first call.
 */
#include "kvstore/BuildDepCacheStore.h"

RefPtr<VEK::KVStore>& BuildDepCacheStore()
{
    static RefPtr<VEK::KVStore> store;
    return store;
}

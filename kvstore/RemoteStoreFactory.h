#pragma once
// Builds the remote level of the key-value store for a base URL: switched on, and switching
// itself off after its first failed request. Until the remote store is available this builds
// nothing, and the cache works from its local level alone.
#include "kvstore/KVStore.h"

#include <string>

RefPtr<VEK::KVStore> MakeRemoteKVStore(const std::string& baseUrl);

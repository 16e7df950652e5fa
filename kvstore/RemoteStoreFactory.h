#pragma once
// Builds the remote level of the key-value store for a base URL: an HTTP store, switched on,
// and switching itself off after its first failed request.
#include "kvstore/KVStore.h"

#include <string>

RefPtr<VEK::KVStore> MakeRemoteKVStore(const std::string& baseUrl);

#pragma once
// The process-wide key-value store of the build-dependency cache: empty until the cache is
// configured (kvstore/BuildDepCacheConfig.h), then the store every cache operation works
// through until exit. The holder is built on first use; the start-up list touches it in its
// place so that it is destroyed, releasing the store, in the reverse place at exit. Main thread
// only: a cache operation takes its own reference for its length.
#include "core/RefCounted.h"
#include "kvstore/KVStore.h"

RefPtr<VEK::KVStore>& BuildDepCacheStore();

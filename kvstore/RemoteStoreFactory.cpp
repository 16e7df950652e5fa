#include "kvstore/RemoteStoreFactory.h"

RefPtr<VEK::KVStore> MakeRemoteKVStore(const std::string& /*baseUrl*/)
{
    return RefPtr<VEK::KVStore>();
}

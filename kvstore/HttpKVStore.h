#pragma once
// The remote level of the key-value store: values on an HTTP server, one URL per key. The URL
// of key K in namespace N is base URL + "/" + N + "/" + "/" + K', where K' is K with every '/'
// and '\' replaced by '+'. Exists is a GET of the key URL + "?exists", Get a GET of the key URL
// and Set a POST of the value to it; status 200 is the only yes.
// Each operation runs one request on a short-lived thread and waits for it (Get and Set up to
// the timeoutMs setting, Exists up to the smaller of timeoutMs and existsTimeoutCapMs). The
// first request that fails or does not finish within its wait switches the whole store off
// for good: from then on every operation of every namespace answers false without a request.
// Other statuses are plain "no" answers and keep the store on. With verbose set, failed Gets
// and Sets print "KVStore Remote: Get failed <key>, <reason>" (or "Set failed").
#include "kvstore/KVStore.h"

#include <atomic>
#include <string>

namespace VEK {

class HttpKVStore : public KVStore {
public:
    class HttpNamespace : public KVStore::Namespace {
    public:
        // url: the store's base URL + "/" + the namespace name + "/".
        HttpNamespace(std::string url, RefPtr<HttpKVStore> store);

        // url + "/" + key with every '/' and '\' replaced by '+'; nothing else is escaped.
        std::string MakeUrl(const char* key) const;

        bool Exists(const char* key) override;
        bool Get(const char* key, std::vector<char>& out) override;
        // pushRemote is not read. A value longer than kMaxValueSize is refused unsent.
        bool Set(const char* key, const Blob& value, bool pushRemote) override;

    private:
        enum class Operation { Exists, Get, Set };
        bool Perform(Operation operation, const char* key, const Blob* value, std::vector<char>* out);

        std::string m_sUrl;
        RefPtr<HttpKVStore> m_pStore;
    };

    // Online, switching itself off after its first failed request.
    explicit HttpKVStore(std::string baseUrl);

    // withRemote is not read; no request is made.
    RefPtr<Namespace>* GetNamespace(RefPtr<Namespace>* out, const char* name, bool withRemote) override;

    bool IsOnline() const { return m_bOnline.load(std::memory_order_relaxed); }
    const std::string& GetBaseUrl() const { return m_sBaseUrl; }

private:
    // Records a failed request: the store goes offline when it switches off on failure.
    void OnRequestFailed();

    std::string m_sBaseUrl;
    bool m_bSwitchOffOnFailure = true;
    std::atomic<bool> m_bOnline{true};
};

} // namespace VEK

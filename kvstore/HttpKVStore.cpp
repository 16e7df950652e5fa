/*
 * Carries out the remote store's three operations through Perform. Perform builds one HttpRequest,
 * starts it, waits a bounded time and turns the outcome into yes or no. All namespaces of one
 * store share it, and any failed or unfinished request makes the store answer false to every later
 * operation.
 */
#include "kvstore/HttpKVStore.h"

#include "kvstore/BuildDepCacheSettings.h"
#include "kvstore/HttpRequest.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace VEK {

namespace {

// Response limits: an existence answer is small; a value is below 256 MiB.
constexpr int32_t kExistsSizeLimit = 0x100000;
constexpr int32_t kValueSizeLimit = 0x10000000;
// Get and Set give the server this long to accept the connection.
constexpr int32_t kConnectTimeoutMs = 200;

} // namespace

HttpKVStore::HttpNamespace::HttpNamespace(std::string url, RefPtr<HttpKVStore> store)
    : Namespace({}, {}), m_sUrl(std::move(url)), m_pStore(std::move(store))
{
}

// Example: key "a\b/c" becomes "a+b+c"; every other character enters the URL as it is.
std::string HttpKVStore::HttpNamespace::MakeUrl(const char* key) const
{
    std::string name(key);
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '+';
    return m_sUrl + "/" + name;
}

bool HttpKVStore::HttpNamespace::Exists(const char* key)
{
    return Perform(Operation::Exists, key, nullptr, nullptr);
}

bool HttpKVStore::HttpNamespace::Get(const char* key, std::vector<char>& out)
{
    return Perform(Operation::Get, key, nullptr, &out);
}

bool HttpKVStore::HttpNamespace::Set(const char* key, const Blob& value, bool /*pushRemote*/)
{
    // The size travels as a signed 32-bit count; a larger value would be sent cut short.
    if (value.size > kMaxValueSize)
        return false;
    return Perform(Operation::Set, key, &value, nullptr);
}

bool HttpKVStore::HttpNamespace::Perform(Operation operation, const char* key, const Blob* value,
                                         std::vector<char>* out)
{
    // Once the store has switched itself off, no request is built at all.
    if (!m_pStore->IsOnline())
        return false;

    const int32_t timeoutMs = BuildDepCacheSettings::timeoutMs;
    std::string url = MakeUrl(key);
    HttpFields headers;
    const char* verb = "GET";
    const char* rawBody = nullptr;
    int32_t sizeLimit = kValueSizeLimit;
    int32_t wait = timeoutMs;
    // Get and Set give these timeouts to the request; Exists below gives none and only bounds its
    // own wait.
    const HttpTimeouts timeouts{timeoutMs, kConnectTimeoutMs, timeoutMs, timeoutMs};
    const HttpTimeouts* requestTimeouts = &timeouts;
    switch (operation) {
    case Operation::Exists:
        url += "?exists";
        sizeLimit = kExistsSizeLimit;
        wait = std::min(timeoutMs, BuildDepCacheSettings::existsTimeoutCapMs);
        requestTimeouts = nullptr;
        break;
    case Operation::Get:
        break;
    case Operation::Set:
        verb = "POST";
        // HttpRequest copies exactly this many bytes of rawBody, so the value may hold NUL bytes;
        // a zero size posts an empty body.
        headers.emplace_back("Content-Length", std::to_string(static_cast<int32_t>(value->size)));
        headers.emplace_back("Content-Type", "application/octet-stream");
        rawBody = reinterpret_cast<const char*>(value->data);
        break;
    }

    HttpRequest request(verb, url.c_str(), {}, {}, headers, rawBody, sizeLimit, requestTimeouts);
    // A wait of 0 stands for the request's common time-out, itself 0 when none is set.
    if (wait == 0)
        wait = requestTimeouts ? requestTimeouts->common : 0;
    // When the thread cannot start, the request is already finished as failed, so the code below
    // takes the failure path without waiting.
    if (request.Start())
        request.WaitDone(static_cast<uint32_t>(wait));

    const bool done = request.IsDone();
    const bool failed = request.HasFailed();
    if (done && !failed) {
        // A finished request with any other status is a plain no and leaves the store online.
        if (request.GetStatus() != 200)
            return false;
        if (operation == Operation::Get) {
            const std::string response = request.TakeResponse();
            out->assign(response.begin(), response.end());
        }
        return true;
    }

    if (operation != Operation::Exists && BuildDepCacheSettings::verbose) {
        // Neither done nor failed means the wait ran out, so the reason stays "timeout".
        char reason[256] = "timeout";
        if (done || failed)
            request.GetErrorText(reason);
        std::printf("KVStore Remote: %s failed %s, %s\n", operation == Operation::Get ? "Get" : "Set", key, reason);
    }
    // Failures of Exists switch the store off as well, only without a report line.
    m_pStore->OnRequestFailed();
    return false;
}

HttpKVStore::HttpKVStore(std::string baseUrl) : KVStore({}, {}), m_sBaseUrl(std::move(baseUrl)) {}

RefPtr<KVStore::Namespace>* HttpKVStore::GetNamespace(RefPtr<Namespace>* out, const char* name, bool /*withRemote*/)
{
    *out = new HttpNamespace(m_sBaseUrl + "/" + name + "/", RefPtr<HttpKVStore>(this));
    return out;
}

void HttpKVStore::OnRequestFailed()
{
    if (m_bSwitchOffOnFailure)
        m_bOnline.store(false, std::memory_order_relaxed);
}

} // namespace VEK

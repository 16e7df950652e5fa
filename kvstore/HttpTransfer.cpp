// The exchange of one HTTP request on libcurl, run on the request thread. A multi handle drives
// the transfer so that a cancel wakes it at once and the stall time-outs are measured here.
#include "kvstore/HttpRequestState.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace {

using Clock = std::chrono::steady_clock;

// Every cracked component (host, path, query with its '?') must fit this many bytes with a
// terminator.
constexpr size_t kComponentBuffer = 1024;
// Stored as a failure with error code 0, so GetErrorText reports this text rather than the text of
// a libcurl code.
const char kSizeLimitExceeded[] = "Size limit exceeded.";
// How often the transfer loop looks at the clock when nothing else wakes it.
constexpr int kIdlePollMs = 1000;

// Bookkeeping shared by the libcurl callbacks and the loop in Run. It lives on Run's stack and is
// used only on the request thread, since callbacks run inside curl_multi_perform. lastActivity is
// what the stall time-outs measure against.
struct Transfer {
    HttpRequest::State* state = nullptr;
    // Counted in 64 bits, so a long download cannot wrap before the limit test.
    uint64_t received = 0;
    bool sizeExceeded = false;
    bool cancelled = false;
    Clock::time_point lastActivity = Clock::now();
    // The last counts OnProgress saw; uploaded is compared with the body size to tell sending from
    // receiving.
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
};

// Each piece is appended before the limit test, so the response can hold at most one piece past
// the limit. Returning a count other than bytes makes libcurl abort the transfer; the loop then
// goes by the flags, not by libcurl's code. Example: limit 100, pieces of 60 and 60: after the
// second piece received is 120 >= 100, so the response holds 120 bytes and sizeExceeded is set.
size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    t.lastActivity = Clock::now();
    std::lock_guard<std::mutex> hold(t.state->lock);
    t.state->response.append(data, bytes);
    t.received += bytes;
    // A limit of 0 or below fails on the first piece.
    if (static_cast<int64_t>(t.received) >= t.state->sizeLimit) {
        t.sizeExceeded = true;
        return 0;
    }
    // Tested under the lock already held for the append, so a cancel is seen at the next piece of
    // body.
    if (t.state->cancel) {
        t.cancelled = true;
        return 0;
    }
    return bytes;
}

// A slow trickle of header lines counts as activity, not as a stall.
size_t OnHeader(char* /*data*/, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

// libcurl calls this periodically even when nothing moves. Only a change in either count resets
// lastActivity, so calls with the same numbers let a stall build up. Returning 0 never aborts the
// transfer.
int OnProgress(void* user, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t /*ultotal*/, curl_off_t ulnow)
{
    auto& t = *static_cast<Transfer*>(user);
    if (dlnow != t.downloaded || ulnow != t.uploaded) {
        t.downloaded = dlnow;
        t.uploaded = ulnow;
        t.lastActivity = Clock::now();
    }
    return 0;
}

// The effective time-out: its own value, else the common one; 0 or negative for none.
int32_t Effective(int32_t own, int32_t common)
{
    // Example: own 0, common 5000 gives 5000; own -1, common 5000 gives -1, so no limit.
    return own != 0 ? own : common;
}

// Empty when libcurl has no such component, for example a URL without a query.
std::string Part(CURLU* url, CURLUPart which)
{
    char* text = nullptr;
    std::string result;
    if (curl_url_get(url, which, &text, 0) == CURLUE_OK && text)
        result = text;
    curl_free(text);
    return result;
}

// Headers as sent: a later header of the same name replaces the earlier one's value in place.
// Content-Length is left to the transfer, which always sends the body's true size.
curl_slist* BuildHeaderList(const HttpRequest::State& s, const std::string& verb, bool* ok)
{
    // Example: ("X-A","1") then ("x-a","2") gives the single line "X-A: 2", kept at the first
    // one's place and in the first one's spelling.
    HttpFields merged;
    bool hasContentType = false;
    for (const auto& header : s.headers) {
        // Only this exact spelling suppresses the default Content-Type added below.
        if (header.first == "Content-Type")
            hasContentType = true;
        if (strcasecmp(header.first.c_str(), "Content-Length") == 0)
            continue;
        bool replaced = false;
        for (auto& existing : merged)
            if (strcasecmp(existing.first.c_str(), header.first.c_str()) == 0) {
                existing.second = header.second;
                replaced = true;
                break;
            }
        if (!replaced)
            merged.push_back(header);
    }
    std::vector<std::string> lines;
    for (const auto& header : merged)
        // curl drops a header with nothing after its colon; the semicolon form sends it empty.
        lines.push_back(header.second.empty() ? header.first + ";" : header.first + ": " + header.second);
    // POST gets a form type: multipart with the boundary when there is one, URL-encoded otherwise.
    // Other verbs get "Content-Type:", which keeps libcurl from adding its own type for a body.
    if (!hasContentType) {
        if (verb == "POST")
            lines.push_back(s.boundary.empty() ? std::string("Content-Type: application/x-www-form-urlencoded")
                                               : "Content-Type: multipart/form-data; boundary=" + s.boundary);
        else
            lines.push_back("Content-Type:");
    }
    // The body goes at once; no server is asked to agree first.
    lines.push_back("Expect:");

    // On a failed append the partial list is still returned, so Run frees it with the rest.
    curl_slist* list = nullptr;
    *ok = true;
    for (const std::string& line : lines) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            *ok = false;
            break;
        }
        list = next;
    }
    return list;
}

// failed false means success, and a cancel also ends that way. failed with code 0 and a text is
// the size limit.
struct Outcome {
    bool failed = false;
    uint32_t code = 0;
    const char* text = nullptr;
};

Outcome Fail(CURLcode code)
{
    return Outcome{true, static_cast<uint32_t>(code), nullptr};
}

} // namespace

// The do/while(false) block lets every failure break to a single cleanup path. Finish is therefore
// reached exactly once, whichever step fails.
void HttpRequest::State::Run()
{
    Outcome outcome;
    int32_t finalStatus = 0;
    CURLU* parsed = curl_url();
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    Transfer t;
    t.state = this;
    const std::string sentVerb = verb.empty() ? std::string("POST") : verb;

    do {
        if (!parsed) {
            outcome = Fail(CURLE_OUT_OF_MEMORY);
            break;
        }
        // CURLU_PATH_AS_IS, together with CURLOPT_PATH_AS_IS, sends dot segments unchanged. An
        // unknown scheme maps to CURLE_UNSUPPORTED_PROTOCOL; every other parse error maps to
        // CURLE_URL_MALFORMAT.
        const CURLUcode parseResult = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
        if (parseResult != CURLUE_OK) {
            outcome = Fail(parseResult == CURLUE_UNSUPPORTED_SCHEME ? CURLE_UNSUPPORTED_PROTOCOL : CURLE_URL_MALFORMAT);
            break;
        }
        const std::string scheme = Part(parsed, CURLUPART_SCHEME);
        // The parser accepts other schemes; they are refused here, before any connection is made.
        if (scheme != "http" && scheme != "https") {
            outcome = Fail(CURLE_UNSUPPORTED_PROTOCOL);
            break;
        }
        const std::string query = Part(parsed, CURLUPART_QUERY);
        // The query is counted with its '?'. Example: a 1023-byte host passes, but a 1023-byte
        // query counts as 1024 and fails.
        if (Part(parsed, CURLUPART_HOST).size() >= kComponentBuffer ||
            Part(parsed, CURLUPART_PATH).size() >= kComponentBuffer ||
            (query.empty() ? 0 : query.size() + 1) >= kComponentBuffer) {
            outcome = Fail(CURLE_URL_MALFORMAT);
            break;
        }
        // Credentials written into the URL are never sent.
        curl_url_set(parsed, CURLUPART_USER, nullptr, 0);
        curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0);

        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi) {
            outcome = Fail(CURLE_FAILED_INIT);
            break;
        }
        bool headersOk = false;
        headerList = BuildHeaderList(*this, sentVerb, &headersOk);
        if (!headersOk) {
            outcome = Fail(CURLE_OUT_OF_MEMORY);
            break;
        }

        // The easy handle uses the parsed URL for the whole transfer, which is why parsed is freed
        // only after easy.
        curl_easy_setopt(easy, CURLOPT_CURLU, parsed);
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are not followed, so a 3xx status reaches the caller as the result.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its time-outs, which a thread of this kind needs.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
        // The list must outlive the transfer, so it is freed only after the easy handle.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        // Without this OnProgress never runs, and upload or download progress would not reset the
        // stall clock.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        // A declared length at or above the limit is refused before any byte is buffered.
        if (sizeLimit > 1)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sizeLimit - 1));
        const int32_t connectMs = Effective(timeouts.connect, timeouts.common);
        // At 0 or below libcurl's own default connect time-out stays in force.
        if (connectMs > 0)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));

        // A GET with a body takes the last branch, sent as a custom "GET" with the body.
        // POSTFIELDS points into body without a copy, and the size is set first so that bytes
        // after a NUL are sent too.
        if (sentVerb == "GET" && body.empty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (sentVerb == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
            if (sentVerb != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, sentVerb.c_str());
        }

        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            outcome = Fail(CURLE_FAILED_INIT);
            break;
        }
        {
            // The handle is published only while the loop can be waiting in poll. A cancel set
            // before this point means the loop never runs.
            std::lock_guard<std::mutex> hold(lock);
            if (cancel)
                t.cancelled = true;
            else
                transfer = multi;
        }

        const int32_t receiveMs = Effective(timeouts.receive, timeouts.common);
        const int32_t sendMs = Effective(timeouts.send, timeouts.common);
        bool connected = false;
        bool timedOut = false;
        bool running = !t.cancelled;
        CURLcode result = CURLE_OK;
        while (running) {
            int stillRunning = 0;
            // A multi-level error is reported as CURLE_FAILED_INIT.
            if (curl_multi_perform(multi, &stillRunning) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            // Once nothing is running, the completion message carries the transfer's own result.
            if (!stillRunning) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                    if (message->msg == CURLMSG_DONE)
                        result = message->data.result;
                break;
            }
            if (t.sizeExceeded || t.cancelled)
                break;
            {
                // The cancel flag is checked every round, so a cancel is noticed within one poll
                // wait even when no data flows.
                std::lock_guard<std::mutex> hold(lock);
                if (cancel) {
                    t.cancelled = true;
                    break;
                }
            }
            // A stall is measured once the connection stands: sending while the body is not
            // all out, receiving after that.
            int waitMs = kIdlePollMs;
            // The stall clock restarts when the connection stands, so time spent connecting never
            // counts against the send or receive limit.
            if (!connected) {
                curl_off_t connectTime = 0;
                if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0) {
                    connected = true;
                    t.lastActivity = Clock::now();
                }
            }
            if (connected) {
                // Example: for a 1000-byte body, 400 bytes uploaded uses the send limit; 1000
                // bytes uploaded uses the receive limit.
                const bool sending = static_cast<uint64_t>(t.uploaded) < body.size();
                const int32_t stallMs = sending ? sendMs : receiveMs;
                if (stallMs > 0) {
                    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.lastActivity);
                    // Example: stall limit 3000 and idle 2500 give a wait of min(1000, 500) = 500,
                    // so the poll wakes just as the stall would expire. Idle 3000 times out.
                    if (idle.count() >= stallMs) {
                        timedOut = true;
                        break;
                    }
                    waitMs = static_cast<int>(std::min<int64_t>(waitMs, stallMs - idle.count()));
                }
            }
            // Returns on socket activity or after waitMs, whichever comes first.
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }

        {
            // The handle is withdrawn before it is freed, and cancel is read again so that one
            // arriving in the last round still counts.
            std::lock_guard<std::mutex> hold(lock);
            transfer = nullptr;
            if (cancel)
                t.cancelled = true;
        }
        long responseCode = 0;
        // Read whatever the outcome; it stays 0 when no response arrived.
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode) == CURLE_OK)
            finalStatus = static_cast<int32_t>(responseCode);
        curl_multi_remove_handle(multi, easy);

        // Order of precedence: the size limit, then a cancel (not a failure), then a stall
        // time-out, then libcurl's error.
        if (t.sizeExceeded || result == CURLE_FILESIZE_EXCEEDED)
            outcome = Outcome{true, 0, kSizeLimitExceeded};
        else if (t.cancelled)
            outcome = Outcome{};
        else if (timedOut)
            outcome = Fail(CURLE_OPERATION_TIMEDOUT);
        else if (result != CURLE_OK)
            outcome = Fail(result);
    } while (false);

    // Every path frees all it made. easy goes before parsed, which it references, and before
    // headerList.
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
    curl_slist_free_all(headerList);
    curl_url_cleanup(parsed);
    // Called after all handles are freed, so nothing here touches libcurl once done is set.
    Finish(finalStatus, outcome.failed, outcome.code, outcome.text);
}

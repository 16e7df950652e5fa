#pragma once
// One HTTP exchange over libcurl: verb, URL, headers, body and limits, built up front; Run
// performs it synchronously, Start runs it on a short-lived thread of its own. The caller waits
// for completion with a time-out, reads the result and destroys the request.
//
// Only http and https URLs are accepted (redirects are never followed); certificate and host
// checks are always on. A response of at least the size limit fails with "Size limit
// exceeded." and is never buffered beyond one 16 KiB piece past the limit. Time-outs in
// milliseconds, 0 for not given (the common one stands in for the others), negative for none:
// connect bounds the connection, send and receive bound a stall of the upload or the download.
// A status other than 200 is not a failure: the caller judges the status.
//
// The request thread shares the request's state, so destroying a request whose thread is still
// running never frees what the thread uses: the destructor asks the thread to stop, waits up to
// 10 seconds, and otherwise lets the thread finish on its own. No thread is ever killed.
#include "blocks/IBlock.h"
#include "core/RefCounted.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Time-outs in milliseconds; common is used for any of the others that is 0.
struct HttpTimeouts {
    int32_t common;
    int32_t connect;
    int32_t receive;
    int32_t send;
};

// (name, value) pairs: form fields and headers.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

// One file of a multipart body; a part without a block is left out.
struct HttpPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string unused;
    RefPtr<VEK::IBlock> block;
};

class HttpRequest {
public:
    // The boundary of a multipart body.
    static constexpr const char* kBoundary = "-=-=-=-834hvn4j438-=-=-=-=-";
    // How long the destructor waits for a cancelled request thread.
    static constexpr uint32_t kCancelWaitMs = 10000;
    // A wait without limit.
    static constexpr uint32_t kWaitForever = 0xFFFFFFFF;

    // Builds the request and its body; nothing is sent. Null verb or url are empty (an empty
    // verb is sent as "POST"); null timeouts sets none; null rawBody adds no raw bytes. The raw
    // body's length is the last "Content-Length" header's value when one is given and not
    // negative (rawBody must hold that many bytes), else its length as a NUL-terminated text,
    // for which a "Content-Length" header is then added.
    HttpRequest(const char* verb, const char* url, const HttpFields& formFields, const std::vector<HttpPart>& parts,
                const HttpFields& headers, const char* rawBody, int32_t sizeLimit, const HttpTimeouts* timeouts);
    // Stops an unfinished request (see the top of this file).
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Performs the request on the calling thread; always ends with the request done.
    void Run();
    // Run, as the body of a request thread; returns 0.
    uint32_t ThreadProc();
    // Starts a request thread that runs the request. When no thread can be started the request
    // is done at once, failed, and false is returned.
    bool Start();

    bool IsDone();
    // Waits up to ms milliseconds (kWaitForever: without limit) for the request to be done;
    // returns IsDone().
    bool WaitDone(uint32_t ms);

    // The result; final once the request is done.
    int32_t GetStatus();
    bool HasFailed();
    uint32_t GetErrorCode();
    // Moves the response out; only meaningful once the request is done.
    std::string TakeResponse();
    // The text of a failed request into buffer (256 bytes, always terminated): its own text
    // when it has one, else the text of its error code, else empty.
    void GetErrorText(char* buffer);

    // What will be sent, for inspection.
    const std::string& GetVerb() const;
    const std::string& GetBody() const;
    const std::string& GetBoundary() const;
    const HttpFields& GetHeaders() const;

    struct State;

private:
    std::shared_ptr<State> m_pState;
    bool m_bStarted = false;
};

#pragma once
// The state of one HTTP request, shared by its creator and its request thread (internal to the
// HTTP client). The description is fixed before the request runs; the result, the cancel flag
// and the transfer handle are guarded by the lock, and done is set under it last, so whoever
// sees done under the lock also sees the final result.
#include "kvstore/HttpRequest.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

struct HttpRequest::State {
    // The description.
    std::string verb;
    std::string url;
    std::string agent = "VEK";
    HttpTimeouts timeouts{0, 0, 0, 0};
    int32_t sizeLimit = 0;
    HttpFields headers;
    std::string boundary;
    std::string body;

    // The result and the controls, under lock.
    std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
    int32_t status = 0;
    std::string response;
    bool failed = false;
    bool cancel = false;
    uint32_t errorCode = 0;
    const char* errorText = nullptr;
    // The transfer's multi handle while it runs, so that a cancel can wake it.
    void* transfer = nullptr;

    // Performs the exchange and ends by storing the result and setting done.
    void Run();
    // Stores the final result and signals done.
    void Finish(int32_t finalStatus, bool finalFailed, uint32_t finalCode, const char* finalText);
};

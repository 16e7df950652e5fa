#pragma once
// A small HTTP/1.1 server for the remote-store tests, listening on 127.0.0.1 on a free port
// from construction to destruction. One connection at a time, one request per connection.
// Normally it keeps values by request path: GET of a path with the query "exists" answers 200
// when the path holds a value and 404 otherwise, GET answers 200 with the value or 404, POST
// stores the body and answers 200. It can instead answer with a fixed status, answer only
// after a delay (cut short when the client goes away; for every request, or for POST alone),
// drop every connection unanswered, declare a body larger than it sends, trickle a body that
// never ends, or send a prepared response verbatim. Every request it reads is recorded.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvtest {

class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // The value of the first header of that name (any letter case), or "" when none.
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const;
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>"; empty when the server could not start.
    std::string Url() const;
    uint16_t Port() const { return m_port; }

    void Store(const std::string& path, const std::string& value);
    bool Has(const std::string& path);
    std::string Value(const std::string& path);
    std::vector<Request> Requests();

    void AnswerNormally();
    void AnswerWithStatus(int status);
    void AnswerSlowly(int delayMs);
    // Answers GET at once, as normally, and POST only after the delay: a store slow to take.
    void AnswerPostsSlowly(int delayMs);
    void DropConnections();
    // 200 with a Content-Length of declaredLength, a few bytes of body, then the connection ends.
    void AnswerOversized(uint64_t declaredLength);
    void AnswerRaw(const std::string& response);
    // 200 with a long declared body sent one byte every 20 ms until the client goes away: a
    // transfer that never stalls and never ends.
    void AnswerTrickling();

private:
    enum class Mode { Normal, Status, Slow, SlowPosts, Drop, Oversize, Raw, Trickle };

    void Serve();
    void Handle(int client);
    bool ReadRequest(int client, Request& request);
    std::string NormalAnswer(const Request& request);
    // Waits up to ms for the stop signal or the client going away; true when neither came.
    bool Linger(int client, int ms);

    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;

    std::mutex m_lock;
    Mode m_mode = Mode::Normal;
    int m_status = 200;
    int m_delayMs = 0;
    uint64_t m_declaredLength = 0;
    std::string m_raw;
    std::map<std::string, std::string> m_values;
    std::vector<Request> m_requests;
};

} // namespace kvtest

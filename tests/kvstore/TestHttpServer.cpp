/*
 * Runs a loopback HTTP server on a background thread for the remote-store tests. The constructor
 * opens a stop pipe and a listener, then starts Serve, which accepts one connection at a time and
 * hands it to Handle. Handle reads one request with ReadRequest, records it, and answers according
 * to the current mode. The test thread changes the mode and the stored values through the setters
 * while Serve runs, so every piece of shared state is read or written under m_lock. The destructor
 * writes to the stop pipe, which wakes every poll the thread can be waiting in, and then joins the
 * thread.
 */
#include "tests/kvstore/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace kvtest {

namespace {

// A request head larger than this is not one of ours.
constexpr size_t kMaxHead = 64 * 1024;
// How long the server waits for a request's bytes before giving the connection up.
constexpr int kReadTimeoutMs = 5000;

// send may write only part of the buffer, so this loops until everything is sent. It gives up
// quietly on an error or a closed peer, and MSG_NOSIGNAL stops a client that has gone away from
// raising SIGPIPE.
void SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// Only 200 and 404 get a real reason phrase. For example, Response(404, "no such key") yields
// "HTTP/1.1 404 Not Found" with "Content-Length: 11". "Connection: close" matches the
// one-request-per-connection handling.
std::string Response(int status, const std::string& body)
{
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// Scans the headers in the order they were received, so when a header is repeated, its first value
// wins.
std::string TestHttpServer::Request::Header(const std::string& name) const
{
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return header.second;
    return std::string();
}

bool TestHttpServer::Request::HasHeader(const std::string& name) const
{
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. Any
// failure returns early with m_port left at 0 and no thread started, so Url() is empty. The pipe
// is made first because Serve, Linger and ReadRequest all poll its read end.
TestHttpServer::TestHttpServer()
{
    if (::pipe(m_stopPipe) != 0)
        return;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer()
{
    // The byte is never read, so the pipe stays readable and every later poll on it returns at
    // once. The join must come before the descriptors the thread polls are closed.
    if (m_stopPipe[1] >= 0) {
        const char stop = 1;
        (void)!::write(m_stopPipe[1], &stop, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string TestHttpServer::Url() const
{
    return m_port ? "http://127.0.0.1:" + std::to_string(m_port) : std::string();
}

void TestHttpServer::Store(const std::string& path, const std::string& value)
{
    // Serve's thread reads and writes m_values concurrently, hence the lock. Requests() returns a
    // copy for the same reason.
    std::lock_guard<std::mutex> hold(m_lock);
    m_values[path] = value;
}

bool TestHttpServer::Has(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_values.count(path) != 0;
}

std::string TestHttpServer::Value(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_values.find(path);
    return it == m_values.end() ? std::string() : it->second;
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

void TestHttpServer::AnswerNormally()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = Mode::Normal;
}

void TestHttpServer::AnswerWithStatus(int status)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Handle snapshots the mode under the lock, so a change applies from the next connection it
    // handles.
    m_mode = Mode::Status;
    m_status = status;
}

void TestHttpServer::AnswerSlowly(int delayMs)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = Mode::Slow;
    m_delayMs = delayMs;
}

void TestHttpServer::AnswerPostsSlowly(int delayMs)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = Mode::SlowPosts;
    m_delayMs = delayMs;
}

void TestHttpServer::DropConnections()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = Mode::Drop;
}

void TestHttpServer::AnswerOversized(uint64_t declaredLength)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = Mode::Oversize;
    m_declaredLength = declaredLength;
}

void TestHttpServer::AnswerRaw(const std::string& response)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = Mode::Raw;
    m_raw = response;
}

void TestHttpServer::AnswerTrickling()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = Mode::Trickle;
}

void TestHttpServer::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // An interrupted or failed poll is simply retried. The stop pipe is checked before
        // accepting, so a connection still waiting is not served after stop.
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Handle(client);
        ::close(client);
    }
}

bool TestHttpServer::Linger(int client, int ms)
{
    // Returns true only when the full delay runs out. POLLRDHUP flags a peer that has closed its
    // side, and any event on the client (errors included) or on the pipe ends the wait early with
    // false. The remaining time is recomputed on each pass because poll can wake without a
    // relevant event.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd fds[2] = {{client, POLLRDHUP, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready > 0 && (fds[0].revents || fds[1].revents))
            return false;
    }
}

bool TestHttpServer::ReadRequest(int client, Request& request)
{
    std::string data;
    size_t headEnd;
    char buffer[16384];
    // Each read waits at most kReadTimeoutMs. A timeout, a stop signal, an error or end of stream
    // all make the request fail.
    auto readMore = [&]() {
        pollfd fds[2] = {{client, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, kReadTimeoutMs) <= 0 || fds[1].revents)
            return false;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(n));
        return true;
    };
    // The size limit is checked before each further read, so a head that never ends cannot grow
    // the buffer without bound.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead || !readMore())
            return false;
    }

    const std::string head = data.substr(0, headEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // Splits at the first and last space: "GET /ab/abc?exists HTTP/1.1" gives method "GET" and
    // target "/ab/abc?exists". A line with only one space has space1 equal to space2 and is
    // rejected.
    const size_t space1 = requestLine.find(' ');
    const size_t space2 = requestLine.rfind(' ');
    if (space1 == std::string::npos || space2 == space1)
        return false;
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // Header lines begin after the request line. Lines without a colon are skipped, and only
    // leading spaces are trimmed from a value.
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }

    // A missing Content-Length gives strtoull an empty string, which yields 0, so no body is
    // awaited. Bytes already read past the blank line start the body.
    const uint64_t length = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
        // Clearing means readMore's append leaves only the newly received bytes to add to the
        // body.
        data.clear();
        if (!readMore())
            return false;
        request.body += data;
    }
    // Anything beyond the declared length is dropped, since only one request is read per
    // connection.
    request.body.resize(std::min<uint64_t>(request.body.size(), length));
    return true;
}

std::string TestHttpServer::NormalAnswer(const Request& request)
{
    // Keys are the full path before the first '?', leading slash included: "/ab/abc?exists" gives
    // path "/ab/abc" and query "exists".
    const size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_values.find(path);
    if (request.method == "GET" && query == "exists")
        return Response(it != m_values.end() ? 200 : 404, "");
    if (request.method == "GET")
        return it != m_values.end() ? Response(200, it->second) : Response(404, "no such key");
    if (request.method == "POST") {
        m_values[path] = request.body;
        return Response(200, "");
    }
    // Any other method gets 405.
    return Response(405, "");
}

void TestHttpServer::Handle(int client)
{
    Request request;
    // An unreadable request is neither recorded nor answered.
    if (!ReadRequest(client, request))
        return;
    Mode mode;
    int status, delayMs;
    uint64_t declared;
    std::string raw;
    {
        // Copying the settings lets the answer be sent without holding the lock, so the test
        // thread is never blocked by a slow or trickling answer.
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(request);
        mode = m_mode;
        status = m_status;
        delayMs = m_delayMs;
        declared = m_declaredLength;
        raw = m_raw;
    }
    switch (mode) {
    case Mode::Normal:
        SendAll(client, NormalAnswer(request));
        break;
    case Mode::Status:
        SendAll(client, Response(status, "error page"));
        break;
    case Mode::Slow:
    case Mode::SlowPosts:
        // In SlowPosts mode anything but POST is answered at once. Otherwise the normal answer
        // goes out only if Linger ran the full delay; a departed client or a stop gets nothing.
        if ((mode == Mode::SlowPosts && request.method != "POST") || Linger(client, delayMs))
            SendAll(client, NormalAnswer(request));
        break;
    case Mode::Drop:
        break;
    case Mode::Oversize:
        // The declared length is generally far more than the ten body bytes actually sent.
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declared) +
                            "\r\nConnection: close\r\n\r\nsome bytes");
        break;
    case Mode::Raw:
        SendAll(client, raw);
        break;
    case Mode::Trickle:
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
        // Sends one byte per 20 ms wait until the client leaves or the server stops.
        while (Linger(client, 20))
            SendAll(client, "x");
        break;
    }
    ::shutdown(client, SHUT_WR);
}

} // namespace kvtest

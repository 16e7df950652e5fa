/*
 * Runs one HTTP request on a detached thread and lets the creating thread wait for and read its
 * outcome. The constructor puts everything the transfer needs into a State held by shared pointer,
 * and Start gives the thread its own reference. Finish publishes status, failure and error under
 * the state's lock. Callers use WaitDone or IsDone before reading results, and the destructor
 * cancels a transfer still running.
 */
#include "kvstore/HttpRequest.h"

#include "core/Allocator.h"
#include "kvstore/HttpErrorText.h"
#include "kvstore/HttpRequestState.h"

#include <curl/curl.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace {

// Error text set when Start cannot create the thread; GetErrorText prefers it over any code's
// text.
const char kThreadNotStarted[] = "The request thread could not be started.";

// The header's value read as a decimal integer (leading blanks and a sign allowed, digits up to
// the first other character); -1 when it does not fit a signed 32-bit count.
int64_t ParseCount(const std::string& text)
{
    // Examples: " +42x" gives 42 and "-7" gives -7; "3000000000" returns -1 once its value passes
    // 2147483647; an empty text gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF)
            return -1;
    }
    return negative ? -value : value;
}

void AppendFormField(std::string& body, const std::string& name, const std::string& value)
{
    // Each field becomes one multipart section: a boundary line, a name header, a blank line and
    // the value, with nothing escaped.
    body += "--";
    body += HttpRequest::kBoundary;
    body += "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body += value;
    body += "\r\n";
}

// Appends one file part; a part without a block or whose block cannot be read is left out.
void AppendFilePart(std::string& body, const HttpPart& part)
{
    if (!part.block)
        return;
    // The whole block is read before anything is appended, so a part that is left out adds nothing
    // to the body.
    std::string content(part.block->GetSize(), '\0');
    if (part.block->Read(0, content.data(), content.size()))
        return;
    body += "--";
    body += HttpRequest::kBoundary;
    body += "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"; filename=\"" + part.filename +
            "\"\r\nContent-Type: " + part.contentType + "\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    body += content;
    body += "\r\n";
}

} // namespace

HttpRequest::HttpRequest(const char* verb, const char* url, const HttpFields& formFields,
                         const std::vector<HttpPart>& parts, const HttpFields& headers, const char* rawBody,
                         int32_t sizeLimit, const HttpTimeouts* timeouts)
    : m_pState(std::make_shared<State>())
{
    // libcurl's global set-up is not safe to race with a first transfer on another thread, so
    // it happens here, on the creating thread, once.
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)globalInit;

    State& s = *m_pState;
    s.verb = verb ? verb : "";
    s.url = url ? url : "";
    if (timeouts)
        s.timeouts = *timeouts;
    s.sizeLimit = sizeLimit;
    s.headers = headers;

    // A multipart body is built only for a verb starting with 'P' that has file parts. Otherwise
    // the form fields are joined as name=value pairs with '&', unescaped, and no boundary is set.
    if (!s.verb.empty() && s.verb[0] == 'P' && !parts.empty()) {
        s.boundary = kBoundary;
        for (const auto& field : formFields)
            AppendFormField(s.body, field.first, field.second);
        for (const HttpPart& part : parts)
            AppendFilePart(s.body, part);
        s.body += "--";
        s.body += kBoundary;
        s.body += "--\r\n";
    } else {
        for (size_t i = 0; i < formFields.size(); ++i) {
            if (i)
                s.body += '&';
            s.body += formFields[i].first + "=" + formFields[i].second;
        }
    }

    // A raw body goes after any form body. A Content-Length header fixes how many bytes are
    // copied, the last such header winning, so the body may hold NUL bytes. Without such a header,
    // the text up to its first NUL is copied, and a Content-Length is added when that text is not
    // empty.
    if (rawBody) {
        int64_t count = -1;
        for (const auto& header : s.headers)
            if (header.first == "Content-Length")
                count = ParseCount(header.second);
        if (count >= 0) {
            s.body.append(rawBody, static_cast<size_t>(count));
        } else {
            const size_t length = std::strlen(rawBody);
            s.body.append(rawBody, length);
            if (length > 0)
                s.headers.emplace_back("Content-Length", std::to_string(length));
        }
    }
}

HttpRequest::~HttpRequest()
{
    if (!m_bStarted)
        return;
    bool setCancel = false;
    {
        std::lock_guard<std::mutex> hold(m_pState->lock);
        // Cancel is set at most once and only for an unfinished transfer. Waking the multi handle
        // lets a transfer blocked in its poll see the flag.
        if (!m_pState->done && !m_pState->cancel) {
            m_pState->cancel = true;
            setCancel = true;
            if (m_pState->transfer)
                curl_multi_wakeup(static_cast<CURLM*>(m_pState->transfer));
        }
    }
    // A thread that stays busy past the wait keeps its own reference to the state and ends
    // by itself; releasing ours frees nothing it uses.
    if (setCancel)
        WaitDone(kCancelWaitMs);
}

void HttpRequest::Run()
{
    m_pState->Run();
}

uint32_t HttpRequest::ThreadProc()
{
    Run();
    return 0;
}

bool HttpRequest::Start()
{
    std::shared_ptr<State> state = m_pState;
    // The thread's function holds its own copy of the state pointer, so the state outlives this
    // object when the transfer runs longer.
    auto* body = new std::function<uint32_t()>([state]() -> uint32_t {
        state->Run();
        return 0;
    });
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&thread, &attributes, RunThreadFunctionPosix, body) == 0;
        pthread_attr_destroy(&attributes);
    }
    // The state is finished as failed with kThreadNotStarted, so waiting returns at once.
    // m_bStarted stays false, so the destructor skips cancelling.
    if (!started) {
        delete body;
        m_pState->Finish(0, true, 0, kThreadNotStarted);
        return false;
    }
    m_bStarted = true;
    return true;
}

bool HttpRequest::IsDone()
{
    std::lock_guard<std::mutex> hold(m_pState->lock);
    return m_pState->done;
}

bool HttpRequest::WaitDone(uint32_t ms)
{
    std::unique_lock<std::mutex> hold(m_pState->lock);
    // The predicate guards against spurious wake-ups; the result is false when the wait ran out
    // before Finish.
    if (ms == kWaitForever)
        m_pState->doneSignal.wait(hold, [this] { return m_pState->done; });
    else
        m_pState->doneSignal.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_pState->done; });
    return m_pState->done;
}

int32_t HttpRequest::GetStatus()
{
    std::lock_guard<std::mutex> hold(m_pState->lock);
    return m_pState->status;
}

bool HttpRequest::HasFailed()
{
    std::lock_guard<std::mutex> hold(m_pState->lock);
    return m_pState->failed;
}

uint32_t HttpRequest::GetErrorCode()
{
    std::lock_guard<std::mutex> hold(m_pState->lock);
    return m_pState->errorCode;
}

std::string HttpRequest::TakeResponse()
{
    std::lock_guard<std::mutex> hold(m_pState->lock);
    // The response is moved out of the state, so take it only once.
    return std::move(m_pState->response);
}

void HttpRequest::GetErrorText(char* buffer)
{
    // buffer must hold 256 characters. The text chosen is the first found of: the state's own
    // text, this table's sentence, libcurl's description for a nonzero code, and the empty text.
    const char* text;
    uint32_t code;
    {
        std::lock_guard<std::mutex> hold(m_pState->lock);
        text = m_pState->errorText;
        code = m_pState->errorCode;
    }
    if (!text)
        text = HttpErrorText(code);
    // A code our table lacks still gets the transfer library's own description.
    if (!text && code != 0)
        text = curl_easy_strerror(static_cast<CURLcode>(code));
    if (!text)
        text = "";
    // strncpy does not terminate a copy it cuts at 255 characters, hence the explicit terminator.
    std::strncpy(buffer, text, 255);
    buffer[255] = '\0';
}

const std::string& HttpRequest::GetVerb() const
{
    return m_pState->verb;
}

const std::string& HttpRequest::GetBody() const
{
    return m_pState->body;
}

const std::string& HttpRequest::GetBoundary() const
{
    return m_pState->boundary;
}

const HttpFields& HttpRequest::GetHeaders() const
{
    return m_pState->headers;
}

void HttpRequest::State::Finish(int32_t finalStatus, bool finalFailed, uint32_t finalCode, const char* finalText)
{
    // All results change together under the lock before waiters are woken, so a woken WaitDone
    // never sees done with an older status.
    std::lock_guard<std::mutex> hold(lock);
    status = finalStatus;
    failed = finalFailed;
    errorCode = finalCode;
    errorText = finalText;
    done = true;
    doneSignal.notify_all();
}

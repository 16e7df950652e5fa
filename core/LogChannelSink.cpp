/*
 * Collects log text from any thread into one fixed in-memory buffer. A timing header goes in front
 * of a message whenever the elapsed millisecond has changed. The buffer is written to the log file
 * and standard output, when those are set, on a flush or when the next message would not fit. A
 * spin lock keyed by kernel thread id guards the shared state. WriteLogText, FlushLog and
 * DumpLogToDebugger take that lock, and FlushLocked assumes it is already held. Debug::Done writes
 * a trailer, flushes and closes the file, so no later text reaches the file.
 */
#include "core/LogChannelSink.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/LogChannel.h"
#include "core/SystemUtil.h"
#include "platform/DebugOutput.h"
#include "platform/Thread.h"

namespace {

constexpr uint32_t kBufferSize = 65536;
// One capped message plus its longest header fits the empty buffer: 65279 + 256 = 65535, which is
// under 65536.
constexpr uint32_t kMaxBufferedText = 65279;
constexpr int32_t kIndentedThreads = 100;
// Thread number 99, the last indented one, needs 104 tabs plus a terminator, which is 105 bytes.
constexpr int kIndentSize = 106;
constexpr int kHeaderSize = 257;

char g_buffer[kBufferSize];
uint32_t g_fill = 0;
int32_t g_lastHeaderTime = 0;

thread_local int32_t t_logNumber = -1;
std::atomic<int32_t> g_threadCounter{0};
char g_indents[kIndentedThreads][kIndentSize];

FILE* g_logFile = nullptr;
bool g_echo = false;

// Guards the buffer, its fill and the last header time. The owner's kernel thread id lets a
// signal handler that interrupted the owner see that it must not wait for itself.
std::atomic<long> g_owner{0};

long ThisThreadId()
{
    // Cached per thread, so the gettid system call runs once per thread.
    thread_local long t_id = 0;
    if (t_id == 0)
        t_id = ::syscall(SYS_gettid);
    return t_id;
}

// False when the calling thread already holds the buffer (re-entered from a signal handler).
bool LockBuffer()
{
    long self = ThisThreadId();
    if (g_owner.load(std::memory_order_relaxed) == self)
        return false;
    long expected = 0;
    // A failed exchange writes the current owner into expected, so expected is reset to 0 before
    // the next try. The loop yields rather than blocking.
    while (!g_owner.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
        expected = 0;
        sched_yield();
    }
    return true;
}

void UnlockBuffer()
{
    g_owner.store(0, std::memory_order_release);
}

void WriteAll(FILE* file, const char* data, uint32_t size, bool askError)
{
    while (size > 0) {
        size_t written = std::fwrite(data, 1, size, file);
        if (written == 0) {
            if (askError)
                (void)std::ferror(file);
            return;
        }
        data += written;
        size -= static_cast<uint32_t>(written);
    }
}

// The caller holds the buffer lock. Returns the number of bytes that were buffered, whether or not
// any sink took them.
uint32_t FlushLocked()
{
    if (g_logFile && g_fill != 0)
        WriteAll(g_logFile, g_buffer, g_fill, true);
    if (g_echo)
        WriteAll(stdout, g_buffer, g_fill, false);
    uint32_t fill = g_fill;
    g_fill = 0;
    return fill;
}

const char* ThreadIndent()
{
    if (t_logNumber == -1) {
        // The first log call of each thread takes the next number. Thread 3, for example, gets 8
        // tabs, and numbers from 100 on share slot 0's indent.
        int32_t number = g_threadCounter.fetch_add(1);
        if (number < kIndentedThreads) {
            std::memset(g_indents[number], '\t', static_cast<size_t>(number) + 5);
            g_indents[number][number + 5] = 0;
        } else {
            number = 0;
        }
        t_logNumber = number;
    }
    return g_indents[t_logNumber];
}

} // namespace

int64_t& LogStartTime()
{
    static int64_t s_start = NowMs();
    return s_start;
}

const std::string& GetLogFilePath()
{
    static const std::string s_path;
    return s_path;
}

bool IsLogTextUtf8(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char lead = *p++;
        int follow;
        if (lead < 0x80)
            follow = 0;
        else if (lead < 0xC0)
            return false;
        else if (lead < 0xE0)
            follow = 1;
        else if (lead < 0xF0)
            follow = 2;
        else if (lead < 0xF8)
            follow = 3;
        else if (lead < 0xFC)
            follow = 4;
        else if (lead < 0xFE)
            follow = 5;
        else
            return false;
        // A truncated sequence ends here: the terminator fails the continuation test, so the walk
        // never passes it.
        for (int i = 0; i < follow; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

int FormatLogHeader(char* out, const char* indent, const char* threadName, int32_t ms)
{
    // The fields are derived from the elapsed ms: 3723004 gives 1:02:03:004. Output longer than
    // 256 bytes is truncated, and the clamp returns the stored length.
    int length = std::snprintf(out, kHeaderSize, "%s%s time %d:%02d:%02d:%03d\n", indent, threadName, ms / 3600000,
                               (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000);
    if (length < 0)
        return 0;
    return length < kHeaderSize ? length : kHeaderSize - 1;
}

void WriteLogText(const char* text, bool toDebugger)
{
    // Both forms reach standard error as the text's own bytes: valid UTF-8 (the wide form of
    // the debugger) is already what the terminal expects, anything else goes out unchanged.
    if (toDebugger)
        Platform::WriteDebugOutput(text);

    size_t length = std::strlen(text);
    uint32_t n = length > kMaxBufferedText ? kMaxBufferedText : static_cast<uint32_t>(length);
    const char* indent = ThreadIndent();

    // Taken after the debugger output, so a re-entering signal handler's text still reaches the
    // debugger before it is dropped here.
    if (!LockBuffer())
        return;
    char header[kHeaderSize];
    int headerLength = 0;
    // Texts of 0 or 1 byte never get a header.
    if (n >= 2) {
        int32_t ms = static_cast<int32_t>(NowMs() - LogStartTime());
        if (ms != g_lastHeaderTime) {
            char name[16] = {};
            GetThreadNameUtf8(name, Platform::CurrentThreadId());
            name[15] = 0;
            headerLength = FormatLogHeader(header, indent, name, ms);
            g_lastHeaderTime = ms;
        }
    }
    // After the flush the fill is 0, and the caps keep header plus text at most 65535 bytes, so
    // the copies below stay inside the buffer.
    if (static_cast<uint64_t>(headerLength) + g_fill + n >= kBufferSize)
        FlushLocked();
    std::memcpy(g_buffer + g_fill, header, static_cast<size_t>(headerLength));
    g_fill += static_cast<uint32_t>(headerLength);
    std::memcpy(g_buffer + g_fill, text, n);
    g_fill += n;
    UnlockBuffer();
}

uint32_t FlushLog()
{
    if (!LockBuffer())
        return 0;
    uint32_t fill = FlushLocked();
    UnlockBuffer();
    return fill;
}

const char* GetLogBuffer(uint32_t* fill)
{
    *fill = g_fill;
    return g_buffer;
}

void DumpLogToDebugger(bool withFile)
{
    if (withFile) {
        const std::string& path = GetLogFilePath();
        FILE* file = std::fopen(path.c_str(), "r");
        if (file) {
            char piece[1024];
            size_t got;
            // One byte of each piece is kept free, so the piece can be terminated and sent as
            // text.
            while ((got = std::fread(piece, 1, sizeof(piece) - 1, file)) > 0) {
                piece[got] = 0;
                Platform::WriteDebugOutput(piece);
            }
            std::fclose(file);
        } else {
            Platform::WriteDebugOutput("Failed to open log file from");
            Platform::WriteDebugOutput(path.c_str());
        }
    }
    if (!LockBuffer())
        return;
    Platform::WriteDebugOutput(g_buffer, g_fill);
    UnlockBuffer();
}

namespace Debug {

void Done()
{
    LogChannel& debug = DebugChannel();
    if (debug.IsEnabled())
        debug.Printf("\r\n");
    if (debug.IsEnabled())
        debug.Printf("\r\n");
    if (debug.IsEnabled())
        debug.Printf("*** Debug::Done()\r\n");
    if (debug.IsEnabled())
        debug.Printf("Time (ms)\t%u\r\n", static_cast<uint32_t>(NowMs() - LogStartTime()));
    if (debug.IsEnabled())
        debug.Printf("\r\n");
    if (debug.IsEnabled())
        debug.Printf("\r\n");
    // Flushed before closing so the trailer reaches the file. g_logFile is cleared so later
    // flushes skip the file.
    FlushLog();
    if (g_logFile) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
}

} // namespace Debug

/*
 * Log channels: each constructor pushes its channel onto a lock-free global list, and Printf
 * formats into a fixed stack buffer, forces a trailing newline and passes the text to
 * WriteLogText. The process-wide channels are function-local statics, built on first call.
 */
#include "core/LogChannel.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/LogChannelSink.h"

namespace {

std::atomic<LogChannel*> g_channelList{nullptr};

} // namespace

LogChannel::LogChannel(const char* name, uint32_t flags)
    : m_uFlags(flags), m_pName(name), m_pLock(new CriticalSection(0))
{
    // Linked before it is published, so a thread walking the list never meets an unset link.
    LogChannel* head = g_channelList.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads head, so m_pNext is reset to the current head on
    // every retry.
    do
        m_pNext = head;
    while (!g_channelList.compare_exchange_weak(head, this, std::memory_order_release, std::memory_order_relaxed));
}

LogChannel::~LogChannel()
{
    delete m_pLock;
    m_pLock = nullptr;
}

void LogChannel::Printf(const char* format, ...)
{
    char text[kMessageBufferSize];
    text[0] = 0;
    va_list args;
    va_start(args, format);
    int result = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // A formatting error leaves an empty text, which is then sent as a lone newline.
    if (result < 0)
        text[0] = 0;
    text[kMessageBufferSize - 1] = 0;

    size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') {
        // A 2047-byte text has no room for another byte, so its last character becomes the
        // newline.
        if (length == kMessageBufferSize - 1) {
            text[length - 1] = '\n';
        } else {
            text[length] = '\n';
            text[length + 1] = 0;
        }
    }
    WriteLogText(text, (m_uFlags & kToDebugger) != 0);
}

LogChannel* GetLogChannelList()
{
    return g_channelList.load(std::memory_order_acquire);
}

LogChannel& AssertChannel()
{
    // Flags 5 include kToDebugger (4), so this channel also writes to the debugger.
    static LogChannel s_channel("Assert", 5);
    return s_channel;
}

LogChannel& DebugChannel()
{
    static LogChannel s_channel("Debug", 5);
    return s_channel;
}

LogChannel& SystemChannel()
{
    static LogChannel s_channel("System", 5);
    return s_channel;
}

LogChannel& FsPoolChannel()
{
    static LogChannel s_channel("fsPool", 5);
    return s_channel;
}

LogChannel& WinFSChannel()
{
    static LogChannel s_channel("WinFS", 15);
    return s_channel;
}

LogChannel& AllocStatsChannel()
{
    static LogChannel s_channel("AllocStats", 5);
    return s_channel;
}

LogChannel& PersistChannel()
{
    static LogChannel s_channel("Persist", 15);
    return s_channel;
}

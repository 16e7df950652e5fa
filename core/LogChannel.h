#pragma once
// Named log channels. A channel formats a message, makes it end in a newline and hands it to
// the process-wide log sink (core/LogChannelSink.h); channels with the flag kToDebugger also
// send it to the debugger output. Callers test IsEnabled() before each message.
// The process-wide channels are built on first use; each one puts itself in front of the
// channel list when it is constructed. Only "Debug" carries messages in this program.
#include <cstdint>

#include "core/CriticalSection.h"
#include "core/RobinHoodTable.h"

class LogChannel {
public:
    static constexpr uint32_t kToDebugger = 4;
    static constexpr uint32_t kMessageBufferSize = 2048;

    LogChannel(const char* name, uint32_t flags);
    ~LogChannel();
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    // Formats at most 2047 bytes; the text always ends in '\n' (a 2047-byte text has its last
    // character replaced by it).
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsEnabled() const { return m_uEnabled != 0; }
    uint32_t GetFlags() const { return m_uFlags; }
    const char* GetName() const { return m_pName; }
    LogChannel* GetNext() const { return m_pNext; }

private:
    RobinHoodTable<uint64_t> m_map;  // kept empty
    uint32_t m_uFlags;
    uint8_t m_uEnabled = 1;
    const char* m_pName;
    CriticalSection* m_pLock;  // never taken
    LogChannel* m_pNext;
};

// The most recently constructed channel, or null.
LogChannel* GetLogChannelList();

// The process-wide channels.
LogChannel& AssertChannel();      // "Assert", flags 5
LogChannel& DebugChannel();       // "Debug", flags 5
LogChannel& SystemChannel();      // "System", flags 5
LogChannel& FsPoolChannel();      // "fsPool", flags 5
LogChannel& WinFSChannel();       // "WinFS", flags 15
LogChannel& AllocStatsChannel();  // "AllocStats", flags 5
LogChannel& PersistChannel();     // "Persist", flags 15

#pragma once
// The process-wide log sink. Every message goes to the debugger output by itself (when asked)
// and, behind a header line "<indent><thread name> time h:mm:ss:mmm" written whenever the
// elapsed millisecond has changed, into a 64 KiB buffer. Flushing empties the buffer into the
// log file and standard output when either is configured (in this program neither is, so the
// buffered copy is discarded). Safe to call from several threads at once and from a signal
// handler that interrupted a logging thread (its message then reaches only the debugger).
#include <cstdint>
#include <string>

// Sends text to the debugger output (when toDebugger) and appends it to the buffer.
void WriteLogText(const char* text, bool toDebugger);

// Empties the buffer into the log file and standard output when configured; returns the fill
// before the call.
uint32_t FlushLog();

// Sends the log file's content (when withFile) and then the buffer to the debugger output.
void DumpLogToDebugger(bool withFile);

// The NowMs() value from which log times count, taken on first use.
int64_t& LogStartTime();

// The path of the log file; empty unless configured.
const std::string& GetLogFilePath();

// True when the text passes the log's UTF-8 test (it then goes out through the wide output).
bool IsLogTextUtf8(const char* text);

// Formats a header line into out (257 bytes); returns its length.
int FormatLogHeader(char* out, const char* indent, const char* threadName, int32_t ms);

// The buffered bytes that have not been flushed yet (for inspection).
const char* GetLogBuffer(uint32_t* fill);

namespace Debug {
// Writes the end-of-log trailer on "Debug", flushes and closes the log file.
void Done();
} // namespace Debug

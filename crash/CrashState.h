#pragma once
// The process-wide objects of crash reporting, kept from start-up to exit: the Gossips list
// the report prints, the crash lock, the state handed to every crash handler and the registry
// of handlers. Each is built on first use; InitCrashReportState builds them in their start-up
// order and registers the one handler, "CreateCrashLog". Used only while a crash is handled,
// on the main thread under the crash lock, apart from the registration at start-up.
#include <cstdint>
#include <deque>
#include <string>

#include "core/CriticalSection.h"

// Recent events the crash report prints, oldest first. Nothing adds to it in this program.
std::deque<std::string>& Gossips();

// Taken by HandleCrash for the whole crash-time sequence.
CriticalSection& CrashLock();

struct CrashHandlerResult {
    char name[64];
    const char* status;  // null when the handler's work is done, "asked" while it is under way
};

struct CrashReportState {
    static constexpr int32_t kMaxResults = 4;
    static constexpr uint32_t kBufferSize = 1024;

    CriticalSection lock{0};  // held while the handlers run
    const char* logFile = nullptr;
    const char* dumpFile = nullptr;
    char logName[128] = {};
    int32_t hasDump = 0;
    CrashHandlerResult results[kMaxResults] = {};
    int32_t resultCount = 0;
    char scratch[kBufferSize] = {};
    char latestCrashFolder[kBufferSize] = {};
    char dumpPath[kBufferSize] = {};
    char copiedLogPath[kBufferSize] = {};
    char reportPath[kBufferSize] = {};
};

CrashReportState& GetCrashReportState();

// A crash handler; its result is not read.
using CrashHandler = int32_t (*)(CrashReportState* state);

struct CrashHandlerRegistry {
    int32_t count = 0;
    int32_t capacity = 0;
    CrashHandler* handlers = nullptr;
    const char** names = nullptr;  // static texts, not copied
};

CrashHandlerRegistry& GetCrashHandlerRegistry();

// Adds a handler, keeping the names in ascending strcmp order (an equal name goes after the
// ones already there). The arrays grow by 4 entries; when they cannot grow, the handler is not
// added and false is returned.
bool RegisterCrashHandler(const char* name, CrashHandler handler);
// The same on a registry of the caller's (tests).
bool RegisterCrashHandler(CrashHandlerRegistry& registry, const char* name, CrashHandler handler);

// The start-up step of crash reporting: the Gossips list, the crash lock, the crash-report
// state, then the registration of "CreateCrashLog". Registers once however often it is called.
void InitCrashReportState();

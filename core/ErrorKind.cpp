#include "core/ErrorKind.h"

#include "platform/Thread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Defined beside the global operators new and delete (core/NewDelete.cpp): nearly every program
// that uses this library reports errors, so referencing it here links those operators in even
// where a runtime library (a sanitizer's) offers operators of its own.
extern const char g_newDeleteAnchor;
[[gnu::used]] static const char* const s_newDeleteAnchorRef = &g_newDeleteAnchor;

namespace Errors {
const char InvalidFormat[] = "Invalid Format";
const char NotImplemented[] = "Not Implemented";
const char OutOfMemory[] = "Out Of Memory";
}

namespace {

constexpr uint32_t kRecordCount = 64;
constexpr size_t kTextSize = 2048;

struct ThreadErrorRecord {
    std::atomic<uint32_t> threadId{0};
    char text[kTextSize];
};

// Records are claimed by advancing the count atomically, so two threads reporting their first
// error at once never share one; a thread writes only its own record, so no lock is needed.
ThreadErrorRecord g_records[kRecordCount];
std::atomic<uint32_t> g_claimed{0};

ThreadErrorRecord* FindRecord(uint32_t tid)
{
    uint32_t used = g_claimed.load(std::memory_order_acquire);
    if (used > kRecordCount)
        used = kRecordCount;
    for (uint32_t i = 0; i < used; ++i)
        if (g_records[i].threadId.load(std::memory_order_acquire) == tid)
            return &g_records[i];
    return nullptr;
}

} // namespace

ErrorKind ReportError(ErrorKind kind, const char* format, ...)
{
    const uint32_t tid = Platform::CurrentThreadId();
    ThreadErrorRecord* rec = FindRecord(tid);
    if (!rec) {
        // Claim a slot without ever counting past the table's end.
        uint32_t index = g_claimed.load(std::memory_order_relaxed);
        do {
            if (index >= kRecordCount)
                return kind;
        } while (!g_claimed.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel));
        rec = &g_records[index];
        rec->threadId.store(tid, std::memory_order_release);
    }
    if (!format) {
        std::snprintf(rec->text, kTextSize, "%s", "no other information available");
        return kind;
    }
    int used = std::snprintf(rec->text, kTextSize, "%s -> ", kind ? kind : "(null)");
    if (used < 0)
        used = 0;
    if (static_cast<size_t>(used) < kTextSize - 1) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(rec->text + used, kTextSize - used, format, args);
        va_end(args);
    }
    return kind;
}

const char* GetThreadErrorText()
{
    ThreadErrorRecord* rec = FindRecord(Platform::CurrentThreadId());
    return rec ? rec->text : nullptr;
}

uint32_t GetThreadErrorRecordCount()
{
    uint32_t used = g_claimed.load(std::memory_order_acquire);
    return used > kRecordCount ? kRecordCount : used;
}

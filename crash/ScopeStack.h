#pragma once
// Per-thread scope stacks: the names of the scopes a thread is in, outermost first, printed by
// the crash report. Records come from a fixed pool of kMaxScopeThreads, live for the whole
// process and are linked newest first; creating one takes no lock and no allocation, so the
// crash report may ask for the faulting thread's record. Nothing in this program pushes a name.
#include <cstddef>
#include <cstdint>

struct ThreadScopeStack {
    static constexpr int32_t kMaxNames = 128;
    const char* names[kMaxNames];
    int32_t count;
    ThreadScopeStack* next;  // the record created before this one
    uint32_t threadId;
};

constexpr int32_t kMaxScopeThreads = 255;
constexpr size_t kScopeTextSize = 4096;

// The calling thread's record, created on first use; null once every record is taken.
ThreadScopeStack* GetThreadScopeStack();

// The newest record, or null.
ThreadScopeStack* GetScopeStackListHead();

// One thread's scopes joined by " :: " into dst (dstSize bytes, terminated when dstSize > 0);
// a name that would not fit with room to spare ends the text. Returns the characters written.
size_t FormatScopeStack(const ThreadScopeStack* stack, char* dst, size_t dstSize);

// The texts of stack and all older records, oldest first, one a line, into dst (at most
// kScopeTextSize bytes with the terminator). Returns the characters written.
size_t FormatAllScopeStacks(const ThreadScopeStack* stack, char* dst);

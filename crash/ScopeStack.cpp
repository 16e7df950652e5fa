/*
 * Holds a fixed pool of records and a parallel table that pairs each thread id with its record. A
 * thread first looks itself up in the table. If it is absent, it claims the next slot with an
 * atomic counter, pushes the record onto a lock-free list, and only then publishes its table
 * entry. Formatting writes one record's names, or the whole list, into the caller's buffers
 * without allocating.
 */
#include "crash/ScopeStack.h"

#include <atomic>
#include <cstring>

#include "platform/Thread.h"

namespace {

struct ScopeEntry {
    std::atomic<uint32_t> threadId{0};
    std::atomic<ThreadScopeStack*> record{nullptr};
};

ThreadScopeStack g_records[kMaxScopeThreads];
ScopeEntry g_entries[kMaxScopeThreads];
std::atomic<int32_t> g_entryCount{0};
std::atomic<ThreadScopeStack*> g_listHead{nullptr};

} // namespace

ThreadScopeStack* GetThreadScopeStack()
{
    const uint32_t self = Platform::CurrentThreadId();
    ThreadScopeStack* found = nullptr;
    for (int32_t i = 0; i < g_entryCount.load(std::memory_order_acquire) && i < kMaxScopeThreads; ++i) {
        // An entry is published record first, id last.
        if (g_entries[i].threadId.load(std::memory_order_acquire) == self)
            found = g_entries[i].record.load(std::memory_order_acquire);
    }
    if (found)
        return found;

    // A claim beyond the pool is undone. The scan above also caps i, because concurrent claims can
    // push the count past the pool for a moment.
    const int32_t index = g_entryCount.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kMaxScopeThreads) {
        g_entryCount.fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
    }
    ThreadScopeStack* record = &g_records[index];
    record->count = 0;
    record->threadId = self;
    // On failure, compare_exchange_weak reloads head, so the loop retries against the current
    // head.
    ThreadScopeStack* head = g_listHead.load(std::memory_order_acquire);
    do
        record->next = head;
    while (!g_listHead.compare_exchange_weak(head, record, std::memory_order_acq_rel, std::memory_order_acquire));
    g_entries[index].record.store(record, std::memory_order_release);
    g_entries[index].threadId.store(self, std::memory_order_release);
    return record;
}

ThreadScopeStack* GetScopeStackListHead() { return g_listHead.load(std::memory_order_acquire); }

size_t FormatScopeStack(const ThreadScopeStack* stack, char* dst, size_t dstSize)
{
    if (dstSize == 0)
        return 0;
    dst[0] = 0;
    if (!stack || stack->count <= 0)
        return 0;
    size_t used = 0;
    // A count above kMaxNames is cut to kMaxNames.
    const int32_t count = stack->count < ThreadScopeStack::kMaxNames ? stack->count : ThreadScopeStack::kMaxNames;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = stack->names[i] ? stack->names[i] : "";
        const size_t length = std::strlen(name);
        // Room for the separator and the terminator is kept besides the name.
        if (used + length + 5 > dstSize)
            break;
        if (i > 0) {
            std::memcpy(dst + used, " :: ", 4);
            used += 4;
        }
        std::memcpy(dst + used, name, length);
        used += length;
    }
    dst[used] = 0;
    return used;
}

size_t FormatAllScopeStacks(const ThreadScopeStack* stack, char* dst)
{
    // Oldest first: walk to the oldest record, then format forward. The list is at most
    // kMaxScopeThreads long, so a fixed table replaces the recursion.
    const ThreadScopeStack* chain[kMaxScopeThreads];
    int32_t n = 0;
    // Gathers the list from stack back to the oldest record, capped at the pool size.
    for (const ThreadScopeStack* s = stack; s && n < kMaxScopeThreads; s = s->next)
        chain[n++] = s;
    dst[0] = 0;
    size_t used = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        // A newline goes between records only, never before the first.
        if (i != n - 1 && used < kScopeTextSize - 1) {
            dst[used++] = '\n';
            dst[used] = 0;
        }
        // Once the buffer is full, the remaining size reaches 0, and FormatScopeStack then writes
        // nothing.
        used += FormatScopeStack(chain[i], dst + used, kScopeTextSize - used);
    }
    return used;
}

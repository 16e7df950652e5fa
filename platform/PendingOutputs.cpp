#include "platform/PendingOutputs.h"

#include <atomic>
#include <sched.h>

namespace Platform {

namespace {

enum EntryState : int { Free, Filling, Held, Discarding };

struct Entry {
    std::atomic<int> state{Free};
    int fd = -1;
    FilePlace place;
};

// Static storage: nothing to build or allocate, readable from a signal handler at any time.
Entry g_entries[kMaxPendingOutputs];
std::atomic<bool> g_discarding{false};
std::atomic<bool> g_discarded{false};

} // namespace

int AddPendingOutput(int fd, const FilePlace& place)
{
    for (int i = 0; i < kMaxPendingOutputs; ++i) {
        int expected = Free;
        if (!g_entries[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
            continue;
        g_entries[i].fd = fd;
        g_entries[i].place = place;
        g_entries[i].state.store(Held, std::memory_order_release);
        return i;
    }
    return -1;
}

void RemovePendingOutput(int entry)
{
    if (entry < 0 || entry >= kMaxPendingOutputs)
        return;
    int expected = Held;
    if (g_entries[entry].state.compare_exchange_strong(expected, Free, std::memory_order_acq_rel))
        return;
    // The discard has taken this file: its descriptor may be closed once the discard is over
    // (a signal's discard then ends the process; a crash's goes on to its report).
    while (!g_discarded.load(std::memory_order_acquire))
        ::sched_yield();
}

void DiscardPendingOutputs()
{
    if (g_discarding.exchange(true, std::memory_order_acq_rel))
        return;
    for (Entry& entry : g_entries) {
        int expected = Held;
        if (entry.state.compare_exchange_strong(expected, Discarding, std::memory_order_acq_rel))
            ClearOutputAtPlace(entry.fd, entry.place);
    }
    g_discarded.store(true, std::memory_order_release);
}

} // namespace Platform

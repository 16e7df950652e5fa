#include "platform/PendingOutputs.h"

#include <atomic>
#include <ctime>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

enum EntryState : int { Free, Filling, Held, Kept, Discarding };

struct Entry {
    std::atomic<int> state{Free};
    int fd = -1;
    FilePlace place;
    // A kept file as it was closed: a change since (its size, or the time of its last change,
    // which the system keeps only to its clock's tick) is another process writing it.
    struct timespec changed = {};
    off_t size = 0;
};

// Static storage: nothing to build or allocate, readable from a signal handler at any time.
Entry g_entries[kMaxPendingOutputs];
std::atomic<bool> g_discarding{false};
std::atomic<bool> g_discarded{false};

// The discard has taken a file: its descriptor may be closed once the discard is over (a
// signal's discard then ends the process; a crash's goes on to its report).
void WaitForTheDiscard()
{
    while (!g_discarded.load(std::memory_order_acquire))
        ::sched_yield();
}

bool UnchangedSince(const Entry& entry)
{
    struct stat st;
    return ::fstat(entry.fd, &st) == 0 && st.st_size == entry.size && st.st_ctim.tv_sec == entry.changed.tv_sec &&
           st.st_ctim.tv_nsec == entry.changed.tv_nsec;
}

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
    WaitForTheDiscard();
}

bool KeepPendingOutput(int entry)
{
    if (entry < 0 || entry >= kMaxPendingOutputs)
        return false;
    Entry& kept = g_entries[entry];
    struct stat st;
    if (::fstat(kept.fd, &st) != 0)
        return false;
    kept.changed = st.st_ctim;
    kept.size = st.st_size;
    int expected = Held;
    return kept.state.compare_exchange_strong(expected, Kept, std::memory_order_acq_rel);
}

void ReleaseKeptOutput(int entry)
{
    if (entry < 0 || entry >= kMaxPendingOutputs)
        return;
    Entry& kept = g_entries[entry];
    // Read while the entry is still ours: once free, another file may take it.
    const int fd = kept.fd;
    const int folder = kept.place.folder;
    int expected = Kept;
    if (!kept.state.compare_exchange_strong(expected, Free, std::memory_order_acq_rel)) {
        if (expected != Discarding)
            return;
        WaitForTheDiscard();
    }
    ::close(fd);
    if (folder >= 0)
        ::close(folder);
}

void DiscardPendingOutputs()
{
    if (g_discarding.exchange(true, std::memory_order_acq_rel))
        return;
    for (Entry& entry : g_entries) {
        int expected = Held;
        if (entry.state.compare_exchange_strong(expected, Discarding, std::memory_order_acq_rel)) {
            ClearOutputAtPlace(entry.fd, entry.place);
            continue;
        }
        expected = Kept;
        if (entry.state.compare_exchange_strong(expected, Discarding, std::memory_order_acq_rel) &&
            UnchangedSince(entry))
            ClearOutputAtPlace(entry.fd, entry.place);
    }
    g_discarded.store(true, std::memory_order_release);
}

} // namespace Platform

#pragma once
// A reader-writer lock that readers and the writer may take again while they hold it. The
// writer may also read, and a thread whose read locks are the only ones held may take the write
// lock without letting them go (the crash handler empties the mount table from inside a lookup).
// Waiting writers hold back threads that do not read yet; a thread that already reads may nest
// further reads, so a waiting writer never blocks a reader it is itself waiting for.
// Two threads that both read and both ask to write wait for each other for ever; nothing here
// does that.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class RecursiveRWLock {
public:
    // The section guarding the fields spins this long on Windows before sleeping; kept for its
    // meaning, the mutex here decides for itself.
    static constexpr uint32_t kSpinCount = 2000;

    RecursiveRWLock() = default;
    RecursiveRWLock(const RecursiveRWLock&) = delete;
    RecursiveRWLock& operator=(const RecursiveRWLock&) = delete;

    void LockWrite();
    void UnlockWrite();
    void LockRead();
    // Only a thread that holds a read lock calls it.
    void UnlockRead();

    // Threads inside LockWrite that do not hold the write lock yet; for diagnostics.
    int32_t GetWaitingWriters();

    class ReadGuard {
    public:
        explicit ReadGuard(RecursiveRWLock& lock) : m_lock(lock) { m_lock.LockRead(); }
        ~ReadGuard() { m_lock.UnlockRead(); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        RecursiveRWLock& m_lock;
    };

    class WriteGuard {
    public:
        explicit WriteGuard(RecursiveRWLock& lock) : m_lock(lock) { m_lock.LockWrite(); }
        ~WriteGuard() { m_lock.UnlockWrite(); }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;

    private:
        RecursiveRWLock& m_lock;
    };

private:
    bool OnlyReaderIs(uint32_t id) const;
    bool IsReader(uint32_t id) const;

    std::mutex m_section;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_readers;  // one entry per read lock held, in no order
    uint32_t m_uWriter = 0;
    int32_t m_iWaitingWriters = 0;
    int32_t m_iRecursion = 0;
};

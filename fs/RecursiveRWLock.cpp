/*
 * Keeps the lock's state behind one mutex, and every waiter sleeps on one condition variable that
 * each release able to let it in wakes. Readers are kept as thread ids, one entry per nested read,
 * and the writer as its id (0 for none) with a recursion count.
 */
#include "fs/RecursiveRWLock.h"

#include "platform/Thread.h"

bool RecursiveRWLock::OnlyReaderIs(uint32_t id) const
{
    for (uint32_t reader : m_readers)
        if (reader != id)
            return false;
    return true;
}

bool RecursiveRWLock::IsReader(uint32_t id) const
{
    for (uint32_t reader : m_readers)
        if (reader == id)
            return true;
    return false;
}

void RecursiveRWLock::LockWrite()
{
    std::unique_lock<std::mutex> guard(m_section);
    const uint32_t id = Platform::CurrentThreadId();
    ++m_iWaitingWriters;
    // The writer nesting again skips the wait; any other thread waits for no writer and no read
    // lock but its own.
    if (m_uWriter != id)
        m_changed.wait(guard, [&] { return m_uWriter == 0 && OnlyReaderIs(id); });
    ++m_iRecursion;
    --m_iWaitingWriters;
    m_uWriter = id;
}

void RecursiveRWLock::UnlockWrite()
{
    std::lock_guard<std::mutex> guard(m_section);
    if (--m_iRecursion == 0) {
        m_uWriter = 0;
        m_changed.notify_all();
    }
}

void RecursiveRWLock::LockRead()
{
    std::unique_lock<std::mutex> guard(m_section);
    const uint32_t id = Platform::CurrentThreadId();
    // A thread that is the writer or already reads gets in ahead of waiting writers; a new reader
    // waits for them.
    m_changed.wait(guard, [&] {
        return m_uWriter == id || (m_uWriter == 0 && m_iWaitingWriters <= 0) || IsReader(id);
    });
    m_readers.push_back(id);
}

void RecursiveRWLock::UnlockRead()
{
    std::lock_guard<std::mutex> guard(m_section);
    const uint32_t id = Platform::CurrentThreadId();
    for (size_t i = 0; i < m_readers.size(); ++i) {
        if (m_readers[i] == id) {
            // Removes one entry of this thread by moving the last entry into its place.
            m_readers[i] = m_readers.back();
            m_readers.pop_back();
            break;
        }
    }
    // A waiting writer may be a reader waiting to become the writer: it can go on as soon as
    // the other threads' read locks are gone, not only when the list is empty.
    if (m_readers.empty() || m_iWaitingWriters > 0)
        m_changed.notify_all();
}

int32_t RecursiveRWLock::GetWaitingWriters()
{
    std::lock_guard<std::mutex> guard(m_section);
    return m_iWaitingWriters;
}

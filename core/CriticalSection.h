#pragma once
// A recursive lock (the owner may enter again) and its scoped holder. The spin count that the
// owner chooses is kept for its meaning (how long a waiter spins before sleeping) but the POSIX
// mutex decides that for itself.
#include <cstdint>
#include <mutex>

class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0) : m_uSpinCount(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    uint32_t GetSpinCount() const { return m_uSpinCount; }
    std::recursive_mutex& Native() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
    uint32_t m_uSpinCount;
};

// Enters the section on construction (when non-null) and leaves it on destruction.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection* section) : m_pSection(section)
    {
        if (m_pSection)
            m_pSection->Lock();
    }
    ~CriticalSectionLock()
    {
        if (m_pSection)
            m_pSection->Unlock();
    }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection* m_pSection;
};

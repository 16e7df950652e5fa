#pragma once
// Test helper: while alive, stands in for the process allocator and refuses one request, the
// n-th Alloc or Realloc counted from 1 since it was installed, so that a test can walk every
// allocation an operation makes and fail each in turn. It counts the requests it saw and the
// blocks it handed out and took back, so that the test can tell whether the operation freed
// everything it took.
#include "core/Allocator.h"

#include <cstdint>

class FailingAllocator final : public VEK::IAllocator {
public:
    explicit FailingAllocator(uint64_t failAt) : m_failAt(failAt), m_inner(VEK::ReplaceProcessAllocatorForTest(this)) {}
    ~FailingAllocator() override { VEK::ReplaceProcessAllocatorForTest(m_inner); }
    void* Alloc(uint64_t size, uint64_t alignment) override
    {
        if (++m_requests == m_failAt)
            return nullptr;
        void* block = m_inner->Alloc(size, alignment);
        m_live += block ? 1 : 0;
        return block;
    }
    void Free(void* block) override
    {
        m_live -= block ? 1 : 0;
        m_inner->Free(block);
    }
    uint64_t GetSize(const void* block) override { return m_inner->GetSize(block); }
    void* Realloc(void* block, uint64_t size) override
    {
        if (++m_requests == m_failAt)
            return nullptr;
        void* moved = m_inner->Realloc(block, size);
        m_live += !block && moved ? 1 : 0;
        return moved;
    }
    void OnThreadStart() override {}
    void OnThreadExit() override {}

    // Requests seen so far, the refused one included.
    uint64_t Requests() const { return m_requests; }
    // Blocks handed out since installation minus blocks freed.
    int64_t Live() const { return m_live; }

private:
    uint64_t m_failAt;
    VEK::IAllocator* m_inner;
    uint64_t m_requests = 0;
    int64_t m_live = 0;
};

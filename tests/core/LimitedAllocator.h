#pragma once
// Test helper: while alive, stands in for the process allocator and refuses every block larger
// than its limit, so that a test can make an operation's allocation fail on purpose.
#include "core/Allocator.h"

#include <cstdint>

class LimitedAllocator final : public VEK::IAllocator {
public:
    explicit LimitedAllocator(uint64_t limit) : m_limit(limit), m_inner(VEK::ReplaceProcessAllocatorForTest(this)) {}
    ~LimitedAllocator() override { VEK::ReplaceProcessAllocatorForTest(m_inner); }
    void* Alloc(uint64_t size, uint64_t alignment) override
    {
        return size > m_limit ? nullptr : m_inner->Alloc(size, alignment);
    }
    void Free(void* block) override { m_inner->Free(block); }
    uint64_t GetSize(const void* block) override { return m_inner->GetSize(block); }
    void* Realloc(void* block, uint64_t size) override
    {
        return size > m_limit ? nullptr : m_inner->Realloc(block, size);
    }
    void OnThreadStart() override {}
    void OnThreadExit() override {}

private:
    uint64_t m_limit;
    VEK::IAllocator* m_inner;
};

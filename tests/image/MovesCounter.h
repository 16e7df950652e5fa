#pragma once
// Test helper: while alive, stands in for the process allocator and counts the blocks of 1 MiB
// or more that a Realloc gave, each a copy of the block it grew, so that a test can tell whether
// a large buffer grew in place.
#include "core/Allocator.h"

class MovesCounter final : public VEK::IAllocator {
public:
    MovesCounter() : m_inner(VEK::ReplaceProcessAllocatorForTest(this)) {}
    ~MovesCounter() override { VEK::ReplaceProcessAllocatorForTest(m_inner); }
    void* Alloc(uint64_t size, uint64_t alignment) override { return m_inner->Alloc(size, alignment); }
    void Free(void* block) override { m_inner->Free(block); }
    uint64_t GetSize(const void* block) override { return m_inner->GetSize(block); }
    void* Realloc(void* block, uint64_t size) override
    {
        void* moved = m_inner->Realloc(block, size);
        m_largeMoves += moved && size >= (uint64_t(1) << 20) ? 1 : 0;
        return moved;
    }
    void OnThreadStart() override {}
    void OnThreadExit() override {}

    int LargeMoves() const { return m_largeMoves; }

private:
    VEK::IAllocator* m_inner;
    int m_largeMoves = 0;
};

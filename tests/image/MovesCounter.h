#pragma once
// Test helper: while alive, stands in for the process allocator and counts the blocks of 1 MiB
// or more that a Realloc gave, each a copy of the block it grew, so that a test can tell whether
// a large buffer grew in place; and lists, in order, every block of 1 MiB or more it gave (the
// first 16), so that a test can tell which sizes a buffer went through.
#include "core/Allocator.h"

#include <vector>

class MovesCounter final : public VEK::IAllocator {
public:
    struct LargeBlock {
        bool grown;  // given by a Realloc
        uint64_t size;
    };

    MovesCounter() : m_inner(VEK::ReplaceProcessAllocatorForTest(this)) {}
    ~MovesCounter() override { VEK::ReplaceProcessAllocatorForTest(m_inner); }
    void* Alloc(uint64_t size, uint64_t alignment) override { return Note(m_inner->Alloc(size, alignment), false, size); }
    void Free(void* block) override { m_inner->Free(block); }
    uint64_t GetSize(const void* block) override { return m_inner->GetSize(block); }
    void* Realloc(void* block, uint64_t size) override
    {
        void* moved = Note(m_inner->Realloc(block, size), true, size);
        m_largeMoves += moved && size >= kLarge ? 1 : 0;
        return moved;
    }
    void OnThreadStart() override {}
    void OnThreadExit() override {}

    int LargeMoves() const { return m_largeMoves; }
    std::vector<LargeBlock> LargeBlocks() const { return {m_blocks, m_blocks + m_count}; }

private:
    static constexpr uint64_t kLarge = uint64_t(1) << 20;

    // Kept in place: the list must not allocate while the allocator is being asked.
    void* Note(void* given, bool grown, uint64_t size)
    {
        if (given && size >= kLarge && m_count < kListed)
            m_blocks[m_count++] = {grown, size};
        return given;
    }

    static constexpr int kListed = 16;
    VEK::IAllocator* m_inner;
    int m_largeMoves = 0;
    LargeBlock m_blocks[kListed] = {};
    int m_count = 0;
};

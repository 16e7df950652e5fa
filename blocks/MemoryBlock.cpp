/*
 * Keeps a growable block in memory: one buffer from the process allocator, whose capacity may
 * exceed the size, guarded by one lock that reads, writes and resizes take. SetSize is the only
 * place the buffer is reallocated. Assign, Read and Write work within the current size.
 */
#include "blocks/MemoryBlock.h"

#include "core/Allocator.h"

#include <cstring>

namespace VEK {

CMemoryBlock::~CMemoryBlock()
{
    DefaultFree(m_pData);
}

ErrorKind CMemoryBlock::Assign(const void* data, uint64_t count)
{
    CriticalSectionLock hold(&m_lock);
    // Dropping to size 0 first makes the next SetSize zero every byte of the new size, so no old
    // content survives. With count 0, data is never touched.
    if (ErrorKind e = SetSize(0))
        return e;
    if (ErrorKind e = SetSize(count))
        return e;
    if (count)
        std::memcpy(m_pData, data, count);
    return nullptr;
}

ErrorKind CMemoryBlock::Read(uint64_t offset, void* destination, uint64_t count)
{
    CriticalSectionLock hold(&m_lock);
    if (!RangeFits(offset, count, m_uSize))
        return BoundaryError();
    if (count)
        std::memcpy(destination, m_pData + offset, count);
    return nullptr;
}

ErrorKind CMemoryBlock::Write(uint64_t offset, const void* source, uint64_t count)
{
    CriticalSectionLock hold(&m_lock);
    if (!RangeFits(offset, count, m_uSize))
        return BoundaryError();
    // memmove keeps a write correct even when its source overlaps the block's own bytes.
    if (count)
        std::memmove(m_pData + offset, source, count);
    return nullptr;
}

uint64_t CMemoryBlock::GetSize()
{
    CriticalSectionLock hold(&m_lock);
    return m_uSize;
}

ErrorKind CMemoryBlock::SetSize(uint64_t size)
{
    CriticalSectionLock hold(&m_lock);
    if (size > m_uCapacity) {
        // Grow geometrically so that a writer extending the block step by step stays linear.
        uint64_t capacity = m_uCapacity + m_uCapacity / 2;
        if (capacity < size)
            capacity = size;
        // A 64-bit capacity may not fit a narrower size_t, and the allocator takes size_t.
        if (capacity != static_cast<size_t>(capacity))
            return ReportError(Errors::BlockError, "cannot hold %llu bytes in memory",
                               static_cast<unsigned long long>(size));
        // Our own bytes come from the process allocator, like every buffer of the program; a
        // failed resize leaves the old bytes in place.
        EnsureDefaultAllocator();
        IAllocator* allocator = GetProcessAllocator();
        auto resize = [&](uint64_t bytes) {
            return m_pData ? allocator->Realloc(m_pData, bytes) : allocator->Alloc(bytes, 16);
        };
        void* grown = resize(capacity);
        // When the generous capacity cannot be had, the exact size is tried once more before
        // failing.
        if (!grown && capacity != size) {
            capacity = size;
            grown = resize(capacity);
        }
        if (!grown)
            return ReportError(Errors::BlockError, "cannot hold %llu bytes in memory",
                               static_cast<unsigned long long>(size));
        m_pData = static_cast<uint8_t*>(grown);
        m_uCapacity = capacity;
    }
    // Shrinking keeps the capacity and leaves old bytes past the size. Growing therefore clears
    // from the old size, not from the old capacity.
    if (size > m_uSize)
        std::memset(m_pData + m_uSize, 0, static_cast<size_t>(size - m_uSize));
    m_uSize = size;
    return nullptr;
}

ErrorKind CMemoryBlock::Flush(bool)
{
    return nullptr;
}

} // namespace VEK

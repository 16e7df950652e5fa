#include "image/ByteBuffer.h"

#include "core/Allocator.h"

#include <cstring>

ByteBuffer::~ByteBuffer()
{
    DefaultFree(m_bytes);
}

void ByteBuffer::Clear()
{
    DefaultFree(m_bytes);
    m_bytes = nullptr;
    m_size = 0;
    m_room = 0;
}

bool ByteBuffer::Grow(uint64_t room)
{
    void* grown = m_bytes ? VEK::GetProcessAllocator()->Realloc(m_bytes, room) : DefaultAlloc(room, 16);
    if (!grown)
        return false;
    m_bytes = static_cast<uint8_t*>(grown);
    m_room = room;
    return true;
}

bool ByteBuffer::Reserve(uint64_t total)
{
    return total <= m_room || Grow(total);
}

uint8_t* ByteBuffer::Extend(uint64_t count)
{
    if (count > UINT64_MAX - m_size)
        return nullptr;
    const uint64_t total = m_size + count;
    if (total > m_room || !m_bytes) {
        // Growth past the room doubles it, so that a run of small appends copies the bytes only
        // a few times; when the double cannot be had, the exact size may still be.
        const uint64_t exact = total ? total : 1;
        const uint64_t doubled = m_room <= UINT64_MAX / 2 ? 2 * m_room : exact;
        if (!Grow(doubled > exact ? doubled : exact) && (doubled <= exact || !Grow(exact)))
            return nullptr;
    }
    uint8_t* start = m_bytes + m_size;
    m_size = total;
    return start;
}

bool ByteBuffer::Append(const uint8_t* from, uint64_t count)
{
    uint8_t* to = Extend(count);
    if (to && count)
        std::memcpy(to, from, count);
    return to != nullptr;
}

bool ByteBuffer::AppendFilled(uint64_t count, uint8_t value)
{
    uint8_t* to = Extend(count);
    if (to && count)
        std::memset(to, value, count);
    return to != nullptr;
}

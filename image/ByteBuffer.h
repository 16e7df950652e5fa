#pragma once
// A growable run of bytes that answers memory it cannot have instead of throwing: the copies
// the decoder-input checks make of a file (its mends) and their tables. The checks run on every
// source before the decoder, which answers "Out Of Memory" for memory it cannot have; a throwing
// allocation beside it would end the process instead. The block comes from the process-wide
// allocator. A growing call that cannot have its room answers null (or false) and leaves the
// bytes as they were.
#include "image/NonCopyable.h"

#include <cstdint>

class ByteBuffer : NonCopyable {
public:
    ByteBuffer() = default;
    ~ByteBuffer();

    uint8_t* Data() { return m_bytes; }
    const uint8_t* Data() const { return m_bytes; }
    uint64_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // No bytes, and the block given back.
    void Clear();

    // Room for `total` bytes in all, so that growing up to them cannot fail.
    [[nodiscard]] bool Reserve(uint64_t total);
    // `count` more bytes at the end, for the caller to set: where they start.
    [[nodiscard]] uint8_t* Extend(uint64_t count);
    // `count` bytes from `from`, which must lie outside this buffer, at the end.
    [[nodiscard]] bool Append(const uint8_t* from, uint64_t count);
    // `count` bytes of `value` at the end.
    [[nodiscard]] bool AppendFilled(uint64_t count, uint8_t value);

private:
    // A block of `room` bytes in place of the one held, the bytes kept.
    bool Grow(uint64_t room);

    uint8_t* m_bytes = nullptr;
    uint64_t m_size = 0;
    uint64_t m_room = 0;
};

#pragma once
// Inside image/: the per-format checks behind PrepareDecoderInput, and the cursor they read
// with. The cursor reads the way the image decoder reads a file in memory: a byte past the end
// reads as 0, a forward skip may carry the position past the end, a negative skip goes to the
// end. So a check can take the decoder's own steps and see where the decoder's reading of the
// file would run out.
#include "image/DecoderInput.h"

#include <cstdint>

class DecoderCursor {
public:
    DecoderCursor(const uint8_t* bytes, uint64_t size) : m_bytes(bytes), m_size(size) {}

    uint8_t Get8() { return m_pos < m_size ? m_bytes[m_pos++] : 0; }
    uint32_t Get16Le() { const uint32_t lo = Get8(); return lo | uint32_t(Get8()) << 8; }
    uint32_t Get32Le() { const uint32_t lo = Get16Le(); return lo | Get16Le() << 16; }
    uint32_t Get16Be() { const uint32_t hi = Get8(); return hi << 8 | Get8(); }
    uint32_t Get32Be() { const uint32_t hi = Get16Be(); return hi << 16 | Get16Be(); }
    void Skip(int64_t n)
    {
        if (n < 0)
            m_pos = m_size;
        else
            m_pos += uint64_t(n);  // a forward skip is not held at the end
    }
    bool AtEnd() const { return m_pos >= m_size; }
    uint64_t Position() const { return m_pos; }
    // Whether n more bytes lie inside the file from the position.
    bool Holds(uint64_t n) const { return m_pos <= m_size && n <= m_size - m_pos; }

private:
    const uint8_t* m_bytes;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

namespace DecoderInput {

constexpr uint64_t kMaxSide = 1u << 24;  // the decoder refuses larger sides

using Answer = DecoderInputAnswer;

// The checks that take memory answer as PrepareDecoderInput does, the mending ones filling
// *mended (empty when they are called); those that take none answer false when the file must be
// refused.
Answer CheckBmp(const uint8_t* bytes, uint64_t size, ByteBuffer* mended);
bool CheckTga(const uint8_t* bytes, uint64_t size);
Answer MendPnm(const uint8_t* bytes, uint64_t size, ByteBuffer* mended);
Answer MendPsd(const uint8_t* bytes, uint64_t size, ByteBuffer* mended);
bool CheckPic(const uint8_t* bytes, uint64_t size);
Answer CheckJpeg(const uint8_t* bytes, uint64_t size);
bool CheckGif(const uint8_t* bytes, uint64_t size);
Answer MendPng(const uint8_t* bytes, uint64_t size, ByteBuffer* mended);

} // namespace DecoderInput

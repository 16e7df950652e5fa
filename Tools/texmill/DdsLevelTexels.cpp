/*
 * Turns one level into the surface that the block encoder reads, in up to two steps. First the
 * texels are zero-filled, gathered or converted into a tight buffer of the encoder's format. Then
 * they are padded to multiples of 4 into a second buffer. Each step is skipped when the level
 * already has that layout, so the surface may point at the caller's pixels, the conversion buffer
 * or the padded buffer. Both buffers are created on first need at level 0's size and reused, which
 * is why a surface lasts only until the next Prepare.
 */
#include "Tools/texmill/DdsLevelTexels.h"

#include "convert/BlockPadding.h"
#include "convert/ConvertUncompressed.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kBlockSide = 4;

// The padding rule on texels of any size, for the 8-byte layout that PadToBlockSize does not
// take.
void PadTexels(int32_t w, int32_t h, int32_t texelSize, const uint8_t* src, uint8_t* dst)
{
    // For example, w = 5 and h = 3 give pw = 8 and ph = 4. Columns 5 to 7 copy texel 4 of each
    // row, and row 3 copies row 2.
    const uint64_t pw = PaddedSide(uint32_t(w), kBlockSide);
    const uint64_t ph = PaddedSide(uint32_t(h), kBlockSide);
    const uint64_t srcPitch = uint64_t(w) * texelSize;
    const uint64_t dstPitch = pw * texelSize;
    for (uint64_t y = 0; y < uint64_t(h); ++y) {
        uint8_t* row = dst + y * dstPitch;
        std::memcpy(row, src + y * srcPitch, srcPitch);
        for (uint64_t x = uint64_t(w); x < pw; ++x)
            std::memcpy(row + x * texelSize, row + (uint64_t(w) - 1) * texelSize, size_t(texelSize));
    }
    // The last real row, already widened, is copied whole into every padding row, so h must be at
    // least 1.
    const uint8_t* last = dst + (uint64_t(h) - 1) * dstPitch;
    for (uint64_t y = uint64_t(h); y < ph; ++y)
        std::memcpy(dst + y * dstPitch, last, dstPitch);
}

} // namespace

DdsLevelTexels::DdsLevelTexels(int32_t width0, int32_t height0, PixelFormat encoderFormat)
    : m_width0(width0),
      m_height0(height0),
      m_encoderFormat(encoderFormat),
      m_texelSize(GetPixelFormatDesc(encoderFormat).bitsPerPixel / 8)
{
}

uint8_t* DdsLevelTexels::ConversionBuffer()
{
    // A failed allocation leaves the pointer null, so the next call tries again.
    if (!m_conversion)
        m_conversion.reset(new (std::nothrow) uint8_t[uint64_t(m_width0) * uint64_t(m_height0) * m_texelSize]);
    return m_conversion.get();
}

uint8_t* DdsLevelTexels::PaddedBuffer()
{
    if (!m_padded) {
        const uint64_t texels = PaddedSide(uint32_t(m_width0), kBlockSide) * PaddedSide(uint32_t(m_height0), kBlockSide);
        m_padded.reset(new (std::nothrow) uint8_t[texels * m_texelSize]);
    }
    return m_padded.get();
}

bool DdsLevelTexels::Prepare(int32_t w, int32_t h, PixelFormat format, const uint8_t* data, int32_t rowPitch,
                             rgba_surface* surface)
{
    const int32_t tightPitch = w * m_texelSize;
    const uint8_t* rows = data;
    int32_t pitch = rowPitch;

    // Padding reads the rows back to back and as whole words; a level in the encoder's format
    // that is neither is gathered first.
    const bool gather = data && format == m_encoderFormat &&
                        (rowPitch != tightPitch || reinterpret_cast<uintptr_t>(data) % 4 != 0);
    // The conversion buffer is filled in one of three ways. No data gives zero texels. A level
    // already in the encoder's format, but with a wider pitch or an unaligned start, is copied row
    // by row. Any other format goes through ConvertUncompressed at the tight pitch.
    if (!data || format != m_encoderFormat || gather) {
        uint8_t* conversion = ConversionBuffer();
        if (!conversion)
            return false;
        if (!data) {
            std::memset(conversion, 0, uint64_t(tightPitch) * uint64_t(h));
        } else if (gather) {
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(conversion + uint64_t(y) * tightPitch, data + int64_t(y) * rowPitch, size_t(tightPitch));
        } else {
            ConvertUncompressed(w, h, GetPixelFormatDesc(m_encoderFormat), tightPitch, conversion,
                                GetPixelFormatDesc(format), rowPitch, data);
        }
        rows = conversion;
        pitch = tightPitch;
    }

    const int32_t pw = int32_t(PaddedSide(uint32_t(w), kBlockSide));
    const int32_t ph = int32_t(PaddedSide(uint32_t(h), kBlockSide));
    // Sides that are already multiples of 4 skip padding. A tight, word-aligned 8 x 8 level of
    // 4-byte texels therefore reaches the encoder in the caller's own memory.
    if (pw != w || ph != h) {
        uint8_t* padded = PaddedBuffer();
        if (!padded)
            return false;
        // PadToBlockSize works on 32-bit words, so the 8-byte half-float texels go through
        // PadTexels instead.
        if (m_texelSize == 4) {
            // Cannot fail: the block side is not 0.
            (void)PadToBlockSize(uint32_t(w), uint32_t(h), kBlockSide, reinterpret_cast<const uint32_t*>(rows),
                                 reinterpret_cast<uint32_t*>(padded));
        } else {
            PadTexels(w, h, m_texelSize, rows, padded);
        }
        rows = padded;
        pitch = pw * m_texelSize;
    }
    *surface = rgba_surface{const_cast<uint8_t*>(rows), pw, ph, pitch};
    return true;
}

#pragma once
// Brings one level of the working image into the layout the block encoder reads: texels of
// the encoder's format (fmt_unorm8_c4, 4 bytes, or fmt_float16_c4, 8 bytes), sides padded to
// whole 4 x 4 blocks by repeating the last texel of each row and the last row. A level already
// in that layout is handed over in place. The conversion and padded buffers are sized for
// level 0 on first use and serve every later (smaller) level; they go with the object.
// A level without texels (no data, or an image of no width or height) reads as zero texels,
// so the encoder still gets the whole blocks that the level's place in the file needs.
#include "image/PixelFormat.h"
#include "texcomp/TextureCompressor.h"

#include <cstdint>
#include <memory>

class DdsLevelTexels {
public:
    // width0 and height0: level 0's sides, at least 1 each. encoderFormat: fmt_unorm8_c4 or
    // fmt_float16_c4.
    DdsLevelTexels(int32_t width0, int32_t height0, PixelFormat encoderFormat);

    // Bytes of one encoder texel.
    int32_t TexelSize() const { return m_texelSize; }

    // Fills *surface with what to encode for a level of w x h texels (at most level 0's sides)
    // of format `format` at data, rowPitch bytes apart; data may be null. The surface's sides
    // are w and h rounded up to multiples of 4; it stays valid until the next call. False when
    // a buffer cannot be allocated.
    bool Prepare(int32_t w, int32_t h, PixelFormat format, const uint8_t* data, int32_t rowPitch,
                 rgba_surface* surface);

private:
    // Null when the memory cannot be had.
    uint8_t* ConversionBuffer();
    uint8_t* PaddedBuffer();

    int32_t m_width0;
    int32_t m_height0;
    PixelFormat m_encoderFormat;
    int32_t m_texelSize;
    std::unique_ptr<uint8_t[]> m_conversion;
    std::unique_ptr<uint8_t[]> m_padded;
};

#pragma once
// Where a texel lives on one side of a conversion. On an uncompressed side the pitch is the
// bytes of one texel row. On a block-compressed side (4x4 blocks) the pitch counts a texel row
// at the format's bits per pixel, a quarter of a row of blocks: block row r starts 4 x r x pitch
// bytes in and the block holding texel column x starts (x / 4) x bytes-per-block into its row.
// Offsets are 64-bit, so a large level never wraps.
#include "image/PixelFormat.h"

#include <cstdint>

// Byte offset of the texel (row, column) for an uncompressed side, or of the block holding it
// for a block-compressed one. Negative pitches (bottom-up images) are allowed.
inline int64_t TexelOffset(const PixelFormatDesc& desc, int32_t pitch, int64_t row, int64_t column)
{
    if (desc.blockSize == 4)
        return (row / 4) * 4 * int64_t(pitch) + (column / 4) * int64_t(GetBytesPerBlock(desc));
    return row * int64_t(pitch) + column * (int64_t(desc.bitsPerPixel) / 8);
}

// A plain format whose texels are whole bytes, so a texel can be read or written on its own.
inline bool IsByteAddressable(const PixelFormatDesc& desc)
{
    return desc.blockSize == 1 && desc.bitsPerPixel > 0 && desc.bitsPerPixel % 8 == 0;
}

/*
 * Pads an image of 4-byte texels out to block multiples. Each source row is copied into a
 * destination row paddedWidth wide, and its last texel is repeated to the right; the padded last
 * row is then copied into the extra rows. A zero blockDim is refused before PaddedSide, whose
 * remainder would divide by zero.
 */
#include "convert/BlockPadding.h"

#include <algorithm>
#include <cstring>

uint64_t PaddedSide(uint32_t side, uint32_t blockDim)
{
    // By remainder, so block sides that are not powers of two work too; 64-bit so that sides
    // near 2^32 do not wrap.
    const uint64_t rounded = uint64_t(side) + blockDim - 1;
    // Side 5 with blockDim 4 gives rounded 8 and result 8; side 8 gives rounded 11 and result 11 -
    // 3 = 8.
    return rounded - rounded % blockDim;
}

ErrorKind PadToBlockSize(uint32_t width, uint32_t height, uint32_t blockDim, const uint32_t* const& src,
                         uint32_t* const& dst)
{
    if (blockDim == 0)
        return ReportError(Errors::InvalidFormat, "block size 0 for padding a %u x %u image", width, height);
    if (width == 0 || height == 0)
        return nullptr;
    const uint64_t paddedWidth = PaddedSide(width, blockDim);
    const uint64_t paddedHeight = PaddedSide(height, blockDim);

    for (uint64_t y = 0; y < height; ++y) {
        uint32_t* row = dst + y * paddedWidth;
        std::memcpy(row, src + y * width, size_t(width) * 4);
        std::fill(row + width, row + paddedWidth, row[width - 1]);
    }
    // Taken from dst after padding, so the copied rows carry the right-hand fill too.
    const uint32_t* last = dst + (uint64_t(height) - 1) * paddedWidth;
    for (uint64_t y = height; y < paddedHeight; ++y)
        std::memcpy(dst + y * paddedWidth, last, size_t(paddedWidth) * 4);
    return nullptr;
}

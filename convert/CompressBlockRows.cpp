/*
 * Encodes a run of texel rows into 4x4 compressed blocks on the calling thread. CompressBlockRows
 * walks each block row left to right. For each block, ReadPaddedBlock fills one 64-byte RGBA
 * buffer, either by a plain copy or through ConvertUncompressed. squish::Compress then writes that
 * buffer to the block at the destination offset that TexelOffset gives. CompressBlockRows checks
 * CanCompressBlockRows again itself, so a refused format pair writes nothing.
 */
#include "convert/CompressBlockRows.h"

#include "convert/ConvertUncompressed.h"
#include "convert/SquishMode.h"
#include "convert/TexelAddress.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

namespace {

// Reads the columns x rows texels at src into the 4x4 RGBA buffer, then fills the rest of the
// block from the last texel column and row that exist.
void ReadPaddedBlock(int32_t columns, int32_t rows, PixelFormat srcFormat, int32_t srcPitch, const uint8_t* src,
                     uint8_t* texels)
{
    // RGBA8 already is the encoder's layout, and converting it to itself changes no byte.
    if (srcFormat == fmt_unorm8_c4) {
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(texels + 16 * r, src + int64_t(r) * srcPitch, size_t(columns) * 4);
    } else {
        ConvertUncompressed(columns, rows, GetPixelFormatDesc(fmt_unorm8_c4), 16, texels,
                            GetPixelFormatDesc(srcFormat), srcPitch, src);
    }
    // Padding repeats texels already read, so with columns = 1 every texel of a row copies column
    // 0. columns and rows must be at least 1, which the caller's min of 4 and a positive remainder
    // ensures.
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = columns; c < 4; ++c)
            std::memcpy(texels + 16 * r + 4 * c, texels + 16 * r + 4 * (columns - 1), 4);
    for (int32_t r = rows; r < 4; ++r)
        std::memcpy(texels + 16 * r, texels + 16 * (rows - 1), 16);
}

} // namespace

bool CanCompressBlockRows(PixelFormat srcFormat, PixelFormat dstFormat, int32_t flags)
{
    if (!IsValidPixelFormat(srcFormat) || !IsValidPixelFormat(dstFormat))
        return false;
    const PixelFormatDesc& dstDesc = GetPixelFormatDesc(dstFormat);
    // The destination block must be at least as large as what libsquish writes for the mode, so
    // Compress never writes past a block.
    return IsByteAddressable(GetPixelFormatDesc(srcFormat)) && dstDesc.blockSize == 4 &&
           GetBytesPerBlock(dstDesc) >= SquishEncodedBlockBytes(SquishModeOf(dstFormat) | flags);
}

void CompressBlockRows(int32_t width, int32_t rows, PixelFormat srcFormat, int32_t srcPitch, const uint8_t* src,
                       PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst, int32_t flags)
{
    if (width <= 0 || rows <= 0 || !src || !dst || !CanCompressBlockRows(srcFormat, dstFormat, flags))
        return;
    const PixelFormatDesc& srcDesc = GetPixelFormatDesc(srcFormat);
    const PixelFormatDesc& dstDesc = GetPixelFormatDesc(dstFormat);
    const int32_t mode = SquishModeOf(dstFormat) | flags;

    // One buffer serves every block: ReadPaddedBlock overwrites all 64 bytes on each call, copied
    // rows first and then the padding.
    alignas(16) uint8_t texels[64] = {};
    for (int64_t row = 0; row < rows; row += 4) {
        // For rows = 6 the second block row gets blockRows = 2. row and x are 64-bit, so stepping
        // by 4 cannot overflow near the int32 limit.
        const int32_t blockRows = int32_t(std::min<int64_t>(4, rows - row));
        for (int64_t x = 0; x < width; x += 4) {
            const int32_t columns = int32_t(std::min<int64_t>(4, width - x));
            ReadPaddedBlock(columns, blockRows, srcFormat, srcPitch, src + TexelOffset(srcDesc, srcPitch, row, x),
                            texels);
            squish::Compress(texels, dst + TexelOffset(dstDesc, dstPitch, row, x), mode);
        }
    }
}

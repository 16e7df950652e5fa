/*
 * Decodes 4x4 blocks with libsquish into a 64-byte RGBA buffer. Each buffer goes to ConvertPixels
 * as a 4x4 image of pitch 16, placed at the destination offset that TexelOffset gives for the
 * block. The decode mode is SquishDecodeMode applied to the source format's mode ORed with flags.
 */
#include "convert/ConvertFromBlockCompressed.h"

#include "convert/ConvertPixels.h"
#include "convert/SquishMode.h"
#include "convert/TexelAddress.h"

#include <squish.h>

#include <algorithm>

bool CanConvertFromBlockCompressed(PixelFormat srcFormat, int32_t flags)
{
    if (!IsValidPixelFormat(srcFormat))
        return false;
    const PixelFormatDesc& desc = GetPixelFormatDesc(srcFormat);
    // Refuses a format whose blocks are smaller than what the decoder reads, so Decompress never
    // reads past a block.
    return desc.blockSize == 4 && GetBytesPerBlock(desc) >= SquishDecodedBlockBytes(SquishModeOf(srcFormat) | flags);
}

void ConvertFromBlockCompressed(int32_t width, int32_t height, PixelFormat srcFormat, int32_t srcPitch,
                                const uint8_t* src, PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst,
                                int32_t flags)
{
    if (width <= 0 || height <= 0 || !src || !dst || !CanConvertFromBlockCompressed(srcFormat, flags))
        return;
    const PixelFormatDesc& srcDesc = GetPixelFormatDesc(srcFormat);
    const PixelFormatDesc& dstDesc = GetPixelFormatDesc(dstFormat);
    const int32_t mode = SquishDecodeMode(SquishModeOf(srcFormat) | flags);
    // A block destination has room for whole blocks; a texel destination ends at the image edge.
    const bool wholeBlocks = dstDesc.blockSize == 4;

    alignas(16) uint8_t texels[64];
    for (int64_t row = 0; row < height; row += 4) {
        // With height = 6 and a texel destination, the second block row converts 2 rows. A block
        // destination always takes 4, so ConvertPixels receives whole blocks.
        const int32_t rows = wholeBlocks ? 4 : int32_t(std::min<int64_t>(4, height - row));
        for (int64_t x = 0; x < width; x += 4) {
            const int32_t columns = wholeBlocks ? 4 : int32_t(std::min<int64_t>(4, width - x));
            squish::Decompress(texels, src + TexelOffset(srcDesc, srcPitch, row, x), mode);
            // fmt_unorm8_c4 is a texel format here, so ConvertPixels chooses its path by the
            // destination alone.
            ConvertPixels(columns, rows, fmt_unorm8_c4, 16, texels, dstFormat, dstPitch,
                          dst + TexelOffset(dstDesc, dstPitch, row, x), 0);
        }
    }
}

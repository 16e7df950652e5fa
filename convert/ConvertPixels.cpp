/*
 * Picks one of three converters by block size. A 4x4-block source goes to the decoder; otherwise a
 * 4x4-block destination goes to the banded encoder. Everything else goes to ConvertUncompressed,
 * whose arguments put the destination first.
 */
#include "convert/ConvertPixels.h"

#include "convert/BandedEncode.h"
#include "convert/ConvertFromBlockCompressed.h"
#include "convert/ConvertUncompressed.h"

void ConvertPixels(int32_t width, int32_t height, PixelFormat srcFormat, int32_t srcPitch, const uint8_t* src,
                   PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst, int32_t /*flags*/)
{
    if (width <= 0 || height <= 0 || !src || !dst)
        return;
    const PixelFormatDesc& srcDesc = GetPixelFormatDesc(srcFormat);
    const PixelFormatDesc& dstDesc = GetPixelFormatDesc(dstFormat);
    // When both sides are block formats, the decode path runs, and it converts each decoded block
    // into the destination.
    if (srcDesc.blockSize == 4)
        ConvertFromBlockCompressed(width, height, srcFormat, srcPitch, src, dstFormat, dstPitch, dst, 0);
    else if (dstDesc.blockSize == 4)
        ConvertToBlockCompressed(width, height, srcFormat, srcPitch, src, dstFormat, dstPitch, dst, 0);
    else
        ConvertUncompressed(width, height, dstDesc, dstPitch, dst, srcDesc, srcPitch, src);
}

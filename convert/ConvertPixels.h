#pragma once
// Conversion of a rectangle of pixels between any two formats. A BC1, BC2 or BC3 source is
// decoded block by block (convert/ConvertFromBlockCompressed.h); otherwise a BC1, BC2 or BC3
// destination is encoded in bands (convert/BandedEncode.h); two plain formats go through
// ConvertUncompressed. Other block formats take the BC1 path. On a block-compressed side the
// pitch counts a texel row at the format's bits per pixel, a quarter of a row of blocks.
// The source comes first, then the destination. flags has no effect.
#include "image/PixelFormat.h"

#include <cstdint>

void ConvertPixels(int32_t width, int32_t height, PixelFormat srcFormat, int32_t srcPitch, const uint8_t* src,
                   PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst, int32_t flags);

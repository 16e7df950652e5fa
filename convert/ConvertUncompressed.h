#pragma once
// Conversion of a rectangle of pixels between two uncompressed formats, channel by channel:
// each destination channel takes the first source channel of the same meaning, or a constant
// (1.0 for alpha, 0.0 otherwise) when the source has none. Destination bits that no channel
// covers, and the bytes between rows of a padded destination, keep their content.
// The destination comes first, then the source; each as description, row pitch, pointer.
#include "convert/ConversionRule.h"
#include "image/PixelFormat.h"

#include <cstdint>

void ConvertUncompressed(int32_t width, int32_t height, const PixelFormatDesc& dstDesc, int32_t dstPitch,
                         uint8_t* dst, const PixelFormatDesc& srcDesc, int32_t srcPitch, const uint8_t* src);

// The rules ConvertUncompressed runs, one per destination channel; returns their count. A
// missing source channel reads its value from its entry of constants, which must outlive the
// rules.
int32_t BuildUncompressedConversionRules(const PixelFormatDesc& dstDesc, int32_t dstPitch, uint8_t* dst,
                                         const PixelFormatDesc& srcDesc, int32_t srcPitch, const uint8_t* src,
                                         TPitchedConversionRule (&rules)[4], float (&constants)[4]);

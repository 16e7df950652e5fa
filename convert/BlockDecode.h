#pragma once
// Decoding of one block-compressed level (BC1, BC2, BC3, BC7) into 8-bit RGBA texels, 4 bytes
// per texel in the order R, G, B, A. The source is rows of blocks, one every srcPitch bytes,
// blocks back to back inside a row; the level must hold ceil(width / 4) x ceil(height / 4)
// blocks. Every texel of the width x height level is written, those of partial blocks at the
// right and bottom edges included; nothing outside it is. A BC7 block that is invalid decodes
// as transparent black. Format 70 is BC7, 66 BC2 (DXT3), 67 BC3 (DXT5); every other
// block-compressed format is read as BC1 (DXT1). A format without 4x4 blocks of at least the
// decoder's block size writes nothing.
#include "image/PixelFormat.h"

#include <cstdint>

void DecodeBlockImage(int32_t width, int32_t height, PixelFormat format, int32_t srcPitch, const uint8_t* src,
                      int32_t dstPitch, uint8_t* dst);

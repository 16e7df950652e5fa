#pragma once
// Block encoding of a run of texel rows on the calling thread: each 4x4 block is read into
// 8-bit RGBA texels (converted from the source format when it is not already that layout) and
// encoded with squish::Compress in the destination's libsquish mode ORed with flags. A block
// that reaches past the right or bottom edge repeats the last column and row of the image, so
// only the width x rows texels are ever read. The destination uses the quarter-row pitch of
// convert/TexelAddress.h.
#include "image/PixelFormat.h"

#include <cstdint>

// True when src and dst formats can take this path with flags: a plain source of whole-byte
// texels, and a 4x4 block destination whose blocks hold what libsquish writes.
bool CanCompressBlockRows(PixelFormat srcFormat, PixelFormat dstFormat, int32_t flags);

// Encodes ceil(rows / 4) block rows of ceil(width / 4) blocks. Does nothing for an empty size,
// a null buffer, or formats that CanCompressBlockRows refuses.
void CompressBlockRows(int32_t width, int32_t rows, PixelFormat srcFormat, int32_t srcPitch, const uint8_t* src,
                       PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst, int32_t flags);

#pragma once
// Decoding of BC1, BC2 or BC3 blocks with libsquish, each decoded 4x4 block converted into the
// destination format through ConvertPixels. The source is ceil(width / 4) x ceil(height / 4)
// blocks at the quarter-row pitch of convert/TexelAddress.h. An uncompressed destination gets
// exactly its width x height texels (an edge block writes only the texels inside the image);
// a block-compressed destination gets whole blocks. flags is ORed into the source's libsquish
// mode; a method other than DXT3 or DXT5 alone decodes as DXT1.
#include "image/PixelFormat.h"

#include <cstdint>

// True when blocks of srcFormat hold what the decoder for its mode with flags reads.
bool CanConvertFromBlockCompressed(PixelFormat srcFormat, int32_t flags);

// Does nothing for an empty size, a null buffer or a source CanConvertFromBlockCompressed refuses.
void ConvertFromBlockCompressed(int32_t width, int32_t height, PixelFormat srcFormat, int32_t srcPitch,
                                const uint8_t* src, PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst,
                                int32_t flags);

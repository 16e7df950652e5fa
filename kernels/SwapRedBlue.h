#pragma once
// Red/blue swap of pixels of four 8-bit channels: a swapped pixel is source bytes 2, 1, 0, 3.
// Both kernels run the variant that suits this processor (SSE2, SSE4.1 or AVX, chosen once per
// process); every variant gives the same bytes. The caller owns both buffers; nothing is kept.
//
// SwapRedBlue: dst pixel i = swapped src pixel i for i < count; exactly count * 4 bytes are read
// and written; count <= 0 does nothing. src and dst must not overlap.
//
// CopyPaddedSwapRedBlue: src holds width x height tightly packed pixels. dst receives
// pw x ph pixels (pitch pw * 4), pw and ph being width and height rounded up to a multiple of
// blockDim (a power of two): the swapped image, each row's added columns repeating its last
// pixel, and every added row repeating the last image row. width or height 0 writes nothing;
// a negative side or a blockDim that is not a power of two is refused (nothing written).
// src and dst must not overlap.
#include <cstdint>

void SwapRedBlue(int32_t count, const uint8_t* src, uint8_t* dst);
void CopyPaddedSwapRedBlue(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst);

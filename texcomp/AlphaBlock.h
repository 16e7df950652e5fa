// The alpha half of BC3: two 8-bit endpoints and sixteen 3-bit selectors (8 bytes), judged with
// the decoder's integer interpolation (sevenths or fifths, truncated).
#pragma once

#include <cstdint>

// rgba: 16 texels of R, G, B, A bytes, row by row; only A is read.
void EncodeAlphaBlock(const uint8_t* rgba, uint8_t* out);

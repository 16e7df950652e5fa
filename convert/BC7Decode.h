// BC7 block decoding (the published BC7 / BPTC_UNORM block format).
// DecodeBC7Block turns one 16-byte block into 16 texels, row by row, each a 32-bit word
// R | G << 8 | B << 16 | A << 24. A block with no mode bit in its first byte is invalid: the
// result is false and the texels are left untouched. Depends on the standard library only, so
// the encoders' tests and benchmarks can link it. No allocation, no shared state.
#pragma once

#include <cstdint>

bool DecodeBC7Block(const uint8_t* block, uint32_t* texels);

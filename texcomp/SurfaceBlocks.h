// Walking a surface block by block: copies one 4x4 block of 8-bit RGBA texels, row by row.
#pragma once

#include "texcomp/TextureCompressor.h"

#include <cstdint>
#include <cstring>

inline void LoadBlock(const rgba_surface* src, int32_t bx, int32_t by, uint8_t* rgba) {
    const uint8_t* row = src->ptr + static_cast<int64_t>(4 * by) * src->stride + static_cast<int64_t>(16) * bx;
    for (int r = 0; r < 4; ++r) std::memcpy(rgba + 16 * r, row + static_cast<int64_t>(r) * src->stride, 16);
}

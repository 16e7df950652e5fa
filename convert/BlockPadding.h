#pragma once
// Copies a tightly packed image of 4-byte texels into a buffer whose sides are rounded up to
// multiples of blockDim (any value of 1 or more), repeating the last texel of each row to the
// right and the last row downwards. Texels move as opaque 32-bit words. The destination holds
// at least paddedWidth x paddedHeight texels with row pitch paddedWidth x 4.
#include "core/ErrorKind.h"

#include <cstdint>

// The side rounded up to a multiple of blockDim (blockDim >= 1).
uint64_t PaddedSide(uint32_t side, uint32_t blockDim);

// A blockDim of 0 is refused with "Invalid Format" and nothing written. An empty image writes
// nothing.
ErrorKind PadToBlockSize(uint32_t width, uint32_t height, uint32_t blockDim, const uint32_t* const& src,
                         uint32_t* const& dst);

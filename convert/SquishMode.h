#pragma once
// The libsquish mode of a block format and the bytes one block of a mode takes. BC2 is DXT3,
// BC3 is DXT5; every other block format is handled as DXT1. The caller's flags are ORed into
// the mode, so the block size follows the combined method bits, not the format alone.
#include "image/PixelFormat.h"

#include <squish.h>

#include <cstdint>

inline int32_t SquishModeOf(PixelFormat format)
{
    switch (format) {
    case fmt_unorm_bc2:
        return squish::kDxt3;
    case fmt_unorm_bc3:
        return squish::kDxt5;
    default:
        return squish::kDxt1;
    }
}

// The method bits of flags.
inline int32_t SquishMethodBits(int32_t flags)
{
    return flags & (squish::kDxt1 | squish::kDxt3 | squish::kDxt5 | squish::kBc4 | squish::kBc5);
}

// The decoder for combined flags: DXT3 or DXT5 when that method alone is set, else DXT1.
inline int32_t SquishDecodeMode(int32_t flags)
{
    const int32_t method = SquishMethodBits(flags);
    return (method == squish::kDxt3 || method == squish::kDxt5) ? method : int32_t(squish::kDxt1);
}

// The most bytes libsquish may write for one block encoded with flags: 8 for DXT1 and BC4
// alone, 16 for anything else (a mix of method bits is counted at the larger size).
inline int32_t SquishEncodedBlockBytes(int32_t flags)
{
    const int32_t method = SquishMethodBits(flags);
    return (method == 0 || method == squish::kDxt1 || method == squish::kBc4) ? 8 : 16;
}

// The bytes the decoder of SquishDecodeMode(flags) reads from one block.
inline int32_t SquishDecodedBlockBytes(int32_t flags)
{
    return SquishDecodeMode(flags) == squish::kDxt1 ? 8 : 16;
}

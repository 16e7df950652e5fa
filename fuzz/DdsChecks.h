#pragma once
// The check every fuzz target that reads DDS files makes on a laid-out descriptor: each surface
// the reader filled lies inside the bytes it was given, after the header, with a row pitch wide
// enough for its level and room for every row of blocks of that level; a cube face's levels past
// the end of its chain hold no bytes and have row pitch 0.
#include "fuzz/FuzzSupport.h"
#include "image/DdsHeader.h"
#include "image/ImageSurfaces.h"
#include "image/PixelFormat.h"

#include <cstdint>

namespace FuzzDds {

inline uint64_t LevelSide(int32_t side, int32_t level)
{
    const uint64_t s = uint32_t(side);
    return level >= 32 || (s >> level) == 0 ? 1 : s >> level;
}

inline void CheckSurfacesInside(const TImageSurfaces& image, const uint8_t* bytes, uint64_t size)
{
    const bool cube = (image.flags & TImageSurfaces::kFlagCubeMap) != 0;
    const PixelFormatDesc& desc = GetPixelFormatDesc(image.format);
    for (int32_t s = 0; s < TImageSurfaces::kSurfaceCount; ++s) {
        const TImageSurfaces::Surface& surface = image.surfaces[s];
        if (!surface.data)
            continue;
        FUZZ_CHECK(desc.blockSize > 0);
        FUZZ_CHECK(image.width > 0 && image.height > 0);
        const int32_t level = cube ? s / 6 : s;
        FUZZ_CHECK(surface.data >= bytes + Dds::kHeaderSize && surface.data <= bytes + size);
        if (cube && (level >= 32 || (uint32_t(image.width) >> level) == 0)) {
            // A cube face's levels past the end of its chain hold no bytes: nothing to read.
            FUZZ_CHECK(surface.rowPitch == 0);
            continue;
        }
        const uint64_t block = uint64_t(desc.blockSize);
        const uint64_t blocksWide = (LevelSide(image.width, level) + block - 1) / block;
        const uint64_t blockRows = (LevelSide(image.height, level) + block - 1) / block;
        const uint64_t rowBytes = blocksWide * uint64_t(GetBytesPerBlock(desc));
        FUZZ_CHECK(surface.rowPitch > 0 && uint64_t(surface.rowPitch) >= rowBytes);
        const uint64_t start = uint64_t(surface.data - bytes);
        FUZZ_CHECK(blockRows - 1 <= (size - start) / uint64_t(surface.rowPitch));
        FUZZ_CHECK(start + (blockRows - 1) * uint64_t(surface.rowPitch) + rowBytes <= size);
        // The first and the last byte a reader of the level takes, for the address sanitizer.
        volatile uint8_t first = surface.data[0];
        volatile uint8_t last = surface.data[(blockRows - 1) * uint64_t(surface.rowPitch) + rowBytes - 1];
        (void)first;
        (void)last;
    }
}

// The descriptor fields two readings of the same bytes must agree on.
inline void CheckSameFields(const TImageSurfaces& a, const TImageSurfaces& b)
{
    FUZZ_CHECK(a.width == b.width);
    FUZZ_CHECK(a.height == b.height);
    FUZZ_CHECK(a.depth == b.depth);
    FUZZ_CHECK(a.mipCount == b.mipCount);
    FUZZ_CHECK(a.format == b.format);
    FUZZ_CHECK(a.flags == b.flags);
}

} // namespace FuzzDds

#pragma once
// Test images for the block paths: RGBA8 texels (noisy or smooth), and the reference blocks of
// an image: the image padded to whole 4x4 blocks by repeating its last column and row, then
// encoded by one squish::CompressImage call over the whole padded image.
#include <squish.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace blocktest {

// width x height RGBA8 texels, rows back to back. Smooth images vary slowly across a block,
// so block compression keeps them close; noisy ones exercise every encoder path.
inline std::vector<uint8_t> MakeImage(int32_t width, int32_t height, uint32_t seed, bool smooth)
{
    std::vector<uint8_t> image(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* t = &image[(size_t(y) * size_t(width) + size_t(x)) * 4];
            seed = seed * 1664525u + 1013904223u;
            if (smooth) {
                // Gradients across the image with a little noise; alpha stays at 128 and
                // above, which BC1 keeps opaque.
                // The ramps restart at block edges (64 and 32 are multiples of 4).
                t[0] = uint8_t(20 + (x % 64) * 3 + int32_t(seed >> 30));
                t[1] = uint8_t(30 + (y % 32) * 5);
                t[2] = uint8_t(40 + (x % 64) + (y % 32) * 2);
                t[3] = uint8_t(255 - (x % 64) - (y % 32) * 2);
            } else {
                t[0] = uint8_t(seed >> 24);
                t[1] = uint8_t(seed >> 16);
                t[2] = uint8_t(seed >> 8);
                t[3] = uint8_t((seed >> 4) | 0x0F);
            }
        }
    }
    return image;
}

inline int32_t RoundUp4(int32_t v) { return (v + 3) & ~3; }

// The image padded to whole blocks by repeating its last column and row.
inline std::vector<uint8_t> PadToBlocks(const std::vector<uint8_t>& image, int32_t width, int32_t height)
{
    const int32_t pw = RoundUp4(width), ph = RoundUp4(height);
    std::vector<uint8_t> padded(size_t(pw) * size_t(ph) * 4);
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
            std::memcpy(&padded[(size_t(y) * pw + x) * 4],
                        &image[(size_t(y < height ? y : height - 1) * width + (x < width ? x : width - 1)) * 4], 4);
    return padded;
}

// The blocks of the padded image, rows of blocks back to back.
inline std::vector<uint8_t> ReferenceBlocks(const std::vector<uint8_t>& image, int32_t width, int32_t height,
                                            int32_t squishMode)
{
    const int32_t pw = RoundUp4(width), ph = RoundUp4(height);
    const size_t bytesPerBlock = squishMode == squish::kDxt1 ? 8 : 16;
    std::vector<uint8_t> blocks(size_t(pw / 4) * size_t(ph / 4) * bytesPerBlock);
    std::vector<uint8_t> padded = PadToBlocks(image, width, height);
    squish::CompressImage(padded.data(), pw, ph, blocks.data(), squishMode);
    return blocks;
}

} // namespace blocktest

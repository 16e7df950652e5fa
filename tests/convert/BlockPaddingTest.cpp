/*
 * Tests PaddedSide and PadToBlockSize, which copies an image of 32-bit texels into a buffer whose
 * sides are rounded up to a multiple of the block size, filling the extra texels by clamping to
 * the last column and row. Each case checks the rounded sides, compares every padded texel with
 * the clamped source texel, and checks the guard words past the end. A nullptr return means
 * success. Further tests cover empty images, block size zero (Errors::InvalidFormat with no write)
 * and rounding near the 32-bit limit.
 */
#include "convert/BlockPadding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kGuard = 0xDEADBEEF;

std::vector<uint32_t> Image(uint32_t w, uint32_t h)
{
    std::vector<uint32_t> v(size_t(w) * h);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = 0x01000000u * uint32_t(i / w) + uint32_t(i % w);
    return v;
}

// What a padded texel must hold: the source texel at the clamped position.
uint32_t Expected(const std::vector<uint32_t>& src, uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
    // For padding positions, x >= w reads column w-1 and y >= h reads row h-1.
    return src[size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)];
}

struct PadCase {
    uint32_t width, height, block, paddedWidth, paddedHeight;
};

TEST(PadToBlockSize, RepeatsEdges)
{
    // 5x3 with block 4 pads to 8x4; 6 is already a multiple of 3, so only the height grows, from 2
    // to 3. Block 1 leaves the image unchanged, and block 8 pads 3x5 to 8x8.
    const PadCase cases[] = {
        {5, 3, 4, 8, 4}, {4, 4, 4, 4, 4}, {1, 1, 4, 4, 4}, {6, 2, 3, 6, 3}, {7, 9, 1, 7, 9}, {3, 5, 8, 8, 8},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " block " << c.block);
        EXPECT_EQ(PaddedSide(c.width, c.block), c.paddedWidth);
        EXPECT_EQ(PaddedSide(c.height, c.block), c.paddedHeight);
        const std::vector<uint32_t> src = Image(c.width, c.height);
        // Four extra guard words catch any write past the padded image.
        std::vector<uint32_t> dst(size_t(c.paddedWidth) * c.paddedHeight + 4, kGuard);
        const uint32_t* s = src.data();
        uint32_t* d = dst.data();
        ASSERT_EQ(PadToBlockSize(c.width, c.height, c.block, s, d), nullptr);
        for (uint32_t y = 0; y < c.paddedHeight; ++y)
            for (uint32_t x = 0; x < c.paddedWidth; ++x)
                ASSERT_EQ(dst[size_t(y) * c.paddedWidth + x], Expected(src, c.width, c.height, x, y)) << x << "," << y;
        for (size_t i = size_t(c.paddedWidth) * c.paddedHeight; i < dst.size(); ++i)
            EXPECT_EQ(dst[i], kGuard);
    }
}

TEST(PadToBlockSize, EmptyImageWritesNothing)
{
    const uint32_t src[1] = {7};
    uint32_t dst[4] = {kGuard, kGuard, kGuard, kGuard};
    const uint32_t* s = src;
    uint32_t* d = dst;
    // A zero width or zero height is a success that writes nothing.
    EXPECT_EQ(PadToBlockSize(0, 3, 4, s, d), nullptr);
    EXPECT_EQ(PadToBlockSize(3, 0, 4, s, d), nullptr);
    for (uint32_t v : dst)
        EXPECT_EQ(v, kGuard);
}

TEST(PadToBlockSize, BlockSizeZeroIsRefused)
{
    const uint32_t src[1] = {7};
    uint32_t dst[1] = {kGuard};
    const uint32_t* s = src;
    uint32_t* d = dst;
    EXPECT_EQ(PadToBlockSize(1, 1, 0, s, d), Errors::InvalidFormat);
    EXPECT_EQ(dst[0], kGuard);
}

TEST(PadToBlockSize, SidesNearTheTopDoNotWrap)
{
    // The result has to hold 2^32, so rounding 0xFFFFFFFF up to a multiple of 4 must not wrap to
    // 0.
    EXPECT_EQ(PaddedSide(0xFFFFFFFFu, 4), 0x100000000ull);
    EXPECT_EQ(PaddedSide(0, 4), 0u);
}

} // namespace

#include "convert/BlockDecode.h"
#include "convert/ConvertFromBlockCompressed.h"
#include "convert/ConvertPixels.h"
#include "convert/ConvertUncompressed.h"
#include "convert/TexelAddress.h"

#include "BlockTestImage.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xC3;

struct BlockFormat {
    PixelFormat format;
    int32_t squishMode;
    int32_t bytesPerBlock;
};

const BlockFormat kBlockFormats[] = {
    {fmt_unorm_bc1, squish::kDxt1, 8},
    {fmt_unorm_bc2, squish::kDxt3, 16},
    {fmt_unorm_bc3, squish::kDxt5, 16},
};

// Quarter of a row of blocks: the pitch the block paths take.
int32_t BlockPitch(int32_t width, const BlockFormat& f) { return (width + 3) / 4 * f.bytesPerBlock / 4; }

size_t BlockBytes(int32_t width, int32_t height, const BlockFormat& f)
{
    return size_t((width + 3) / 4) * size_t((height + 3) / 4) * size_t(f.bytesPerBlock);
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

TEST(TexelOffset, BothSidesInSixtyFourBits)
{
    const PixelFormatDesc& rgba = GetPixelFormatDesc(fmt_unorm8_c4);
    const PixelFormatDesc& bc1 = GetPixelFormatDesc(fmt_unorm_bc1);
    const PixelFormatDesc& bc3 = GetPixelFormatDesc(fmt_unorm_bc3);
    EXPECT_EQ(3 * 40 + 5 * 4, TexelOffset(rgba, 40, 3, 5));
    EXPECT_EQ(-2 * 40, TexelOffset(rgba, -40, 2, 0));
    // Block row 1 starts 4 pitches in; column 8 is the third block of its row.
    EXPECT_EQ(4 * 6 + 2 * 8, TexelOffset(bc1, 6, 4, 8));
    EXPECT_EQ(4 * 12 + 16, TexelOffset(bc3, 12, 7, 5));
    EXPECT_EQ(int64_t(1) << 40, TexelOffset(rgba, 1 << 30, int64_t(1) << 10, 0));
    EXPECT_EQ((int64_t(0x7FFFFFF0) / 4) * 4 * 0x40000000LL, TexelOffset(bc1, 0x40000000, 0x7FFFFFF0, 0));
}

// Decoding through ConvertPixels with the quarter-row pitch gives the texels that the level
// decoder gives with the pitch of a whole row of blocks, edge blocks clipped alike.
TEST(ConvertPixels, BlockSourceMatchesLevelDecoder)
{
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{8, 8}, {6, 6}, {1, 1}, {13, 5}, {3, 9}};
    uint32_t seed = 100;
    for (const BlockFormat& f : kBlockFormats) {
        for (const Size& s : sizes) {
            const std::vector<uint8_t> blocks = RandomBytes(BlockBytes(s.width, s.height, f), seed++);
            const int32_t dstPitch = s.width * 4;
            // The destination is exactly the image, so a write past it shows under AddressSanitizer.
            std::vector<uint8_t> got(size_t(dstPitch) * size_t(s.height), kGuard);
            std::vector<uint8_t> expected(got.size(), kGuard);
            ConvertPixels(s.width, s.height, f.format, BlockPitch(s.width, f), blocks.data(), fmt_unorm8_c4, dstPitch,
                          got.data(), 0);
            DecodeBlockImage(s.width, s.height, f.format, 4 * BlockPitch(s.width, f), blocks.data(), dstPitch,
                             expected.data());
            EXPECT_EQ(expected, got) << "format " << f.format << " " << s.width << "x" << s.height;
        }
    }
}

// The bytes between destination rows, and everything past the last texel, keep their content.
TEST(ConvertPixels, BlockSourceWritesOnlyTheImage)
{
    const BlockFormat& f = kBlockFormats[2];
    const int32_t width = 6, height = 7, dstPitch = width * 4 + 8;
    const std::vector<uint8_t> blocks = RandomBytes(BlockBytes(width, height, f), 7);
    std::vector<uint8_t> dst(size_t(dstPitch) * height + 16, kGuard);
    ConvertPixels(width, height, f.format, BlockPitch(width, f), blocks.data(), fmt_unorm8_c4, dstPitch, dst.data(), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t i = width * 4; i < dstPitch; ++i)
            ASSERT_EQ(kGuard, dst[size_t(y) * dstPitch + size_t(i)]) << "row " << y << " byte " << i;
    for (size_t i = size_t(dstPitch) * height; i < dst.size(); ++i)
        ASSERT_EQ(kGuard, dst[i]);
}

// Each decoded texel is converted to the destination's format: floats are byte / 255.
TEST(ConvertPixels, BlockSourceToFloat)
{
    const BlockFormat& f = kBlockFormats[0];
    const int32_t width = 5, height = 3;
    const std::vector<uint8_t> blocks = RandomBytes(BlockBytes(width, height, f), 31);
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    std::vector<float> floats(size_t(width) * height * 4);
    ConvertPixels(width, height, f.format, BlockPitch(width, f), blocks.data(), fmt_unorm8_c4, width * 4,
                  bytes.data(), 0);
    ConvertPixels(width, height, f.format, BlockPitch(width, f), blocks.data(), fmt_float32_c4, width * 16,
                  reinterpret_cast<uint8_t*>(floats.data()), 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(float(bytes[i]) / 255.0f, floats[i]) << i;
}

// BC2 keeps the explicit 4-bit alpha (scaled to 8 bits); a BC1 block in three-colour mode
// gives alpha 0 for index 3.
TEST(ConvertPixels, BlockAlphaModes)
{
    uint8_t bc2[16] = {};
    for (int i = 0; i < 8; ++i)
        bc2[i] = uint8_t((2 * i) | (2 * i + 1) << 4);  // texel t gets alpha nibble t
    bc2[8] = 0xFF, bc2[9] = 0xFF;                      // colour block: white, four-colour mode
    uint8_t texels[64];
    ConvertPixels(4, 4, fmt_unorm_bc2, 4, bc2, fmt_unorm8_c4, 16, texels, 0);
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(t * 17, texels[4 * t + 3]) << t;

    // First colour 0 is not above the second: three colours and transparent black.
    const uint8_t bc1[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ConvertPixels(4, 4, fmt_unorm_bc1, 2, bc1, fmt_unorm8_c4, 16, texels, 0);
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(0, texels[4 * t + 3]) << t;
        EXPECT_EQ(0, texels[4 * t + 0]) << t;
    }
}

// Encoding and decoding through the block formats stays within what DXT keeps: 5:6:5 endpoints
// with interpolated colours, 4-bit explicit alpha (BC2), 8-bit endpoints with 3-bit alpha
// indices (BC3). Smooth images keep every texel close.
TEST(ConvertPixels, RoundTripThroughBlockFormats)
{
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{4, 4}, {6, 6}, {1, 1}, {33, 17}, {260, 36}};
    struct Bound {
        int maxColour;
        int maxAlpha;  // BC1 keeps no alpha: it decodes as 255
    };
    const Bound bounds[] = {{12, -1}, {12, 8}, {12, 4}};
    for (const Size& s : sizes) {
        const std::vector<uint8_t> image = blocktest::MakeImage(s.width, s.height, 55, true);
        for (size_t k = 0; k < std::size(kBlockFormats); ++k) {
            const BlockFormat& f = kBlockFormats[k];
            std::vector<uint8_t> blocks(BlockBytes(s.width, s.height, f));
            ConvertPixels(s.width, s.height, fmt_unorm8_c4, s.width * 4, image.data(), f.format,
                          BlockPitch(s.width, f), blocks.data(), 0);
            std::vector<uint8_t> back(image.size(), kGuard);
            ConvertPixels(s.width, s.height, f.format, BlockPitch(s.width, f), blocks.data(), fmt_unorm8_c4,
                          s.width * 4, back.data(), 0);
            int worstColour = 0, worstAlpha = 0;
            double squares = 0;
            for (size_t i = 0; i < image.size(); ++i) {
                const int d = std::abs(int(image[i]) - int(back[i]));
                if (i % 4 == 3) {
                    worstAlpha = std::max(worstAlpha, bounds[k].maxAlpha < 0 ? std::abs(255 - back[i]) : d);
                } else {
                    worstColour = std::max(worstColour, d);
                    squares += double(d) * d;
                }
            }
            const std::string what = "format " + std::to_string(f.format) + " " + std::to_string(s.width) + "x" +
                                     std::to_string(s.height);
            EXPECT_LE(worstColour, bounds[k].maxColour) << what;
            EXPECT_LE(worstAlpha, std::max(bounds[k].maxAlpha, 0)) << what;
            EXPECT_LE(std::sqrt(squares / double(image.size() / 4 * 3)), 4.0) << what;
        }
    }
}

// Block to block goes through decoded texels: BC3 to BC1 gives the blocks of encoding the
// decoded BC3 texels.
TEST(ConvertPixels, BlockToBlock)
{
    const int32_t width = 8, height = 8;
    const BlockFormat& from = kBlockFormats[2];
    const BlockFormat& to = kBlockFormats[0];
    const std::vector<uint8_t> image = blocktest::MakeImage(width, height, 3, false);
    std::vector<uint8_t> bc3(BlockBytes(width, height, from));
    ConvertPixels(width, height, fmt_unorm8_c4, width * 4, image.data(), from.format, BlockPitch(width, from),
                  bc3.data(), 0);
    std::vector<uint8_t> decoded(image.size());
    ConvertPixels(width, height, from.format, BlockPitch(width, from), bc3.data(), fmt_unorm8_c4, width * 4,
                  decoded.data(), 0);
    std::vector<uint8_t> got(BlockBytes(width, height, to) + 8, kGuard);
    ConvertPixels(width, height, from.format, BlockPitch(width, from), bc3.data(), to.format, BlockPitch(width, to),
                  got.data(), 0);
    const std::vector<uint8_t> expected = blocktest::ReferenceBlocks(decoded, width, height, to.squishMode);
    EXPECT_EQ(0, std::memcmp(expected.data(), got.data(), expected.size()));
    for (size_t i = expected.size(); i < got.size(); ++i)
        EXPECT_EQ(kGuard, got[i]);
}

// Two plain formats go through ConvertUncompressed unchanged.
TEST(ConvertPixels, PlainFormatsTakeTheUncompressedPath)
{
    const int32_t width = 5, height = 3;
    const std::vector<uint8_t> src = RandomBytes(size_t(width) * height * 3 + 6, 12);
    const int32_t srcPitch = width * 3 + 2, dstPitch = width * 4 + 4;
    std::vector<uint8_t> got(size_t(dstPitch) * height, kGuard), expected(got);
    ConvertPixels(width, height, fmt_unorm8_bgr, srcPitch, src.data(), fmt_unorm8_c4, dstPitch, got.data(), 0);
    ConvertUncompressed(width, height, GetPixelFormatDesc(fmt_unorm8_c4), dstPitch, expected.data(),
                        GetPixelFormatDesc(fmt_unorm8_bgr), srcPitch, src.data());
    EXPECT_EQ(expected, got);
}

TEST(ConvertPixels, EmptyOrNullWritesNothing)
{
    const std::vector<uint8_t> src = RandomBytes(256, 4);
    struct Case {
        int32_t width, height;
        PixelFormat srcFormat, dstFormat;
        bool nullSource;
    };
    const Case cases[] = {
        {0, 4, fmt_unorm_bc1, fmt_unorm8_c4, false},
        {4, 0, fmt_unorm8_c4, fmt_unorm_bc3, false},
        {-4, 4, fmt_unorm8_c4, fmt_unorm8_c3, false},
        {4, 4, fmt_unorm_bc1, fmt_unorm8_c4, true},
        {4, 4, fmt_unorm8_c4, fmt_unorm_bc1, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(256, kGuard);
        ConvertPixels(c.width, c.height, c.srcFormat, 16, c.nullSource ? nullptr : src.data(), c.dstFormat, 16,
                      dst.data(), 0);
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == kGuard; }))
            << c.width << "x" << c.height << " " << c.srcFormat << " -> " << c.dstFormat;
    }
    // A mix of method bits decodes as DXT1, so flags never make BC1 blocks read as 16 bytes.
    EXPECT_TRUE(CanConvertFromBlockCompressed(fmt_unorm_bc1, squish::kDxt5));
    EXPECT_TRUE(CanConvertFromBlockCompressed(fmt_unorm_bc1, 0));
    EXPECT_FALSE(CanConvertFromBlockCompressed(fmt_unorm8_c4, 0));
    EXPECT_FALSE(CanConvertFromBlockCompressed(PixelFormat(-1), 0));
}

} // namespace

/*
 * Checks ConvertUncompressed one pixel at a time against hand-worked bytes for reordered, missing,
 * packed, sRGB and float channels, then over whole rectangles where guard bytes outside the image
 * must survive. MakeConversionRule and RunConversionRules are also checked directly: a rule for
 * one destination channel finds the matching source channel by meaning, and a pitched run steps
 * rows without moving the caller's pointers.
 */
#include "convert/ConversionRule.h"
#include "convert/ConvertUncompressed.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

const PixelFormatDesc& D(PixelFormat f) { return GetPixelFormatDesc(f); }

// Preset in destination bytes, so a byte that must not be written can be compared against it
// afterwards.
constexpr uint8_t kGuard = 0xCD;

struct MappingCase {
    const char* what;
    PixelFormat src;
    std::vector<uint8_t> srcPixel;
    PixelFormat dst;
    std::vector<uint8_t> expected;  // one destination pixel; kGuard where nothing is written
};

TEST(ConvertUncompressed, Mappings)
{
    // Blue 31, green 63, red 16, with blue in the low five bits; red widens from 5 to 8 bits as 16
    // * 255 / 31 = 131.6, giving 132.
    const uint16_t b5g6r5 = uint16_t(31 | 63 << 5 | 16 << 11);
    const MappingCase cases[] = {
        {"rgb -> rgba", fmt_unorm8_c3, {10, 20, 30}, fmt_unorm8_c4, {10, 20, 30, 255}},
        {"r -> rgba", fmt_unorm8_c1, {77}, fmt_unorm8_c4, {77, 0, 0, 255}},
        {"bgra -> rgba", fmt_unorm8_bgra, {1, 2, 3, 4}, fmt_unorm8_c4, {3, 2, 1, 4}},
        {"rgba -> bgra", fmt_unorm8_c4, {1, 2, 3, 4}, fmt_unorm8_bgra, {3, 2, 1, 4}},
        {"bgrx source -> rgba", fmt_unorm8_bgrx, {1, 2, 3, 99}, fmt_unorm8_c4, {3, 2, 1, 255}},
        {"bgrx destination keeps its fourth byte", fmt_unorm8_c4, {1, 2, 3, 4}, fmt_unorm8_bgrx,
         {3, 2, 1, kGuard}},
        {"bgr -> rgba", fmt_unorm8_bgr, {5, 6, 7}, fmt_unorm8_c4, {7, 6, 5, 255}},
        {"b5g6r5 -> rgba", fmt_unorm_b5g6r5, {uint8_t(b5g6r5), uint8_t(b5g6r5 >> 8)}, fmt_unorm8_c4,
         {132, 255, 255, 255}},
        {"rgba -> rg8", fmt_unorm8_c4, {9, 8, 7, 6}, fmt_unorm8_c2, {9, 8}},
        // The numeric type is the format's, so alpha is decoded from sRGB like the colours.
        {"srgb rgba -> rgba", fmt_srgb8_c4, {255, 0, 255, 128}, fmt_unorm8_c4, {255, 0, 255, 55}},
    };
    for (const MappingCase& c : cases) {
        // Sized to exactly one destination pixel and preset to the guard, so the kGuard entries in
        // an expectation, such as bgrx's fourth byte, check that no channel writes there.
        std::vector<uint8_t> out(c.expected.size(), kGuard);
        ConvertUncompressed(1, 1, D(c.dst), int32_t(out.size()), out.data(), D(c.src),
                            int32_t(c.srcPixel.size()), c.srcPixel.data());
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(ConvertUncompressed, FloatDestinationsAndSources)
{
    const uint8_t rgba[4] = {0, 51, 255, 255};
    float f[4];
    ConvertUncompressed(1, 1, D(fmt_float32_c4), 16, reinterpret_cast<uint8_t*>(f), D(fmt_unorm8_c4), 4, rgba);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 51.0f / 255.0f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], 1.0f);

    // A float source without alpha gets alpha 1.0, written as a half.
    const float rgb[3] = {1.0f, -2.0f, 65520.0f};
    uint16_t half[4];
    // 65520 lies halfway between the largest finite half, 65504, and 65536, and comes out as
    // infinity, 0x7C00.
    ConvertUncompressed(1, 1, D(fmt_float16_c4), 8, reinterpret_cast<uint8_t*>(half), D(fmt_float32_c3), 12,
                        reinterpret_cast<const uint8_t*>(rgb));
    EXPECT_EQ(half[0], 0x3C00);
    EXPECT_EQ(half[1], 0xC000);
    EXPECT_EQ(half[2], 0x7C00);
    EXPECT_EQ(half[3], 0x3C00);

    const float r11[3] = {1.0f, 2.0f, 0.5f};
    uint32_t packed = 0;
    ConvertUncompressed(1, 1, D(fmt_float_r11g11b10), 4, reinterpret_cast<uint8_t*>(&packed), D(fmt_float32_c3), 12,
                        reinterpret_cast<const uint8_t*>(r11));
    // Red and green are 11-bit floats (5-bit exponent, bias 15, 6-bit mantissa) at bits 0 and 11,
    // blue a 10-bit float with a 5-bit mantissa at bit 22: 1.0 is 15 << 6 = 0x3C0, 2.0 is 16 << 6
    // = 0x400, 0.5 is 14 << 5 = 0x1C0.
    EXPECT_EQ(packed, 0x3C0u | 0x400u << 11 | 0x1C0u << 22);
}

// Each row's bytes past width x 4 are guard bytes that no conversion may touch.
TEST(ConvertUncompressed, PaddedPitchesLeaveGuardBytes)
{
    // Source pitch 11 leaves two 0xEE bytes after each 9-byte bgr row; destination pitch 16 leaves
    // four guard bytes after each 12-byte rgba row.
    const int32_t width = 3, height = 4, srcPitch = 11, dstPitch = 16;
    std::vector<uint8_t> src(size_t(srcPitch) * height, 0xEE);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width * 3; ++x)
            src[size_t(y) * srcPitch + x] = uint8_t(y * 16 + x);
    std::vector<uint8_t> dst(size_t(dstPitch) * height + 8, kGuard);
    ConvertUncompressed(width, height, D(fmt_unorm8_c4), dstPitch, dst.data(), D(fmt_unorm8_bgr), srcPitch, src.data());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = &dst[size_t(y) * dstPitch + x * 4];
            const uint8_t* s = &src[size_t(y) * srcPitch + x * 3];
            EXPECT_EQ(p[0], s[2]);
            EXPECT_EQ(p[1], s[1]);
            EXPECT_EQ(p[2], s[0]);
            EXPECT_EQ(p[3], 255);
        }
        for (int32_t i = width * 4; i < dstPitch; ++i)
            EXPECT_EQ(dst[size_t(y) * dstPitch + i], kGuard) << "row " << y << " byte " << i;
    }
    for (size_t i = size_t(dstPitch) * height; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], kGuard);
}

TEST(ConvertUncompressed, ContiguousAndPitchedAgree)
{
    const int32_t width = 5, height = 3;
    std::vector<uint8_t> src(size_t(width) * height * 4);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> tight(size_t(width) * height * 3, kGuard);
    ConvertUncompressed(width, height, D(fmt_unorm8_bgr), width * 3, tight.data(), D(fmt_unorm8_c4), width * 4,
                        src.data());
    // One byte wider than the 15-byte row: each row must match the tight result and its extra byte
    // must keep the guard.
    std::vector<uint8_t> pitched(size_t(width * 3 + 1) * height, kGuard);
    ConvertUncompressed(width, height, D(fmt_unorm8_bgr), width * 3 + 1, pitched.data(), D(fmt_unorm8_c4),
                        width * 4, src.data());
    for (int32_t y = 0; y < height; ++y) {
        EXPECT_EQ(std::memcmp(&tight[size_t(y) * width * 3], &pitched[size_t(y) * (width * 3 + 1)], width * 3), 0);
        EXPECT_EQ(pitched[size_t(y) * (width * 3 + 1) + width * 3], kGuard);
    }
    // Only the swap is checked: bgr byte 0 is rgba's byte 2 and bgr byte 2 is rgba's byte 0.
    for (int32_t n = 0; n < width * height; ++n) {
        EXPECT_EQ(tight[n * 3 + 0], src[n * 4 + 2]);
        EXPECT_EQ(tight[n * 3 + 2], src[n * 4 + 0]);
    }
}

TEST(ConvertUncompressed, EmptyRectangleWritesNothing)
{
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[4] = {kGuard, kGuard, kGuard, kGuard};
    ConvertUncompressed(0, 5, D(fmt_unorm8_c4), 4, dst, D(fmt_unorm8_c4), 4, src);
    ConvertUncompressed(5, 0, D(fmt_unorm8_c4), 4, dst, D(fmt_unorm8_c4), 4, src);
    for (uint8_t b : dst)
        EXPECT_EQ(b, kGuard);
}

TEST(ConversionRule, MakeMatchesChannelsByMeaning)
{
    VEK::TConversionRule rule;
    EXPECT_FALSE(rule.encoder);
    EXPECT_EQ(rule.srcBits, 0);
    uint8_t dst[4] = {};
    const uint8_t src[4] = {};
    // Channel 2 is blue: bit 16, 8 bits in rgba8, while in b5g6r5 blue is found by meaning at bit
    // 0 with 5 bits.
    MakeConversionRule(rule, VEK::TDefaultEncoder{0, 0}, 2, D(fmt_unorm8_c4), dst, D(fmt_unorm_b5g6r5), src);
    EXPECT_EQ(rule.dstBitOffset, 16);
    EXPECT_EQ(rule.dstBits, 8);
    EXPECT_EQ(rule.srcBitOffset, 0);  // blue is channel 0 of b5g6r5
    EXPECT_EQ(rule.srcBits, 5);
    EXPECT_EQ(rule.dstBytesPerPixel, 4);
    EXPECT_EQ(rule.srcBytesPerPixel, 2);
    EXPECT_EQ(rule.dst, dst);
    EXPECT_EQ(rule.src, src);

    // Alpha is missing from rgb8, so the rule gets zero source bits and a source offset of 24, the
    // pixel's whole width.
    MakeConversionRule(rule, VEK::TDefaultEncoder{0, 0}, 3, D(fmt_unorm8_c4), dst, D(fmt_unorm8_c3), src);
    EXPECT_EQ(rule.srcBits, 0);
    EXPECT_EQ(rule.srcBitOffset, 24);
}

TEST(ConversionRule, RunLeavesCallersRulesAlone)
{
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8] = {};
    TPitchedConversionRule rule;
    EXPECT_EQ(rule.dstPitch, 0);
    MakeConversionRule(rule, VEK::TDefaultEncoder{0, 0}, 0, D(fmt_unorm8_c1), dst, D(fmt_unorm8_c1), src);
    rule.dstPitch = 4;
    rule.srcPitch = 3;
    // Row 0 reads source bytes 0 and 1; row 1 starts 3 bytes in and writes 4 bytes in, so {1, 2}
    // and {4, 5} land at 0 and 4, and the caller's pointers stay at the buffer starts.
    RunConversionRules(2, 2, &rule, 1);
    EXPECT_EQ(rule.dst, dst);
    EXPECT_EQ(rule.src, src);
    const uint8_t expected[8] = {1, 2, 0, 0, 4, 5, 0, 0};
    EXPECT_EQ(std::memcmp(dst, expected, 8), 0);
}

} // namespace

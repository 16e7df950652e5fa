/*
 * Table-driven and exhaustive tests of ConvertChannelValue(value, dstType, dstBits, srcType,
 * srcBits), which converts one channel value between unorm, snorm, sRGB, float, unsigned and
 * signed integer encodings of a given width. The table pins down exact results, including
 * clamping, truncation, wrapping, masking and what happens with unknown type codes. The sweeps
 * check that unorm16-to-unorm8 conversion matches lround, and that every half and every finite 10-
 * or 11-bit float survives a round trip through float32.
 */
#include "convert/ChannelValue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Type codes passed as dstType and srcType; the table also uses 7 and -1 as codes with no name.
enum : int32_t { U = 0, SN = 1, SR = 2, F = 3, UI = 4, SI = 5 };

// Float results are compared as bit patterns, so signed zeros and NaN payloads are checked
// exactly.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

struct ChannelCase {
    const char* what;
    uint32_t value;
    int32_t dstType, dstBits, srcType, srcBits;
    uint32_t expected;
    // Lets a case pin only some bits of the result; 0xFF checks just the low byte.
    uint32_t compareMask;  // the bits a writer of dstBits keeps
};

TEST(ChannelValue, Table)
{
    // The sign bit is ORed in below to make the negative NaN case.
    const uint32_t nan = Bits(std::numeric_limits<float>::quiet_NaN());
    const uint32_t inf = Bits(std::numeric_limits<float>::infinity());
    // Worked examples: unorm8 128 widens to 128*257 = 32896. unorm5 16 gives 16*255/31 = 131.6,
    // which rounds to 132. Half 0.5 gives 127.5, which rounds away from zero to 128. Float 5e9 to
    // uint32 keeps the value modulo 2^32, while 1e20 gives 0.
    const ChannelCase cases[] = {
        {"unorm8 -> unorm8 unchanged", 0xA7, U, 8, U, 8, 0xA7, ~0u},
        {"unorm8 128 -> unorm16", 128, U, 16, U, 8, 32896, ~0u},
        {"unorm16 -> unorm8", 0x8080, U, 8, U, 16, 128, ~0u},
        {"unorm16 -> unorm8 (mid)", 32767, U, 8, U, 16, 127, ~0u},
        {"unorm16 -> unorm8 (high)", 65535, U, 8, U, 16, 255, ~0u},
        {"snorm8 -128 -> unorm8", 0x80, U, 8, SN, 8, 1, 0xFF},
        {"snorm8 -127 -> unorm8", 0x81, U, 8, SN, 8, 1, 0xFF},
        {"snorm8 -128 -> float", 0x80, F, 32, SN, 8, Bits(-1.0f), ~0u},
        {"snorm8 -127 -> float", 0x81, F, 32, SN, 8, Bits(-1.0f), ~0u},
        {"snorm8 127 -> float", 0x7F, F, 32, SN, 8, Bits(1.0f), ~0u},
        {"srgb8 255 -> unorm8", 255, U, 8, SR, 8, 255, ~0u},
        {"srgb8 0 -> unorm8", 0, U, 8, SR, 8, 0, ~0u},
        {"unorm8 255 -> srgb8", 255, SR, 8, U, 8, 255, ~0u},
        {"float 0.5 -> srgb8 truncated", Bits(0.5f), SR, 8, F, 32, 187, ~0u},
        {"srgb8 -> srgb8 unchanged", 0x42, SR, 8, SR, 8, 0x42, ~0u},
        {"float 1.5 -> unorm8", Bits(1.5f), U, 8, F, 32, 255, ~0u},
        {"float -3 -> unorm8", Bits(-3.0f), U, 8, F, 32, 0, ~0u},
        {"float NaN -> unorm8", nan, U, 8, F, 32, 0, ~0u},
        {"float 65504 -> half", Bits(65504.0f), F, 16, F, 32, 0x7BFF, ~0u},
        {"float 65520 -> half", Bits(65520.0f), F, 16, F, 32, 0x7C00, ~0u},
        {"float 1e10 -> half", Bits(1e10f), F, 16, F, 32, 0x7C00, ~0u},
        {"float -Inf -> half", inf | 0x80000000u, F, 16, F, 32, 0xFC00, ~0u},
        {"float NaN -> half", nan, F, 16, F, 32, 0x7E00, ~0u},
        {"float -NaN -> half", nan | 0x80000000u, F, 16, F, 32, 0xFE00, ~0u},
        {"float 1 -> half", Bits(1.0f), F, 16, F, 32, 0x3C00, ~0u},
        {"float -2 -> 11-bit float", Bits(-2.0f), F, 11, F, 32, 0x400, ~0u},
        {"float Inf -> 11-bit float", inf, F, 11, F, 32, 0x7C0, ~0u},
        {"float NaN -> 11-bit float", nan, F, 11, F, 32, 0x7E0, ~0u},
        {"float 1 -> 10-bit float", Bits(1.0f), F, 10, F, 32, 0x1E0, ~0u},
        {"float Inf -> 10-bit float", inf, F, 10, F, 32, 0x3E0, ~0u},
        {"float NaN -> 10-bit float", nan, F, 10, F, 32, 0x3F0, ~0u},
        {"11-bit 1.0 -> float", 0x3C0, F, 32, F, 11, Bits(1.0f), ~0u},
        {"10-bit 1.0 -> float", 0x1E0, F, 32, F, 10, Bits(1.0f), ~0u},
        {"float 300 -> uint8", Bits(300.0f), UI, 8, F, 32, 44, ~0u},
        {"float -5.7 -> sint8", Bits(-5.7f), SI, 8, F, 32, 0xFB, ~0u},
        {"float NaN -> uint8", nan, UI, 8, F, 32, 0, ~0u},
        {"float -1 -> uint32", Bits(-1.0f), UI, 32, F, 32, 0, ~0u},
        {"float 5e9 -> uint32 wraps", Bits(5e9f), UI, 32, F, 32, uint32_t(5000000000ull & 0xFFFFFFFFu), ~0u},
        {"float 1e20 -> uint32 out of range", Bits(1e20f), UI, 32, F, 32, 0, ~0u},
        {"float NaN -> sint32", nan, SI, 32, F, 32, 0x80000000u, ~0u},
        {"float 3e9 -> sint32 out of range", Bits(3e9f), SI, 32, F, 32, 0x80000000u, ~0u},
        {"float 3e9 -> sint8 out of range", Bits(3e9f), SI, 8, F, 32, 0, ~0u},
        {"float 1e30 -> unorm16", Bits(1e30f), U, 16, F, 32, 65535, ~0u},
        {"sint32 -5 -> float", uint32_t(-5), F, 32, SI, 32, Bits(-5.0f), ~0u},
        {"sint32 -> sint32 unchanged", 0x89ABCDEFu, SI, 32, SI, 32, 0x89ABCDEFu, ~0u},
        {"sint8 -1 -> sint16", 0xFF, SI, 16, SI, 8, 0xFFFF, ~0u},
        {"sint8 -1 -> uint16", 0xFF, UI, 16, SI, 8, 0xFFFF, ~0u},
        {"uint16 -> uint8 masks", 0x1234, UI, 8, UI, 16, 0x34, ~0u},
        {"uint8 -> unorm8 raw", 0x9C, U, 8, UI, 8, 0x9C, ~0u},
        {"uint32 -> float", 16777217u, F, 32, UI, 32, Bits(16777216.0f), ~0u},
        {"unorm8 255 -> snorm8", 255, SN, 8, U, 8, 127, ~0u},
        {"unorm8 0 -> snorm8", 0, SN, 8, U, 8, 0, ~0u},
        {"snorm8 -> snorm8 unchanged", 0x80, SN, 8, SN, 8, 0x80, ~0u},
        {"snorm16 -> snorm8", 0x8001, SN, 8, SN, 16, 0x81, ~0u},
        {"float 2 -> snorm8 not clamped", Bits(2.0f), SN, 8, F, 32, (381u - 127u) & 0xFF, ~0u},
        {"unorm5 31 -> unorm8", 31, U, 8, U, 5, 255, ~0u},
        {"unorm6 63 -> unorm8", 63, U, 8, U, 6, 255, ~0u},
        {"unorm5 16 -> unorm8", 16, U, 8, U, 5, 132, ~0u},
        {"half 0.5 -> unorm8 rounds half away from zero", 0x3800, U, 8, F, 16, 128, ~0u},
        {"half -1 -> unorm8 clamps", 0xBC00, U, 8, F, 16, 0, ~0u},
        {"11-bit float 1.0 -> unorm8", 0x3C0, U, 8, F, 11, 255, ~0u},
        {"unorm1 1 -> unorm8", 1, U, 8, U, 1, 255, ~0u},
        {"snorm16 -1 -> unorm16 is neither clamped nor masked", 0x8001, U, 16, SN, 16, 0xFFFF0001u, ~0u},
        {"float 0.5 -> snorm8", Bits(0.5f), SN, 8, F, 32, 64, ~0u},
        {"float -1 -> snorm8", Bits(-1.0f), SN, 8, F, 32, 0x81, ~0u},
        {"uint8 -> snorm8 raw", 0xC8, SN, 8, UI, 8, 0xC8, ~0u},
        {"unorm8 -> sint8 raw", 0xC8, SI, 8, U, 8, 0xC8, ~0u},
        {"snorm8 -1 -> srgb8 keeps the low bits of -3294", 0x81, SR, 8, SN, 8, 0x22, ~0u},
        {"uint16 -> srgb8 masked", 0x1234, SR, 8, UI, 16, 0x34, ~0u},
        {"sint8 -> srgb8 masked", 0xF0, SR, 8, SI, 8, 0xF0, ~0u},
        {"sint8 -128 -> float", 0x80, F, 32, SI, 8, Bits(-128.0f), ~0u},
        {"unknown destination type keeps the widened value", 0x3C00, 7, 16, F, 16, Bits(1.0f), ~0u},
        {"unknown source type -> unorm", 0x1234, U, 8, -1, 32, 0x1234, ~0u},
        {"unknown source type -> float", Bits(2.5f), F, 32, -1, 32, Bits(2.5f), ~0u},
        {"unknown source type -> uint8", 0x1234, UI, 8, -1, 32, 0x34, ~0u},
    };
    for (const ChannelCase& c : cases) {
        const uint32_t got = ConvertChannelValue(c.value, c.dstType, c.dstBits, c.srcType, c.srcBits);
        // Only the bits under compareMask are compared; a failure prints the case description and
        // the full result in hex.
        EXPECT_EQ(got & c.compareMask, c.expected & c.compareMask) << c.what << " got 0x" << std::hex << got;
    }
}

TEST(ChannelValue, UnormSixteenToEightRoundsLikeRoundf)
{
    // Samples every seventh value from 0 to 65534. The expected value is computed with float
    // division and lround, which rounds halves away from zero.
    for (uint32_t v = 0; v < 65536; v += 7) {
        const float u = float(v) / 65535.0f;
        const uint32_t expected = uint32_t(std::lround(u * 255.0f));
        ASSERT_EQ(ConvertChannelValue(v, U, 8, U, 16), expected) << v;
    }
}

TEST(ChannelValue, EveryHalfRoundTripsThroughFloat)
{
    // All 65536 half bit patterns, including both zeros, subnormals, infinities and NaNs.
    for (uint32_t h = 0; h < 65536; ++h) {
        const uint32_t f = ConvertChannelValue(h, F, 32, F, 16);
        const uint32_t back = ConvertChannelValue(f, F, 16, F, 32);
        // A NaN has every exponent bit set and a non-zero mantissa. Infinities have a zero
        // mantissa, so they fall to the else branch and must round trip exactly.
        const bool isNan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
        if (isNan) {
            // Every NaN payload comes back as the canonical NaN of its sign.
            ASSERT_TRUE(std::isnan(std::bit_cast<float>(f))) << h;
            ASSERT_EQ(back, 0x7E00u | (h & 0x8000u)) << h;
        } else {
            ASSERT_EQ(back, h) << std::hex << h;
        }
    }
}

TEST(ChannelValue, HalfValuesWidenExactly)
{
    // 0x0001 is 2^-24, 0x03FF is 1023*2^-24, 0x8000 is negative zero and 0x7BFF is the largest
    // finite half, 65504.
    EXPECT_EQ(ConvertChannelValue(0x0001, F, 32, F, 16), Bits(std::ldexp(1.0f, -24)));  // smallest subnormal
    EXPECT_EQ(ConvertChannelValue(0x03FF, F, 32, F, 16), Bits(std::ldexp(1023.0f, -24)));
    EXPECT_EQ(ConvertChannelValue(0x8000, F, 32, F, 16), Bits(-0.0f));
    EXPECT_EQ(ConvertChannelValue(0x7C00, F, 32, F, 16), Bits(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(ConvertChannelValue(0xC000, F, 32, F, 16), Bits(-2.0f));
    EXPECT_EQ(ConvertChannelValue(0x7BFF, F, 32, F, 16), Bits(65504.0f));
}

TEST(ChannelValue, SmallFloatsRoundTrip)
{
    // Every finite 11- and 10-bit float survives the trip through float32.
    for (uint32_t v = 0; v < 0x7C0; ++v)
        ASSERT_EQ(ConvertChannelValue(ConvertChannelValue(v, F, 32, F, 11), F, 11, F, 32), v) << v;
    // Each loop stops at the pattern the table gives for infinity (0x7C0 for 11 bits, 0x3E0 for 10
    // bits), so every pattern below it must survive the round trip.
    for (uint32_t v = 0; v < 0x3E0; ++v)
        ASSERT_EQ(ConvertChannelValue(ConvertChannelValue(v, F, 32, F, 10), F, 10, F, 32), v) << v;
}

} // namespace

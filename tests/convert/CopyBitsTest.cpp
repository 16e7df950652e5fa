/*
 * Checks CopyBits against CopyBitsOneByOne for every count from 0 to 40 and every source and
 * destination bit offset from 0 to 39, then pins the bit order by hand and checks that zero or
 * negative counts change nothing.
 */
#include "convert/CopyBits.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Buffers filled with a fixed pseudo-random pattern so that set and clear bits both occur.
void Fill(uint8_t* p, size_t n, uint32_t seed)
{
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = uint8_t(seed >> 24);
    }
}

TEST(CopyBits, MatchesOneByOneForAllOffsetsAndCounts)
{
    uint8_t src[16];
    Fill(src, sizeof(src), 7);
    for (int32_t count = 0; count <= 40; ++count) {
        for (int32_t srcOffset = 0; srcOffset < 40; ++srcOffset) {
            for (int32_t dstOffset = 0; dstOffset < 40; ++dstOffset) {
                uint8_t expected[16];
                uint8_t actual[16];
                // Offset plus count stays under 80 bits, inside the 16-byte buffers; each
                // combination starts from its own destination pattern so bits outside the run are
                // compared on varied values.
                Fill(expected, sizeof(expected), uint32_t(count * 1600 + srcOffset * 40 + dstOffset));
                std::memcpy(actual, expected, sizeof(actual));
                CopyBitsOneByOne(count, expected, dstOffset, src, srcOffset);
                CopyBits(count, actual, dstOffset, src, srcOffset);
                ASSERT_EQ(std::memcmp(expected, actual, sizeof(actual)), 0)
                    << "count " << count << " src " << srcOffset << " dst " << dstOffset;
            }
        }
    }
}

TEST(CopyBits, OneByOneMovesExactlyTheRun)
{
    const uint8_t src[2] = {0xFF, 0xFF};
    uint8_t dst[3] = {0x00, 0x00, 0x00};
    // Bits count from the low end of each byte: 13 bits at offset 3 cover bits 3 to 15, so byte 0
    // becomes 0xF8.
    CopyBitsOneByOne(13, dst, 3, src, 0);
    EXPECT_EQ(dst[0], 0xF8);
    EXPECT_EQ(dst[1], 0xFF);
    EXPECT_EQ(dst[2], 0x00);

    const uint8_t zeros[2] = {0, 0};
    uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
    CopyBitsOneByOne(13, ones, 11, zeros, 3);
    EXPECT_EQ(ones[0], 0xFF);
    EXPECT_EQ(ones[1], 0x07);
    EXPECT_EQ(ones[2], 0x00);
}

TEST(CopyBits, NonPositiveCountCopiesNothing)
{
    const uint8_t src[1] = {0xFF};
    uint8_t dst[1] = {0x5A};
    CopyBits(0, dst, 0, src, 0);
    CopyBits(-3, dst, 0, src, 0);
    CopyBitsOneByOne(-1, dst, 0, src, 0);
    EXPECT_EQ(dst[0], 0x5A);
}

} // namespace

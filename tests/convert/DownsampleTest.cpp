// The shrinking resampler against the image resizer it stands in for: the same bytes for every
// halving of a mip chain of small and odd sizes, for shrinks by other ratios, for padded rows,
// and for one, two, three and four channels.
#include "convert/Downsample.h"

#include <stb_image_resize.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
    int32_t inW, inH, outW, outH, channels;
    int32_t extraInPitch = 0;   // bytes after each input row
    int32_t extraOutPitch = 0;  // bytes after each output row, which neither may write
};

// Random bytes with runs of 0 and 255, where the filter's overshoot is clamped.
std::vector<uint8_t> Pixels(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size;) {
        const size_t run = std::min<size_t>(size - i, 1 + rng() % 24);
        const uint32_t kind = rng() % 4;
        for (size_t r = 0; r < run; ++r, ++i)
            bytes[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
    }
    return bytes;
}

// Both results on the same input; the first case that differs fails the test.
::testing::AssertionResult SameAsResizer(const Case& c, uint32_t seed)
{
    const int32_t inPitch = c.inW * c.channels + c.extraInPitch;
    const int32_t outPitch = c.outW * c.channels + c.extraOutPitch;
    const std::vector<uint8_t> in = Pixels(size_t(inPitch) * c.inH, seed);
    std::vector<uint8_t> expected(size_t(outPitch) * c.outH, 0xA5), actual = expected;
    const auto what = [&] {
        return std::to_string(c.inW) + " x " + std::to_string(c.inH) + " -> " + std::to_string(c.outW) + " x " +
               std::to_string(c.outH) + ", " + std::to_string(c.channels) + " channels";
    };
    if (!stbir_resize_uint8(in.data(), c.inW, c.inH, inPitch, expected.data(), c.outW, c.outH, outPitch, c.channels))
        return ::testing::AssertionFailure() << "the resizer failed on " << what();
    if (!DownsampleUint8(in.data(), c.inW, c.inH, inPitch, actual.data(), c.outW, c.outH, outPitch, c.channels))
        return ::testing::AssertionFailure() << "not taken: " << what();
    if (actual != expected)
        return ::testing::AssertionFailure() << "different bytes: " << what();
    return ::testing::AssertionSuccess();
}

TEST(Downsample, EveryHalvingOfSmallSizes)
{
    for (int32_t channels = 1; channels <= 4; ++channels) {
        for (int32_t w = 1; w <= 40; ++w) {
            for (int32_t h = 1; h <= 40; ++h) {
                const Case c{w, h, std::max(1, w >> 1), std::max(1, h >> 1), channels};
                ASSERT_TRUE(SameAsResizer(c, uint32_t(w * 1000 + h * 10 + channels)));
            }
        }
    }
}

TEST(Downsample, LargeHalvingsAndPaddedRows)
{
    const Case cases[] = {
        {1024, 640, 512, 320, 3},     {1023, 777, 511, 388, 4}, {4096, 3, 2048, 1, 3}, {3, 2049, 1, 1024, 4},
        {512, 512, 256, 256, 4, 12, 0}, {301, 97, 150, 48, 3, 5, 7}, {64, 64, 32, 32, 1, 3, 1},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameAsResizer(c, uint32_t(c.inW + c.inH)));
}

// Shrinking resizes take other ratios, and the same size keeps its (blurring) filter.
TEST(Downsample, OtherRatios)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        Case c{};
        c.inW = 1 + int32_t(rng() % 180);
        c.inH = 1 + int32_t(rng() % 180);
        c.outW = 1 + int32_t(rng() % uint32_t(c.inW));
        c.outH = 1 + int32_t(rng() % uint32_t(c.inH));
        c.channels = 1 + int32_t(rng() % 4);
        c.extraInPitch = int32_t(rng() % 3);
        c.extraOutPitch = int32_t(rng() % 3);
        ASSERT_TRUE(SameAsResizer(c, uint32_t(i)));
    }
    EXPECT_TRUE(SameAsResizer({57, 31, 57, 31, 3}, 1));
}

TEST(Downsample, LeavesEnlargingToTheResizer)
{
    std::vector<uint8_t> in(16 * 4, 7), out(32 * 4, 0xA5);
    EXPECT_FALSE(DownsampleUint8(in.data(), 4, 4, 16, out.data(), 8, 2, 32, 4));
    EXPECT_FALSE(DownsampleUint8(in.data(), 4, 4, 16, out.data(), 2, 8, 8, 4));
    EXPECT_FALSE(DownsampleUint8(in.data(), 4, 4, 16, out.data(), 2, 2, 8, 5));
    for (uint8_t b : out)
        EXPECT_EQ(b, 0xA5);
}

} // namespace

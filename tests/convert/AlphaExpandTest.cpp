// Alpha colour expansion on small images whose results can be checked by hand.
#include "convert/AlphaExpand.h"
#include "convert/ChannelValue.h"
#include "convert/ConvertUncompressed.h"
#include "tests/core/LimitedAllocator.h"
#include "core/ErrorKind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using VEK::TImage;

// Holds the first four bytes of a pixel in memory order, whatever the format calls those channels.
// The defaulted == lets EXPECT_EQ compare pixels.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// Prints channels as numbers so gtest failure messages do not show raw uint8_t characters.
std::ostream& operator<<(std::ostream& os, const Rgba& p)
{
    return os << "{" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << "}";
}

// Zeroes level 0 for formats with blockSize 1. The zeroing spans rowPitch * height, so row padding
// is zeroed too, and whole-buffer comparisons with Bytes stay deterministic.
RefPtr<TImage> MakeImage(int32_t width, int32_t height, PixelFormat format = fmt_unorm8_c4)
{
    RefPtr<TImage> image = TImage::Create(uint32_t(width), height, format);
    const TImage::Level& level = image->GetLevel(0);
    if (GetPixelFormatDesc(format).blockSize == 1)
        std::memset(level.data, 0, size_t(level.rowPitch) * size_t(height));
    return image;
}

// Finds the address of pixel (x, y) using bitsPerPixel / 8 and the level's rowPitch. It assumes a
// byte-sized uncompressed pixel.
uint8_t* At(const RefPtr<TImage>& image, int32_t x, int32_t y)
{
    const TImage::Level& level = image->GetLevel(0);
    const int32_t bytes = GetPixelFormatDesc(image->format).bitsPerPixel / 8;
    return level.data + y * level.rowPitch + x * bytes;
}

// Reads four bytes at the pixel, so callers use it on four-byte pixel formats.
Rgba Get(const RefPtr<TImage>& image, int32_t x, int32_t y)
{
    const uint8_t* p = At(image, x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Writes four bytes at the pixel, so callers use it on four-byte pixel formats.
void Set(const RefPtr<TImage>& image, int32_t x, int32_t y, Rgba p)
{
    uint8_t* d = At(image, x, y);
    d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
}

// Copies rowPitch * height bytes, so padding between rows takes part in comparisons.
std::vector<uint8_t> Bytes(const RefPtr<TImage>& image)
{
    const TImage::Level& level = image->GetLevel(0);
    return {level.data, level.data + size_t(level.rowPitch) * size_t(image->height)};
}

// Gives each pixel a colour derived from x and y, truncated to a byte, and the same alpha
// everywhere.
void FillPattern(const RefPtr<TImage>& image, uint8_t alpha)
{
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x)
            Set(image, x, y, {uint8_t(x * 37 + y * 11 + 5), uint8_t(x * 13 + y * 51 + 9), uint8_t(x * y + 77), alpha});
}

// The expansion written plainly, one ConvertUncompressed call per pixel, for comparison.
RefPtr<TImage> PlainExpand(RefPtr<TImage> image, RefPtr<TImage> alphaRef, float threshold, bool inPlace)
{
    // The alpha source is the reference image when given, otherwise the image itself.
    RefPtr<TImage> ref = alphaRef ? alphaRef : image;
    const PixelFormatDesc& desc = GetPixelFormatDesc(image->format);
    const PixelFormatDesc& refDesc = GetPixelFormatDesc(ref->format);
    const PixelFormatDesc& floats = GetPixelFormatDesc(fmt_float32_c4);
    const int32_t refBpp = refDesc.bitsPerPixel / 8;
    const auto refAlpha = [&](int32_t x, int32_t y) {
        // Alpha is taken from the last channel of the reference pixel, at byte channelCount - 1.
        return ref->GetLevel(0).data[y * ref->GetLevel(0).rowPitch + x * refBpp + refDesc.channelCount - 1];
    };
    // In place, out is the image itself. Otherwise it is a new image holding a byte copy of the
    // source.
    RefPtr<TImage> out = image;
    if (!inPlace) {
        out = TImage::Create(uint32_t(image->width), image->height, image->format);
        std::memcpy(out->GetLevel(0).data, image->GetLevel(0).data, size_t(image->GetLevel(0).rowPitch) * image->height);
    }
    // The coarse level stores averages as 8-bit sRGB when the image is sRGB and as 8-bit unorm
    // otherwise. Averaging happens on the float values produced by ConvertUncompressed.
    const PixelFormat coarseFormat = desc.numericType == NumericType::Srgb ? fmt_srgb8_c4 : fmt_unorm8_c4;
    // Coarse sides halve with a minimum of 1: 5 gives 2, and 1 gives 1.
    const int32_t cw = std::max(ref->width >> 1, 1), ch = std::max(ref->height >> 1, 1);
    // lastX is the start of the last two-wide group, and an odd leftover column joins that group.
    // Example: width 5 gives (5 & ~1) - 2 = 2, so groups start at 0 and 2 and the last covers 5 -
    // 2 = 3 columns. Width 1 gives max(-2, 0) = 0 and a one-column group.
    const int32_t lastX = std::max((ref->width & ~1) - 2, 0), lastY = std::max((ref->height & ~1) - 2, 0);
    RefPtr<TImage> coarse = TImage::Create(uint32_t(cw), ch, coarseFormat);
    // When the reference is wider than the image, reference coordinates do not address image
    // pixels. No colours are summed in that case; the pass only carries the maximum alpha down.
    const bool sameWidth = ref->width == image->width;
    for (int32_t y0 = 0; y0 <= lastY; y0 += 2)
        for (int32_t x0 = 0; x0 <= lastX; x0 += 2) {
            // A coarse texel takes the largest alpha of its group, so it counts as opaque if any
            // of its pixels did.
            float sum[3] = {0, 0, 0}, maxAlpha = 0;
            int32_t count = 0;
            for (int32_t y = y0; y < y0 + (y0 == lastY ? ref->height - lastY : 2); ++y)
                for (int32_t x = x0; x < x0 + (x0 == lastX ? ref->width - lastX : 2); ++x) {
                    const float a = float(refAlpha(x, y)) / 255.0f;
                    maxAlpha = std::max(maxAlpha, a);
                    // Only pixels strictly above the threshold add colour and count toward the
                    // average.
                    if (a > threshold) {
                        ++count;
                        if (sameWidth) {
                            float px[4];
                            // Each qualifying pixel goes through the general conversion to four
                            // floats. Its first three floats are summed as R, G, B, which is where
                            // sRGB decoding and BGRA reordering happen.
                            ConvertUncompressed(1, 1, floats, 16, reinterpret_cast<uint8_t*>(px), desc,
                                                image->GetLevel(0).rowPitch, At(image, x, y));
                            for (int c = 0; c < 3; ++c)
                                sum[c] += px[c];
                        }
                    }
                }
            // Dividing by max(count, 1) leaves a group without qualifying pixels at 0, which is
            // black.
            if (sameWidth)
                for (int c = 0; c < 3; ++c)
                    sum[c] /= float(std::max(count, 1));
            const float px[4] = {sum[0], sum[1], sum[2], maxAlpha};
            // Writes the averaged colour, with maxAlpha as alpha, into coarse texel (x0 / 2, y0 /
            // 2).
            ConvertUncompressed(1, 1, GetPixelFormatDesc(coarseFormat), 4, At(coarse, x0 / 2, y0 / 2), floats, 16,
                                reinterpret_cast<const uint8_t*>(px));
        }
    // With matching widths, the coarse level is itself expanded in place by recursion, down to 1 x
    // 1, so its empty texels get colour from coarser levels. With a wider reference, the call
    // restarts on the image with the halved coarse level as reference, repeating until the widths
    // match.
    if (cw > 1 || ch > 1) {
        if (sameWidth)
            PlainExpand(coarse, nullptr, threshold, true);
        else
            return PlainExpand(image, coarse, threshold, inPlace);
    } else if (!sameWidth) {
        return out;
    }
    // Final pass: each pixel at or below threshold * 255 takes the first min(3, channelCount)
    // bytes of its coarse texel, and its alpha byte is never copied. Indices are clamped to the
    // last coarse texel, so with width 5 column 4 maps to 4 / 2 = 2, clamped to cw - 1 = 1.
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x)
            if (!(float(refAlpha(x, y)) > threshold * 255.0f))
                std::memcpy(At(out, x, y), At(coarse, std::min(x / 2, cw - 1), std::min(y / 2, ch - 1)),
                            size_t(std::min(3, desc.channelCount)));
    return out;
}

TEST(ExpandAlphaColorsTest, MatchesThePlainAlgorithm)
{
    struct Case {
        int32_t width, height;
        PixelFormat format;
        float threshold;
        int32_t refScale;  // 0: no reference
    };
    // The cases cover a single pixel, odd and even sides, sRGB, several thresholds, BGRA and
    // three-channel layouts, references 1, 2 and 4 times larger, and a 64 x 64 image with many
    // levels.
    const Case cases[] = {
        {1, 1, fmt_unorm8_c4, 0.0f, 0},     {2, 3, fmt_unorm8_c4, 0.0f, 0},   {13, 11, fmt_unorm8_c4, 0.0f, 0},
        {31, 17, fmt_unorm8_c4, 0.3f, 0},   {40, 9, fmt_srgb8_c4, 0.0f, 0},   {7, 29, fmt_srgb8_c4, 0.6f, 0},
        {19, 23, fmt_unorm8_bgra, 0.1f, 0}, {9, 6, fmt_unorm8_c3, 0.2f, 0},   {12, 10, fmt_unorm8_c4, 0.0f, 2},
        {5, 7, fmt_srgb8_c4, 0.0f, 4},      {6, 6, fmt_unorm8_c4, 0.0f, 1},   {64, 64, fmt_unorm8_c4, 0.0f, 0},
    };
    uint32_t s = 7;
    // A deterministic byte stream, so any failure reproduces exactly.
    const auto next = [&] { return s = s * 1103515245u + 12345u, uint8_t(s >> 16); };
    for (const Case& c : cases) {
        RefPtr<TImage> image = MakeImage(c.width, c.height, c.format);
        const TImage::Level& level = image->GetLevel(0);
        for (int32_t i = 0; i < level.rowPitch * c.height; ++i) {
            const uint8_t v = next();
            level.data[i] = v < 100 ? 0 : v;  // many transparent pixels, some partly
        }
        RefPtr<TImage> ref;
        if (c.refScale) {
            ref = MakeImage(c.width * c.refScale, c.height * c.refScale);
            const TImage::Level& refLevel = ref->GetLevel(0);
            for (int32_t i = 0; i < refLevel.rowPitch * ref->height; ++i) {
                const uint8_t v = next();
                // Values under 200 become 0, which keeps reference alpha sparse and leaves many
                // groups empty.
                refLevel.data[i] = v < 200 ? 0 : v;
            }
        }
        RefPtr<TImage> copy = MakeImage(c.width, c.height, c.format);
        std::memcpy(copy->GetLevel(0).data, level.data, size_t(level.rowPitch) * c.height);
        RefPtr<TImage> expected = PlainExpand(copy, ref, c.threshold, false);
        RefPtr<TImage> actual = ExpandAlphaColors(image, ref, c.threshold, false);
        ASSERT_TRUE(actual);
        EXPECT_EQ(Bytes(actual), Bytes(expected)) << c.width << "x" << c.height << " format " << c.format;
        EXPECT_EQ(Bytes(image), Bytes(copy));
    }
}

TEST(ExpandAlphaColorsTest, FullyOpaqueImageIsUnchanged)
{
    for (bool inPlace : {true, false}) {
        RefPtr<TImage> image = MakeImage(7, 5);
        FillPattern(image, 255);
        Set(image, 3, 2, {1, 2, 3, 1});  // alpha 1 is above threshold 0 too
        const std::vector<uint8_t> before = Bytes(image);
        RefPtr<TImage> out = ExpandAlphaColors(image, nullptr, 0.0f, inPlace);
        ASSERT_TRUE(out);
        // In place, the returned object is the input image; otherwise it must be a new one.
        EXPECT_EQ(out.Get() == image.Get(), inPlace);
        EXPECT_EQ(Bytes(out), before);
        EXPECT_EQ(Bytes(image), before);
    }
}

// No pixel is above threshold 0, so every coarse group averages nothing and stays black. Every
// colour turns to 0 while alpha stays 0.
TEST(ExpandAlphaColorsTest, FullyTransparentImageTurnsBlack)
{
    RefPtr<TImage> image = MakeImage(7, 5);
    FillPattern(image, 0);
    RefPtr<TImage> out = ExpandAlphaColors(image, nullptr, 0.0f, true);
    ASSERT_EQ(out.Get(), image.Get());
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(Get(image, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
}

// Only (0, 0) is opaque. Its 2 x 2 group gives a red coarse texel, which fills the 1 x 1 level
// below. Every other pixel therefore becomes red, including (3, 3), whose own colour had alpha 0
// and so contributes nothing.
TEST(ExpandAlphaColorsTest, SingleOpaquePixelSpreadsThroughEveryLevel)
{
    RefPtr<TImage> image = MakeImage(4, 4);
    FillPattern(image, 0);
    Set(image, 0, 0, {255, 0, 0, 255});
    Set(image, 3, 3, {9, 9, 9, 0});
    ExpandAlphaColors(image, nullptr, 0.0f, true);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(Get(image, x, y), (Rgba{255, 0, 0, uint8_t(x == 0 && y == 0 ? 255 : 0)})) << x << "," << y;
}

TEST(ExpandAlphaColorsTest, OddSideGroupsCoverThreeColumnsAndRows)
{
    // 5 x 5: colour (10x, 10y, 100); (0, 0) and (4, 4) transparent. The coarse image is 2 x 2;
    // (4, 4) takes the average of the opaque pixels of columns and rows 2 to 4, (0, 0) that of
    // (1, 0), (0, 1), (1, 1).
    RefPtr<TImage> image = MakeImage(5, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            Set(image, x, y, {uint8_t(10 * x), uint8_t(10 * y), 100, 255});
    Set(image, 0, 0, {50, 50, 50, 0});
    Set(image, 4, 4, {50, 50, 50, 0});
    ExpandAlphaColors(image, nullptr, 0.0f, true);
    EXPECT_EQ(Get(image, 4, 4), (Rgba{29, 29, 100, 0}));  // 230 / 8 = 28.75
    EXPECT_EQ(Get(image, 0, 0), (Rgba{7, 7, 100, 0}));    // 20 / 3
    // An opaque pixel keeps its own colour: (20, 20, 100) from the 10x, 10y pattern at (2, 2).
    EXPECT_EQ(Get(image, 2, 2), (Rgba{20, 20, 100, 255}));
}

TEST(ExpandAlphaColorsTest, OnePixelImage)
{
    RefPtr<TImage> transparent = MakeImage(1, 1);
    Set(transparent, 0, 0, {40, 50, 60, 0});
    ExpandAlphaColors(transparent, nullptr, 0.0f, true);
    // With no opaque pixel anywhere, the single pixel becomes black with alpha unchanged.
    EXPECT_EQ(Get(transparent, 0, 0), (Rgba{0, 0, 0, 0}));

    RefPtr<TImage> opaque = MakeImage(1, 1);
    Set(opaque, 0, 0, {40, 50, 60, 1});
    ExpandAlphaColors(opaque, nullptr, 0.0f, true);
    // Alpha 1 is above threshold 0, so the pixel keeps its colour.
    EXPECT_EQ(Get(opaque, 0, 0), (Rgba{40, 50, 60, 1}));
}

TEST(ExpandAlphaColorsTest, SrgbImagesAverageLinearValues)
{
    // Two opaque pixels, red 255 and red 0, over two transparent ones. In format 39 the
    // transparent pixels get the plain average 128; in format 42 the average of the decoded
    // values, encoded again.
    const uint32_t decodedBits = ConvertChannelValue(255, 3, 32, 2, 8);
    float decoded;
    std::memcpy(&decoded, &decodedBits, 4);
    const float half = (0.0f + decoded) / 2.0f;
    uint32_t halfBits;
    std::memcpy(&halfBits, &half, 4);
    const uint8_t expectedSrgb = uint8_t(ConvertChannelValue(halfBits, 2, 8, 3, 32));
    // Guards against a decoded average that would happen to encode back to 128, which would stop
    // the test telling the two formats apart.
    ASSERT_NE(expectedSrgb, 128);

    for (PixelFormat format : {fmt_unorm8_c4, fmt_srgb8_c4}) {
        RefPtr<TImage> image = MakeImage(2, 2, format);
        Set(image, 0, 0, {255, 0, 0, 255});
        Set(image, 1, 0, {0, 0, 0, 255});
        ExpandAlphaColors(image, nullptr, 0.0f, true);
        // For the unorm format the average (255 + 0) / 2 = 127.5 is stored as 128.
        const uint8_t red = format == fmt_srgb8_c4 ? expectedSrgb : 128;
        EXPECT_EQ(Get(image, 0, 1), (Rgba{red, 0, 0, 0})) << format;
        EXPECT_EQ(Get(image, 1, 1), (Rgba{red, 0, 0, 0})) << format;
        EXPECT_EQ(Get(image, 0, 0), (Rgba{255, 0, 0, 255})) << format;
    }
}

// At threshold 0.5, alpha 128 / 255 = 0.502 passes and 127 / 255 = 0.498 does not. The lower pixel
// therefore takes the colour of the only qualifying pixel in its group and keeps its own alpha.
TEST(ExpandAlphaColorsTest, ThresholdSplitsAt127And128)
{
    RefPtr<TImage> image = MakeImage(2, 1);
    Set(image, 0, 0, {10, 20, 30, 128});
    Set(image, 1, 0, {90, 90, 90, 127});
    ExpandAlphaColors(image, nullptr, 0.5f, true);
    EXPECT_EQ(Get(image, 0, 0), (Rgba{10, 20, 30, 128}));
    EXPECT_EQ(Get(image, 1, 0), (Rgba{10, 20, 30, 127}));
}

TEST(ExpandAlphaColorsTest, CopyLeavesImageAndChangesOnlyTransparentColours)
{
    RefPtr<TImage> image = MakeImage(6, 6);
    FillPattern(image, 255);
    // Hides one transparent pixel in each column, at rows 0, 5, 4, 3, 2, 1 given by (i * 5) % 6.
    for (int32_t i = 0; i < 6; ++i)
        At(image, i, (i * 5) % 6)[3] = 0;
    const std::vector<uint8_t> before = Bytes(image);
    RefPtr<TImage> out = ExpandAlphaColors(image, nullptr, 0.0f, false);
    ASSERT_TRUE(out);
    ASSERT_NE(out.Get(), image.Get());
    EXPECT_EQ(Bytes(image), before);
    EXPECT_EQ(out->width, 6);
    EXPECT_EQ(out->height, 6);
    EXPECT_EQ(out->format, fmt_unorm8_c4);
    int changed = 0;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const Rgba was = Get(image, x, y);
            const Rgba now = Get(out, x, y);
            // Alpha never changes; opaque pixels keep every byte.
            EXPECT_EQ(now.a, was.a);
            if (was.a == 255)
                EXPECT_EQ(now, was) << x << "," << y;
            else
                changed += !(now == was);
        }
    // At least one transparent colour must differ, so the comparison above is not vacuous.
    EXPECT_GT(changed, 0);

    RefPtr<TImage> inPlace = ExpandAlphaColors(image, nullptr, 0.0f, true);
    // In-place expansion must give the same bytes as the copy.
    EXPECT_EQ(Bytes(inPlace), Bytes(out));
}

TEST(ExpandAlphaColorsTest, OtherChannelOrderReceivesCoarseOrder)
{
    // BGRA pixels: the coarse level stores R, G, B, and those bytes are copied as they are.
    RefPtr<TImage> image = MakeImage(2, 2, fmt_unorm8_bgra);
    Set(image, 0, 0, {10, 20, 30, 255});  // B 10, G 20, R 30
    ExpandAlphaColors(image, nullptr, 0.0f, true);
    // Bytes 10, 20, 30 at (0, 0) mean B 10, G 20, R 30. The coarse level stores them as R, G, B =
    // 30, 20, 10, and the final pass copies those bytes verbatim.
    EXPECT_EQ(Get(image, 1, 1), (Rgba{30, 20, 10, 0}));
    EXPECT_EQ(Get(image, 0, 0), (Rgba{10, 20, 30, 255}));
}

TEST(ExpandAlphaColorsTest, ChannelTablesMatchTheGeneralConversion)
{
    // The same pixels as RGBA (read through per-channel tables) and as BGRA (read through the
    // general conversion): opaque pixels keep their own bytes, transparent ones receive the
    // same coarse bytes in both.
    constexpr int32_t kWidth = 37, kHeight = 29;
    RefPtr<TImage> rgba = MakeImage(kWidth, kHeight);
    RefPtr<TImage> bgra = MakeImage(kWidth, kHeight, fmt_unorm8_bgra);
    uint32_t s = 99;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            s = s * 1103515245u + 12345u;
            const uint8_t r = uint8_t(s >> 8), g = uint8_t(s >> 16), b = uint8_t(s >> 24);
            // The bits (s >> 5) % 3 pick a random alpha for about a third of pixels and 0 for the
            // rest.
            const uint8_t a = (s >> 5) % 3 == 0 ? uint8_t(s >> 11) : 0;
            Set(rgba, x, y, {r, g, b, a});
            Set(bgra, x, y, {b, g, r, a});
        }
    ExpandAlphaColors(rgba, nullptr, 0.25f, true);
    ExpandAlphaColors(bgra, nullptr, 0.25f, true);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const Rgba p = Get(rgba, x, y);
            const Rgba q = Get(bgra, x, y);
            // Opaque pixels were built with R and B swapped between the two images, so their bytes
            // compare swapped. Transparent pixels receive coarse bytes in R, G, B order in both
            // images, so they compare equal.
            if (float(p.a) > 0.25f * 255.0f)
                EXPECT_EQ(q, (Rgba{p.b, p.g, p.r, p.a})) << x << "," << y;
            else
                EXPECT_EQ(q, p) << x << "," << y;
        }
}

// The 4 x 4 reference is halved to 2 x 2 first, where only texel (0, 0) has nonzero alpha. Image
// pixel (0, 0) therefore counts as opaque and keeps its colour. The others take that colour and
// keep alpha 0.
TEST(ExpandAlphaColorsTest, LargerAlphaReferenceIsHalvedFirst)
{
    RefPtr<TImage> image = MakeImage(2, 2);
    FillPattern(image, 0);
    RefPtr<TImage> ref = MakeImage(4, 4);
    Set(ref, 1, 1, {0, 0, 0, 200});  // lies in the group of image pixel (0, 0)
    const Rgba source = Get(image, 0, 0);
    RefPtr<TImage> out = ExpandAlphaColors(image, ref, 0.0f, true);
    ASSERT_EQ(out.Get(), image.Get());
    EXPECT_EQ(Get(image, 0, 0), source);
    EXPECT_EQ(Get(image, 1, 0), (Rgba{source.r, source.g, source.b, 0}));
    EXPECT_EQ(Get(image, 1, 1), (Rgba{source.r, source.g, source.b, 0}));
}

// Empty images come back as the same object in place, and as a new image of the same size when
// copying.
TEST(ExpandAlphaColorsTest, EmptyImagesAreReturnedAsTheyAre)
{
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        RefPtr<TImage> image = MakeImage(width, height);
        EXPECT_EQ(ExpandAlphaColors(image, nullptr, 0.0f, true).Get(), image.Get());
        RefPtr<TImage> copy = ExpandAlphaColors(image, nullptr, 0.0f, false);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->width, width);
        EXPECT_EQ(copy->height, height);
    }
}

TEST(ExpandAlphaColorsTest, RefusesWhatItCannotServe)
{
    RefPtr<TImage> image = MakeImage(4, 4);
    EXPECT_FALSE(ExpandAlphaColors(nullptr, nullptr, 0.0f, true));
    EXPECT_FALSE(ExpandAlphaColors(image, MakeImage(4, 2), 0.0f, true));  // same width, other height
    EXPECT_FALSE(ExpandAlphaColors(MakeImage(8, 8, PixelFormat(65)), nullptr, 0.0f, true));

    RefPtr<TImage> view = new TImage();  // a borrowed level whose pitch is shorter than a row
    uint8_t pixels[64] = {};
    view->width = 4;
    view->height = 4;
    view->format = fmt_unorm8_c4;
    view->release = nullptr;
    view->AddLevel(pixels, 8);
    EXPECT_FALSE(ExpandAlphaColors(view, nullptr, 0.0f, true));
    // A refusal leaves error text for the thread.
    EXPECT_NE(GetThreadErrorText(), nullptr);
}

TEST(ExpandAlphaColorsTest, ImageTooLargeToAllocateIsAnError)
{
    RefPtr<TImage> image = MakeImage(256, 256);
    FillPattern(image, 0);
    const std::vector<uint8_t> before = Bytes(image);
    {
        LimitedAllocator limited(16 * 1024);
        EXPECT_FALSE(ExpandAlphaColors(image, nullptr, 0.0f, false));  // the copy
        // 262144 bytes is 256 * 256 pixels * 4 bytes.
        EXPECT_STREQ(GetThreadErrorText(), "Out Of Memory -> alpha expansion: cannot allocate 262144 bytes for a 256 x 256 image");
        // In place there is no copy, but the coarse level still needs memory, so the call fails
        // with an out-of-memory message.
        EXPECT_FALSE(ExpandAlphaColors(image, nullptr, 0.0f, true));   // the coarse level
        EXPECT_EQ(std::string(GetThreadErrorText()).rfind("Out Of Memory -> ", 0), 0u);
    }
    // The image is unchanged after both failures.
    EXPECT_EQ(Bytes(image), before);
}

} // namespace

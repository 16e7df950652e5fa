// A level brought into the encoder's layout: converted to 8-bit RGBA or half-float RGBA,
// padded to whole blocks by repeating the last texel and row, or handed over in place.
#include "Tools/texmill/DdsLevelTexels.h"
#include "tests/texmill/DdsTestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Channel c of texel (x, y) of a half-float surface.
float HalfAt(const rgba_surface& s, int32_t x, int32_t y, int32_t c)
{
    uint16_t h;
    std::memcpy(&h, s.ptr + int64_t(y) * s.stride + x * 8 + c * 2, 2);
    return DdsOut::HalfToFloat(h);
}

} // namespace

TEST(DdsLevelTexels, EightBitLevelInPlaceWhenWholeBlocks)
{
    std::vector<uint8_t> texels = DdsOut::Pattern(8, 4, 4);
    DdsLevelTexels level(8, 4, fmt_unorm8_c4);
    rgba_surface s{};
    ASSERT_TRUE(level.Prepare(8, 4, fmt_unorm8_c4, texels.data(), 32, &s));
    EXPECT_EQ(s.ptr, texels.data());
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.stride, 32);
}

TEST(DdsLevelTexels, RgbIsPaddedAndGetsOpaqueAlpha)
{
    const std::vector<uint8_t> rgb = DdsOut::Pattern(5, 3, 3);
    DdsLevelTexels level(5, 3, fmt_unorm8_c4);
    rgba_surface s{};
    ASSERT_TRUE(level.Prepare(5, 3, fmt_unorm8_c3, rgb.data(), 15, &s));
    ASSERT_EQ(s.width, 8);
    ASSERT_EQ(s.height, 4);
    ASSERT_EQ(s.stride, 32);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* texel = s.ptr + y * 32 + x * 4;
            const uint8_t* from = &rgb[(std::min(y, 2) * 5 + std::min(x, 4)) * 3];
            EXPECT_EQ(std::memcmp(texel, from, 3), 0) << x << "," << y;
            EXPECT_EQ(texel[3], 255) << x << "," << y;
        }
    // A smaller later level reuses the buffers of level 0.
    ASSERT_TRUE(level.Prepare(2, 1, fmt_unorm8_c3, rgb.data(), 15, &s));
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.stride, 16);
    EXPECT_EQ(std::memcmp(s.ptr + 3 * 16 + 3 * 4, &rgb[3], 3), 0);
}

TEST(DdsLevelTexels, HalfFloatsKeepValuesAboveOne)
{
    const float texels[2 * 4] = {2.5f, 0.25f, 1000.0f, 0.5f, 0.0f, 1.0f, 65504.0f, 1.0f};
    DdsLevelTexels level(2, 1, fmt_float16_c4);
    EXPECT_EQ(level.TexelSize(), 8);
    rgba_surface s{};
    ASSERT_TRUE(level.Prepare(2, 1, fmt_float32_c4, reinterpret_cast<const uint8_t*>(texels), 32, &s));
    ASSERT_EQ(s.width, 4);
    ASSERT_EQ(s.height, 4);
    ASSERT_EQ(s.stride, 32);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t c = 0; c < 4; ++c)
                EXPECT_EQ(HalfAt(s, x, y, c), texels[std::min(x, 1) * 4 + c]) << x << "," << y << "," << c;
}

TEST(DdsLevelTexels, EightBitToHalfFloatsInUnitRange)
{
    const uint8_t texels[4 * 3] = {0, 51, 255, 128, 255, 0, 102, 1, 7, 9, 200, 20};
    DdsLevelTexels level(1, 3, fmt_float16_c4);
    rgba_surface s{};
    ASSERT_TRUE(level.Prepare(1, 3, fmt_unorm8_c4, texels, 4, &s));
    ASSERT_EQ(s.width, 4);
    ASSERT_EQ(s.height, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(HalfAt(s, x, y, c), texels[std::min(y, 2) * 4 + c] / 255.0f, 0.001f) << x << "," << y;
}

TEST(DdsLevelTexels, MissingTexelsReadAsZero)
{
    DdsLevelTexels level(1, 1, fmt_unorm8_c4);
    rgba_surface s{};
    ASSERT_TRUE(level.Prepare(1, 1, fmt_unorm8_c3, nullptr, 0, &s));
    ASSERT_EQ(s.width, 4);
    ASSERT_EQ(s.height, 4);
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(s.ptr[i], 0) << i;
}

// A level already in the encoder's format but with a wider row pitch or at an address that is
// not a whole word is gathered first: the padded texels are those of the tight, aligned level.
TEST(DdsLevelTexels, WideOrMisalignedRowsGiveTheSameTexels)
{
    struct Case {
        PixelFormat format;
        int32_t texelSize;
    };
    for (const Case& c : {Case{fmt_unorm8_c4, 4}, Case{fmt_float16_c4, 8}}) {
        const int32_t w = 5, h = 3;
        std::vector<uint8_t> tight(size_t(w) * h * c.texelSize);
        for (size_t i = 0; i < tight.size(); ++i)
            tight[i] = uint8_t(i * 7 + 3);
        DdsLevelTexels reference(w, h, c.format);
        rgba_surface expected{};
        ASSERT_TRUE(reference.Prepare(w, h, c.format, tight.data(), w * c.texelSize, &expected));
        ASSERT_EQ(expected.width, 8);
        ASSERT_EQ(expected.height, 4);
        ASSERT_EQ(expected.stride, 8 * c.texelSize);
        const std::vector<uint8_t> want(expected.ptr, expected.ptr + size_t(expected.stride) * 4);
        // The edges repeat: the last column and the last row.
        EXPECT_EQ(std::memcmp(&want[7 * c.texelSize], &tight[4 * c.texelSize], size_t(c.texelSize)), 0);
        EXPECT_EQ(std::memcmp(&want[3 * expected.stride], &want[2 * expected.stride], size_t(expected.stride)), 0);

        struct Layout {
            int32_t offset;  // bytes before the first texel
            int32_t extra;   // bytes after each row
        };
        for (const Layout& l : {Layout{0, 12}, Layout{1, 0}, Layout{3, 5}}) {
            const int32_t pitch = w * c.texelSize + l.extra;
            std::vector<uint8_t> storage(size_t(l.offset) + size_t(pitch) * h, 0xEE);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(&storage[size_t(l.offset) + size_t(y) * pitch], &tight[size_t(y) * w * c.texelSize],
                            size_t(w) * c.texelSize);
            DdsLevelTexels level(w, h, c.format);
            rgba_surface s{};
            ASSERT_TRUE(level.Prepare(w, h, c.format, storage.data() + l.offset, pitch, &s));
            ASSERT_EQ(s.width, 8);
            ASSERT_EQ(s.height, 4);
            ASSERT_EQ(s.stride, expected.stride);
            EXPECT_EQ(std::vector<uint8_t>(s.ptr, s.ptr + size_t(s.stride) * 4), want)
                << c.texelSize << " " << l.offset << " " << l.extra;
        }
    }
}

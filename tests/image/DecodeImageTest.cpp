// Decoding the common formats through stb_image into a descriptor that owns the pixels. The
// fixtures are made by tests/fixtures/image/make_fixtures.py: 5 x 3 pixels, channel c of pixel
// (x, y) = (40x + 70y + 13c + 5) mod 256.
#include "image/DecodeImage.h"
#include "tests/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Mirrors the fixture pattern, so a decoded byte can be checked without a reference image; for
// example, pixel (2, 1), channel 1 is 80 + 70 + 13 + 5 = 168.
uint8_t PixelValue(int x, int y, int c)
{
    return uint8_t((x * 40 + y * 70 + c * 13 + 5) % 256);
}

struct Case {
    const char* file;
    int channels;
    PixelFormat format;
    int exactChannels;  // leading channels that must equal the pattern; 0 for lossy formats
};

} // namespace

TEST(DecodeImage, CommonFormats)
{
    // A PSD with three colour channels decodes to four, so only its first three are compared; a
    // GIF decodes to four channels. Rows with exactChannels 0 check only the format, sides and
    // layout, not pixel values.
    const Case cases[] = {
        {"grey_c1.png", 1, fmt_unorm8_c1, 1},
        {"grey_alpha_c2.png", 2, fmt_unorm8_c2, 2},
        {"rgb_c3.png", 3, fmt_unorm8_c3, 3},
        {"rgba_c4.png", 4, fmt_unorm8_c4, 4},
        {"grey_c1.jpg", 1, fmt_unorm8_c1, 0},
        {"rgb_c3.jpg", 3, fmt_unorm8_c3, 0},
        {"rgb_c3.bmp", 3, fmt_unorm8_c3, 3},
        {"rgba_c4.tga", 4, fmt_unorm8_c4, 4},
        {"rgb_c3_rle.tga", 3, fmt_unorm8_c3, 3},
        {"palette.gif", 4, fmt_unorm8_c4, 0},
        {"grey_c1.pgm", 1, fmt_unorm8_c1, 1},
        {"rgb_c3.ppm", 3, fmt_unorm8_c3, 3},
        {"rgb_c3.psd", 4, fmt_unorm8_c4, 3},
        {"rgb_c3.pic", 3, fmt_unorm8_c3, 3},
        {"rgb_c3.hdr", 3, fmt_unorm8_c3, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = ReadImageFixture(c.file);
        uint64_t size = bytes.size();
        TImageSurfaces d;
        DecodeImageFromMemory(bytes.data(), &size, &d);
        ASSERT_EQ(d.format, c.format) << c.file;
        EXPECT_EQ(d.width, 5) << c.file;
        EXPECT_EQ(d.height, 3) << c.file;
        EXPECT_EQ(d.depth, 1);
        EXPECT_EQ(d.mipCount, 1);
        EXPECT_EQ(d.flags, 0);
        ASSERT_NE(d.owned, nullptr) << c.file;
        EXPECT_EQ(d.surfaces[0].data, d.owned);
        // Rows are packed with no padding, so an RGB row is 5 * 3 = 15 bytes.
        EXPECT_EQ(d.surfaces[0].rowPitch, 5 * c.channels) << c.file;
        // Only one surface is filled, and the entry after it stays empty.
        EXPECT_EQ(d.surfaces[1].data, nullptr);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int ch = 0; ch < c.exactChannels; ++ch)
                    ASSERT_EQ(d.owned[y * 5 * c.channels + x * c.channels + ch], PixelValue(x, y, ch))
                        << c.file << " " << x << "," << y << "," << ch;
    }
}

TEST(DecodeImage, PsdWithoutAlphaIsOpaque)
{
    const std::vector<uint8_t> bytes = ReadImageFixture("rgb_c3.psd");
    uint64_t size = bytes.size();
    TImageSurfaces d;
    DecodeImageFromMemory(bytes.data(), &size, &d);
    ASSERT_EQ(d.format, fmt_unorm8_c4);
    // The image has 5 x 3 = 15 texels, and the alpha of each is byte 3 of its 4 bytes.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(d.owned[i * 4 + 3], 255);
}

TEST(DecodeImage, UndecodableBytesGiveNoPixels)
{
    // The inputs are empty, a 3-byte start of a DDS signature, a PNG signature cut off inside its
    // first chunk header, and 64 filler bytes.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'D', 'D', 'S'},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
        std::vector<uint8_t>(64, 0xAB),
    };
    for (const auto& input : inputs) {
        // The extra byte keeps the allocation non-empty when the input is empty. The decoder is
        // told only input.size(), so any read past that lands outside what it was given.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
        if (!input.empty())
            std::memcpy(exact.get(), input.data(), input.size());
        uint64_t size = input.size();
        TImageSurfaces d;
        DecodeImageFromMemory(exact.get(), &size, &d);
        EXPECT_EQ(d.format, fmt_invalid) << input.size();
        EXPECT_EQ(d.owned, nullptr);
        EXPECT_EQ(d.surfaces[0].data, nullptr);
    }
}

TEST(DecodeImage, EveryPrefixOfAPngIsSafe)
{
    const std::vector<uint8_t> bytes = ReadImageFixture("rgba_c4.png");
    for (uint64_t length = 0; length < bytes.size(); ++length) {
        // Every proper prefix is tried, from 0 bytes up to one byte short of the whole file.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[length + 1]);
        if (length)
            std::memcpy(exact.get(), bytes.data(), length);
        uint64_t size = length;
        TImageSurfaces d;
        DecodeImageFromMemory(exact.get(), &size, &d);
        // Each result must be one of two things: a full refusal with nothing allocated, or pixels
        // that sit in the owned buffer.
        if (d.format == fmt_invalid) {
            EXPECT_EQ(d.owned, nullptr);
            EXPECT_EQ(d.surfaces[0].data, nullptr);
        } else {
            EXPECT_EQ(d.surfaces[0].data, d.owned);
        }
    }
}

TEST(DecodeImage, SizeBeyondTheDecodersCountIsRefusedUnread)
{
    // The claimed size passes what stb_image can count; nothing is read, not even the bytes given.
    const std::vector<uint8_t> bytes = ReadImageFixture("rgb_c3.png");
    // This is one more than an int can hold, and stb_image takes its length as an int.
    uint64_t size = uint64_t(INT_MAX) + 1;
    TImageSurfaces d;
    DecodeImageFromMemory(bytes.data(), &size, &d);
    EXPECT_EQ(d.format, fmt_invalid);
    EXPECT_EQ(d.owned, nullptr);
    // The refused size is left as it was given.
    EXPECT_EQ(size, uint64_t(INT_MAX) + 1);
}

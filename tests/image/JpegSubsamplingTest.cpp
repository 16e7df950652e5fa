// Colour JPEGs of each chroma subsampling, with an edge of another colour at the right border,
// through the program's decoder. Files whose chroma is halved across (4:2:2) decode within 3
// levels of libjpeg at every texel, where the library's upsampler on its own gave the
// second-to-last texel of each row (the last one of an odd width) the colour of its left
// neighbours; the mend changes that texel alone. Files of every other subsampling decode byte
// for byte as before the mend. Fixtures, libjpeg's texels and the texels from before the mend
// are made by tests/fixtures/image/make_subsampling_fixtures.py.
#include "image/DecodeImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(TEXMILL_FIXTURES_DIR) + "/image/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
    const char* file;
    int width, height;
};

// The file's RGB texels as the program decodes them, rows back to back.
Bytes Decode(const Case& c)
{
    const Bytes file = ReadFixture(c.file);
    uint64_t size = file.size();
    TImageSurfaces d;
    EXPECT_EQ(DecodeImageFromMemory(file.data(), &size, &d), nullptr);
    EXPECT_EQ(d.format, fmt_unorm8_c3);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    if (!d.owned || d.format != fmt_unorm8_c3 || d.width != c.width || d.height != c.height)
        return {};
    return Bytes(d.owned, d.owned + size_t(c.width) * size_t(c.height) * 3);
}

struct Difference {
    int largest = 0;
    int x = -1, y = -1, channel = -1;
};

// The largest difference of two readings, and where it first is, over columns [x0, x1).
Difference Compare(const Case& c, const Bytes& a, const Bytes& b, int x0, int x1)
{
    Difference most;
    for (int y = 0; y < c.height; ++y)
        for (int x = x0; x < x1; ++x)
            for (int channel = 0; channel < 3; ++channel) {
                const size_t i = (size_t(y) * size_t(c.width) + size_t(x)) * 3 + size_t(channel);
                const int difference = std::abs(int(a[i]) - int(b[i]));
                if (difference > most.largest)
                    most = {difference, x, y, channel};
            }
    return most;
}

std::ostream& operator<<(std::ostream& out, const Difference& d)
{
    return out << d.largest << " at (" << d.x << ", " << d.y << ") channel " << d.channel;
}

} // namespace

TEST(JpegSubsampling, HalvedAcrossDecodesAsLibjpegToTheRightBorder)
{
    const Case cases[] = {
        {"edge_422_16x8_pillow.jpg", 16, 8},    // red, the last two columns blue
        {"edge_422_15x8_pillow.jpg", 15, 8},    // red, the last column blue
        {"edge_422_34x10_pillow.jpg", 34, 10},  // gradients, several blocks
        {"edge_422_37x19_pillow.jpg", 37, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes decoded = Decode(c);
        ASSERT_FALSE(decoded.empty());
        const Bytes libjpeg = ReadFixture(std::string(c.file) + ".texels");
        const Bytes before = ReadFixture(std::string(c.file) + ".stb_texels");
        ASSERT_EQ(libjpeg.size(), decoded.size());
        ASSERT_EQ(before.size(), decoded.size());
        EXPECT_LE(Compare(c, decoded, libjpeg, 0, c.width).largest, 3) << Compare(c, decoded, libjpeg, 0, c.width);
        // The one column the last pair of chroma samples was misweighed for, and only it, changed.
        const int mended = (c.width + 1) / 2 * 2 - 2;
        EXPECT_GT(Compare(c, before, libjpeg, mended, mended + 1).largest, 3) << "the file does not show the fault";
        EXPECT_EQ(Compare(c, decoded, before, 0, mended).largest, 0) << Compare(c, decoded, before, 0, mended);
        EXPECT_EQ(Compare(c, decoded, before, mended + 1, c.width).largest, 0)
            << Compare(c, decoded, before, mended + 1, c.width);
    }
}

TEST(JpegSubsampling, OtherSubsamplingsDecodeAsBefore)
{
    const Case cases[] = {
        {"edge_444_pillow.jpg", 37, 19},
        {"edge_420_pillow.jpg", 37, 19},
        {"edge_440_cjpeg.jpg", 37, 19},
        {"edge_411_cjpeg.jpg", 37, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes decoded = Decode(c);
        ASSERT_FALSE(decoded.empty());
        const Bytes before = ReadFixture(std::string(c.file) + ".stb_texels");
        ASSERT_EQ(before.size(), decoded.size());
        EXPECT_EQ(Compare(c, decoded, before, 0, c.width).largest, 0) << Compare(c, decoded, before, 0, c.width);
    }
}

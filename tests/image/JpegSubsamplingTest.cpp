// Colour JPEGs of each chroma subsampling, with an edge of another colour at the right border,
// through the program's decoder. Files whose chroma is halved across (4:2:2) decode within 3
// levels of libjpeg at every texel, where the library's upsampler on its own gave the
// second-to-last texel of each row (the last one of an odd width) the colour of its left
// neighbours; the mend changes that texel alone. Files of every other subsampling decode byte
// for byte as before the mend. Fixtures, libjpeg's texels and the texels from before the mend
// are made by tests/fixtures/image/make_subsampling_fixtures.py.
#include "image/DecodeImage.h"
#include "tests/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    const char* file;
    int width, height;
};

// The file's RGB texels, rows back to back, as the program decodes them now and as it decoded
// them before the mend; both empty when the decoding is not of the file's sides.
struct Readings {
    Bytes now, before;
};

Readings Read(const Case& c)
{
    const Bytes file = ReadImageFixture(c.file);
    uint64_t size = file.size();
    TImageSurfaces d;
    EXPECT_EQ(DecodeImageFromMemory(file.data(), &size, &d), nullptr);
    EXPECT_EQ(d.format, fmt_unorm8_c3);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    Readings r{{}, ReadImageFixture(std::string(c.file) + ".stb_texels")};
    const size_t samples = size_t(c.width) * size_t(c.height) * 3;
    EXPECT_EQ(r.before.size(), samples);
    if (!d.owned || d.format != fmt_unorm8_c3 || d.width != c.width || d.height != c.height ||
        r.before.size() != samples)
        return {};
    r.now.assign(d.owned, d.owned + samples);
    return r;
}

struct Difference {
    int largest = 0;
    int x = -1, y = -1, channel = -1;
};

std::ostream& operator<<(std::ostream& out, const Difference& d)
{
    return out << d.largest << " at (" << d.x << ", " << d.y << ") channel " << d.channel;
}

// The largest difference of two readings over columns [x0, x1), and where it first is.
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
        const Readings r = Read(c);
        const Bytes libjpeg = ReadImageFixture(std::string(c.file) + ".texels");
        ASSERT_FALSE(r.now.empty());
        ASSERT_EQ(libjpeg.size(), r.now.size());
        const Difference fromLibjpeg = Compare(c, r.now, libjpeg, 0, c.width);
        EXPECT_LE(fromLibjpeg.largest, 3) << fromLibjpeg;
        // The column of the last pair of chroma samples' left half changed, and only it.
        const int mended = (c.width + 1) / 2 * 2 - 2;
        EXPECT_GT(Compare(c, r.before, libjpeg, mended, mended + 1).largest, 3) << "the file does not show the fault";
        const Difference left = Compare(c, r.now, r.before, 0, mended);
        const Difference right = Compare(c, r.now, r.before, mended + 1, c.width);
        EXPECT_EQ(left.largest, 0) << left;
        EXPECT_EQ(right.largest, 0) << right;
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
        const Readings r = Read(c);
        ASSERT_FALSE(r.now.empty());
        const Difference change = Compare(c, r.now, r.before, 0, c.width);
        EXPECT_EQ(change.largest, 0) << change;
    }
}

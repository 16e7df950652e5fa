// Raw heightmaps into grey 8-bit RGB descriptors.
#include "image/RawHeightmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void Load(const std::vector<uint16_t>& samples, uint64_t bytes, TImageSurfaces* d)
{
    uint64_t size = bytes;
    LoadRawHeightmap(samples.data(), &size, d);
    EXPECT_EQ(size, bytes);
}

std::vector<uint8_t> Greys(const TImageSurfaces& d)
{
    std::vector<uint8_t> greys;
    for (int i = 0; i < d.width * d.height; ++i) {
        EXPECT_EQ(d.owned[3 * i], d.owned[3 * i + 1]);
        EXPECT_EQ(d.owned[3 * i], d.owned[3 * i + 2]);
        greys.push_back(d.owned[3 * i]);
    }
    return greys;
}

} // namespace

TEST(RawHeightmap, StretchesToFullRange)
{
    TImageSurfaces d;
    // Eight bytes give four 16-bit samples, so the map is 2 x 2; the span is 300 - 0, so 100 maps
    // to 100 * 255 / 300 = 85 and 200 to 170.
    Load({0, 100, 200, 300}, 8, &d);
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.format, fmt_unorm8_c3);
    EXPECT_EQ(d.mipCount, 1);
    EXPECT_EQ(d.flags, 0);
    ASSERT_NE(d.owned, nullptr);
    EXPECT_EQ(d.surfaces[0].data, d.owned);
    // Row pitch is two pixels of three bytes each.
    EXPECT_EQ(d.surfaces[0].rowPitch, 6);
    EXPECT_EQ(Greys(d), (std::vector<uint8_t>{0, 85, 170, 255}));
}

// Each map's smallest sample becomes 0 and its largest about 255, with the rest scaled between and
// truncated. For {0, 7, 3, 1}, 3 gives 109 (3 * 255 / 7 is about 109.3), and the largest sample
// gives 254, not 255. For {500, 400, 450, 400}, 450 gives 127 from 127.5.
TEST(RawHeightmap, SpanRoundingInSinglePrecision)
{
    struct Case {
        std::vector<uint16_t> samples;
        std::vector<uint8_t> greys;
    } cases[] = {
        {{0, 7, 3, 1}, {0, 254, 109, 36}},
        {{10, 13, 11, 12}, {0, 255, 85, 170}},
        {{0, 65535, 65535, 0}, {0, 255, 255, 0}},
        {{500, 400, 450, 400}, {255, 0, 127, 0}},
    };
    for (const Case& c : cases) {
        TImageSurfaces d;
        Load(c.samples, 8, &d);
        ASSERT_NE(d.owned, nullptr);
        EXPECT_EQ(Greys(d), c.greys);
    }
}

// None of these byte counts gives a square map: 6, 10 and 30 hold 3, 5 and 15 samples, and 3 and 7
// are odd. The descriptor keeps its format but gets no size and no buffer.
TEST(RawHeightmap, SizesThatAreNotSquare)
{
    const std::vector<uint16_t> samples(16, 7);
    for (uint64_t bytes : {6u, 3u, 7u, 10u, 30u}) {
        TImageSurfaces d;
        Load(samples, bytes, &d);
        EXPECT_EQ(d.width, 0) << bytes;
        EXPECT_EQ(d.height, 0);
        EXPECT_EQ(d.format, fmt_unorm8_c3);
        EXPECT_EQ(d.owned, nullptr);
        EXPECT_EQ(d.surfaces[0].data, nullptr);
    }
}

TEST(RawHeightmap, FlatAndEmptyMaps)
{
    TImageSurfaces one;
    // A single sample makes a 1 x 1 map; with no span between smallest and largest, its grey is 0,
    // as in the flat 3 x 3 map.
    Load({1234}, 2, &one);
    EXPECT_EQ(one.width, 1);
    ASSERT_NE(one.owned, nullptr);
    EXPECT_EQ(Greys(one), (std::vector<uint8_t>{0}));

    TImageSurfaces flat;
    Load(std::vector<uint16_t>(9, 40000), 18, &flat);
    EXPECT_EQ(Greys(flat), std::vector<uint8_t>(9, 0));

    TImageSurfaces empty;
    uint64_t zero = 0;
    // A null sample pointer is accepted when the size is zero.
    LoadRawHeightmap(nullptr, &zero, &empty);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
    EXPECT_EQ(empty.owned, nullptr);
}

TEST(RawHeightmap, SizeBeyondTheSquareRootsRangeGivesNoPixels)
{
    // Half of 8 GiB does not fit 32 bits; the samples are never read.
    uint64_t size = uint64_t(1) << 33;
    TImageSurfaces d;
    LoadRawHeightmap(nullptr, &size, &d);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.owned, nullptr);
}

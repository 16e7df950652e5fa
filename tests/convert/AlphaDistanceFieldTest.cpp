// The distance field on planes whose results follow from the distances by hand, and the
// squared distance transform against brute force.
#include "convert/AlphaDistanceField.h"
#include "tests/core/LimitedAllocator.h"
#include "core/ErrorKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Runs ComputeAlphaDistanceField from plane into a separate buffer pre-filled with 0x5A. A texel
// the function failed to write would show up as that filler byte in any comparison. EXPECT_TRUE
// records a failed call but still lets the test inspect the buffer.
std::vector<uint8_t> Field(const std::vector<uint8_t>& plane, int32_t width, int32_t height)
{
    std::vector<uint8_t> out(plane.size(), 0x5A);
    EXPECT_TRUE(ComputeAlphaDistanceField(Blob{plane.data(), plane.size()}, AlphaPlaneBytes{out.data(), out.size()},
                                          width, height));
    return out;
}

// Byte of a texel whose nearest opposite texel lies k texels away on a straight line.
uint8_t InsideByte(int k) { return k > 16 ? 255 : uint8_t(int((15.5f + k) / 32.0f * 255.0f + 0.5f)); }
// OutsideByte mirrors InsideByte below the midpoint. k texels outside maps to (16.5 - k) / 32 of
// 255, rounded, and anything past 16 clamps to 0. Example: k = 1 gives 15.5 / 32 * 255 = 123.52,
// and adding 0.5 then truncating gives 124. For comparison, InsideByte(1) is 16.5 / 32 * 255 =
// 131.48, which gives 131.
uint8_t OutsideByte(int k) { return k > 16 ? 0 : uint8_t(int((16.5f - k) / 32.0f * 255.0f + 0.5f)); }

// A plane with no opposite texel anywhere stays saturated. All-opaque maps to 255 everywhere and
// all-transparent to 0, which matches the k > 16 clamp of both helpers.
TEST(AlphaDistanceFieldTest, UniformPlanes)
{
    EXPECT_EQ(Field(std::vector<uint8_t>(35, 255), 7, 5), std::vector<uint8_t>(35, 255));
    EXPECT_EQ(Field(std::vector<uint8_t>(35, 0), 7, 5), std::vector<uint8_t>(35, 0));
}

// One opaque texel sits in the middle of a 9 x 9 transparent plane. It is one texel from
// transparency, so it expects InsideByte(1) = 131. Each of its four direct neighbours is one texel
// from it, so each expects OutsideByte(1) = 124.
TEST(AlphaDistanceFieldTest, SingleTexels)
{
    std::vector<uint8_t> plane(81, 0);
    plane[4 * 9 + 4] = 255;
    std::vector<uint8_t> out = Field(plane, 9, 9);
    EXPECT_EQ(out[4 * 9 + 4], 131);
    for (int i : {3 * 9 + 4, 5 * 9 + 4, 4 * 9 + 3, 4 * 9 + 5})
        EXPECT_EQ(out[i], 124) << i;

    // With a partial value of 128 at the centre, the test expects that texel to keep its byte
    // unchanged.
    plane[4 * 9 + 4] = 128;
    EXPECT_EQ(Field(plane, 9, 9)[4 * 9 + 4], 128);
}

// The same half-opaque plane is built twice, split along x (48 x 3) and along y (3 x 48), so both
// axes of the transform are checked. With kHalf = 24 the distances run past the clamp at 16.
TEST(AlphaDistanceFieldTest, StraightEdgeInBothDirections)
{
    constexpr int32_t kHalf = 24;
    // Opaque columns 0 .. 23, transparent 24 .. 47; the k-th column from the edge on each side.
    std::vector<uint8_t> columns(2 * kHalf * 3), rows(2 * kHalf * 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2 * kHalf; ++x)
            columns[y * 2 * kHalf + x] = x < kHalf ? 255 : 0;
    for (int32_t y = 0; y < 2 * kHalf; ++y)
        for (int32_t x = 0; x < 3; ++x)
            rows[y * 3 + x] = y < kHalf ? 255 : 0;
    const std::vector<uint8_t> a = Field(columns, 2 * kHalf, 3);
    const std::vector<uint8_t> b = Field(rows, 3, 2 * kHalf);
    // For k = 1 the inside texel is column 23, the last opaque one, and the outside texel is
    // column 24, the first transparent one. Each lies one texel from the other side. The rows
    // plane uses the same indices along y.
    for (int32_t k = 1; k <= kHalf; ++k) {
        for (int32_t j = 0; j < 3; ++j) {
            EXPECT_EQ(a[j * 2 * kHalf + kHalf - k], InsideByte(k)) << k;
            EXPECT_EQ(a[j * 2 * kHalf + kHalf - 1 + k], OutsideByte(k)) << k;
            EXPECT_EQ(b[(kHalf - k) * 3 + j], InsideByte(k)) << k;
            EXPECT_EQ(b[(kHalf - 1 + k) * 3 + j], OutsideByte(k)) << k;
        }
    }
    // These pin the helper arithmetic to literal bytes, so a change to the helpers cannot shift
    // both sides of the comparisons above unnoticed.
    EXPECT_EQ(InsideByte(1), 131);
    EXPECT_EQ(InsideByte(2), 139);
    EXPECT_EQ(InsideByte(16), 251);
    EXPECT_EQ(OutsideByte(1), 124);
    EXPECT_EQ(OutsideByte(2), 116);
    EXPECT_EQ(OutsideByte(16), 4);
}

// The line is run once as a row and once as a column, and the two results must match. The opaque
// run is texels 2..4. Texel 2 touches transparent texel 1, so it gets InsideByte(1). Texel 3 is
// two from texels 1 and 5, so it gets InsideByte(2). Texel 1 touches texel 2 and texel 0 is two
// away.
TEST(AlphaDistanceFieldTest, SingleLinesEitherWay)
{
    const std::vector<uint8_t> line = {0, 0, 255, 255, 255, 0, 64, 0};
    const std::vector<uint8_t> wide = Field(line, 8, 1);
    EXPECT_EQ(Field(line, 1, 8), wide);
    EXPECT_EQ(wide[2], InsideByte(1));
    EXPECT_EQ(wide[3], InsideByte(2));
    EXPECT_EQ(wide[1], OutsideByte(1));
    EXPECT_EQ(wide[0], OutsideByte(2));
}

// A linear congruential generator fills the plane. Each byte draws 0, 255 or a partial byte,
// depending on two bits of the state. Passing the same buffer as input and output must reproduce
// the separate-buffer result.
TEST(AlphaDistanceFieldTest, InPlaceMatchesSeparatePlanes)
{
    constexpr int32_t kWidth = 23, kHeight = 17;
    std::vector<uint8_t> plane(kWidth * kHeight);
    uint32_t s = 12345;
    for (auto& b : plane) {
        s = s * 1103515245u + 12345u;
        const uint32_t r = (s >> 16) % 4;
        b = r == 0 ? 0 : r == 1 ? 255 : uint8_t(s >> 8);
    }
    const std::vector<uint8_t> separate = Field(plane, kWidth, kHeight);
    ASSERT_TRUE(ComputeAlphaDistanceField(Blob{plane.data(), plane.size()}, AlphaPlaneBytes{plane.data(), plane.size()},
                                          kWidth, kHeight));
    EXPECT_EQ(plane, separate);
}

// Features are set to 0 and every other cell to 1e20, which stands in for no feature. Each result
// is compared with the brute-force minimum squared distance to the six features. Exact float
// equality is expected because all results are small integers.
TEST(AlphaDistanceFieldTest, TransformGivesExactSquaredDistances)
{
    constexpr int32_t kWidth = 37, kHeight = 9;  // more than two tiles of columns
    std::vector<float> grid(kWidth * kHeight, 1e20f);
    const int features[][2] = {{2, 1}, {11, 7}, {6, 4}, {0, 8}, {33, 2}, {20, 8}};
    for (const auto& f : features)
        grid[f[1] * kWidth + f[0]] = 0.0f;
    ASSERT_TRUE(DistanceTransform2D(DistanceGrid{grid.data(), grid.size()}, kWidth, kHeight));
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            int best = 1 << 30;
            for (const auto& f : features) {
                const int d = (x - f[0]) * (x - f[0]) + (y - f[1]) * (y - f[1]);
                best = d < best ? d : best;
            }
            EXPECT_EQ(grid[y * kWidth + x], float(best)) << x << "," << y;
        }

    // One feature holds 0.25 at index 2, so each output is (i - 2)^2 + 0.25. For example, index 5
    // gives 9 + 0.25 = 9.25. The scratch array z is one longer than the line, v is the same
    // length.
    std::vector<float> line = {1e20f, 1e20f, 0.25f, 1e20f, 1e20f, 1e20f};
    std::vector<float> d(line.size());
    std::vector<int32_t> v(line.size());
    std::vector<float> z(line.size() + 1);
    DistanceTransform1D(DistanceLine{line.data(), int32_t(line.size())}, d.data(), ParabolaScratch{v.data(), z.data()});
    EXPECT_EQ(d, (std::vector<float>{4.25f, 1.25f, 0.25f, 1.25f, 4.25f, 9.25f}));
}

// A zero width or height succeeds and leaves the single byte untouched, even though that buffer
// could not hold a row.
TEST(AlphaDistanceFieldTest, EmptyPlaneWritesNothing)
{
    uint8_t byte = 7;
    EXPECT_TRUE(ComputeAlphaDistanceField(Blob{&byte, 1}, AlphaPlaneBytes{&byte, 1}, 0, 5));
    EXPECT_TRUE(ComputeAlphaDistanceField(Blob{&byte, 1}, AlphaPlaneBytes{&byte, 1}, 5, 0));
    EXPECT_EQ(byte, 7);
}

// Cases in order: a negative width; 4 x 4 needing 16 bytes of a 12-byte buffer; an 11-byte input
// for 4 x 3 = 12 texels; and a size whose product far exceeds the buffers. The output still
// holding all 7s shows each refusal happens before any write.
TEST(AlphaDistanceFieldTest, RefusesBadSizes)
{
    std::vector<uint8_t> plane(12, 255);
    std::vector<uint8_t> out(12, 7);
    const Blob in{plane.data(), plane.size()};
    EXPECT_FALSE(ComputeAlphaDistanceField(in, AlphaPlaneBytes{out.data(), out.size()}, -3, 4));
    EXPECT_FALSE(ComputeAlphaDistanceField(in, AlphaPlaneBytes{out.data(), out.size()}, 4, 4));
    EXPECT_FALSE(ComputeAlphaDistanceField(Blob{plane.data(), 11}, AlphaPlaneBytes{out.data(), out.size()}, 4, 3));
    EXPECT_FALSE(ComputeAlphaDistanceField(in, AlphaPlaneBytes{out.data(), out.size()}, INT32_MAX, INT32_MAX));
    EXPECT_EQ(out, std::vector<uint8_t>(12, 7));
    std::vector<float> grid(11);
    // Eleven floats cannot hold a 4 x 3 grid, so the transform refuses.
    EXPECT_FALSE(DistanceTransform2D(DistanceGrid{grid.data(), grid.size()}, 4, 3));
}

// The allocator allows 64 KiB. The reported 131072 bytes is 8 bytes for each of the 128 x 128 =
// 16384 texels. The in-place plane must still be all 255 after the failure.
TEST(AlphaDistanceFieldTest, PlaneTooLargeToAllocateIsAnError)
{
    std::vector<uint8_t> plane(128 * 128, 255);
    {
        LimitedAllocator limited(64 * 1024);
        EXPECT_FALSE(ComputeAlphaDistanceField(Blob{plane.data(), plane.size()},
                                               AlphaPlaneBytes{plane.data(), plane.size()}, 128, 128));
        EXPECT_STREQ(GetThreadErrorText(), "Out Of Memory -> distance field: cannot allocate 131072 bytes");
    }
    EXPECT_EQ(plane, std::vector<uint8_t>(128 * 128, 255));
}

} // namespace

// Every kernel variant the processor can run against the scalar reference, over many sizes and
// misaligned buffers, with guard bytes around the destination that must stay untouched.
#include "kernels/KernelVariants.h"
#include "kernels/SimdLevel.h"
#include "kernels/SwapRedBlue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SwapFn = void (*)(int32_t, const uint8_t*, uint8_t*);
using PaddedFn = void (*)(int32_t, int32_t, int32_t, const uint8_t*, uint8_t*);

// minLevel is the detected level below which the variant is skipped; Dispatch has 0 because it
// picks its own variant.
struct Variant {
    const char* name;
    int32_t minLevel;
    SwapFn swap;
    PaddedFn padded;
};

const Variant kVariants[] = {
    {"Sse2", 0, SwapRedBlueSse2, CopyPaddedSwapRedBlueSse2},
    {"Sse41", 1, SwapRedBlueSse41, CopyPaddedSwapRedBlueSse41},
    {"Avx", 2, SwapRedBlueAvx, CopyPaddedSwapRedBlueAvx},
    {"Dispatch", 0, SwapRedBlue, CopyPaddedSwapRedBlue},
};

constexpr size_t kGuard = 40;
// Every byte outside the payload starts as this value, so any stray write changes a guard.
constexpr uint8_t kGuardByte = 0xCD;

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> v(bytes);
    // A linear congruential sequence: seeds that differ slightly are spread apart by the first
    // multiplication, and each byte takes bits 16-23 of the state.
    uint32_t s = seed * 2654435761u + 1;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 16);
    }
    return v;
}

// The destination buffer: a guard region, `offset` more guard bytes for misalignment, the
// payload, and a guard region after it.
struct Guarded {
    std::vector<uint8_t> bytes;
    size_t start;
    size_t size;
    // Layout is [kGuard][offset][payload][kGuard]; the offset bytes count as guard, so
    // GuardsIntact checks them too.
    Guarded(size_t payload, size_t offset) : bytes(kGuard + offset + payload + kGuard, kGuardByte), start(kGuard + offset), size(payload) {}
    uint8_t* data() { return bytes.data() + start; }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            if ((i < start || i >= start + size) && bytes[i] != kGuardByte)
                return false;
        return true;
    }
    std::vector<uint8_t> Payload() const { return {bytes.begin() + start, bytes.begin() + start + size}; }
};

class KernelVariantTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        // Variants the processor cannot run are skipped, not failed.
        if (DetectSimdLevel(ReadCpuFeatureRegisters()) < GetParam().minLevel)
            GTEST_SKIP() << "processor lacks " << GetParam().name;
    }
};

TEST_P(KernelVariantTest, SwapMatchesReferenceOverSizesAndAlignments)
{
    // Counts 0 to 70 cover empty input, short tails and several full vector widths. Source offsets
    // 0-3 and destination offsets 0, 3 and 6 misalign both buffers, while the reference always
    // writes at offset 0.
    for (int32_t count = 0; count <= 70; ++count) {
        for (size_t srcOffset = 0; srcOffset < 4; ++srcOffset) {
            for (size_t dstOffset = 0; dstOffset < 8; dstOffset += 3) {
                // The extra srcOffset bytes keep count * 4 readable bytes after the shifted start.
                std::vector<uint8_t> src = Pattern(size_t(count) * 4 + srcOffset, uint32_t(count));
                Guarded expected(size_t(count) * 4, 0);
                SwapRedBlueScalar(count, src.data() + srcOffset, expected.data());
                Guarded actual(size_t(count) * 4, dstOffset);
                GetParam().swap(count, src.data() + srcOffset, actual.data());
                ASSERT_EQ(actual.Payload(), expected.Payload()) << "count " << count << " offsets " << srcOffset << "," << dstOffset;
                ASSERT_TRUE(actual.GuardsIntact()) << "count " << count;
            }
        }
    }
}

TEST_P(KernelVariantTest, SwapWithZeroOrNegativeCountWritesNothing)
{
    const uint8_t src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // With a zero-byte payload, any write at all lands on a guard; INT32_MIN is the most negative
    // count possible.
    for (int32_t count : {0, -1, -8, INT32_MIN}) {
        Guarded dst(0, 0);
        GetParam().swap(count, src, dst.data());
        EXPECT_TRUE(dst.GuardsIntact()) << count;
    }
}

TEST_P(KernelVariantTest, PaddedCopyMatchesReferenceOverSizes)
{
    for (int32_t blockDim : {1, 2, 4, 8, 16}) {
        for (int32_t height = 0; height <= 6; ++height) {
            for (int32_t width = 0; width <= 19; ++width) {
                // Rounds up to a multiple of blockDim; the mask works only for powers of two:
                // width 5, blockDim 4 gives (8 & -4) = 8.
                const size_t pw = size_t((width + blockDim - 1) & -blockDim);
                const size_t ph = size_t((height + blockDim - 1) & -blockDim);
                const size_t out = (width && height) ? pw * ph * 4 : 0;
                // One offset, which changes with the size, misaligns both the source and the
                // variant's destination.
                const size_t offset = size_t(width + height) % 4;
                std::vector<uint8_t> src = Pattern(size_t(width) * size_t(height) * 4 + offset, uint32_t(width * 31 + height));
                Guarded expected(out, 0);
                CopyPaddedSwapRedBlueScalar(width, height, blockDim, src.data() + offset, expected.data());
                Guarded actual(out, offset);
                GetParam().padded(width, height, blockDim, src.data() + offset, actual.data());
                ASSERT_EQ(actual.Payload(), expected.Payload()) << width << "x" << height << " block " << blockDim;
                ASSERT_TRUE(actual.GuardsIntact()) << width << "x" << height << " block " << blockDim;
                // The reference's guards are checked too, so it must write exactly pw * ph * 4
                // bytes.
                ASSERT_TRUE(expected.GuardsIntact()) << width << "x" << height << " block " << blockDim;
            }
        }
    }
}

TEST_P(KernelVariantTest, NarrowSingleRowFillsFourRows)
{
    for (int32_t width = 1; width <= 4; ++width) {
        std::vector<uint8_t> src = Pattern(size_t(width) * 4, 7);
        Guarded dst(4 * 4 * 4, 0);
        // Padding to blockDim 4 turns one row into four, and columns past width repeat the last
        // pixel.
        GetParam().padded(width, 1, 4, src.data(), dst.data());
        std::vector<uint8_t> row(16);
        for (int32_t x = 0; x < 4; ++x) {
            // Columns past the source width copy the last source pixel.
            const int32_t from = x < width ? x : width - 1;
            const uint8_t* p = src.data() + from * 4;
            const uint8_t swapped[4] = {p[2], p[1], p[0], p[3]};
            std::memcpy(row.data() + x * 4, swapped, 4);
        }
        const std::vector<uint8_t> got = dst.Payload();
        for (int32_t y = 0; y < 4; ++y)
            EXPECT_EQ(std::vector<uint8_t>(got.begin() + y * 16, got.begin() + y * 16 + 16), row) << "width " << width << " row " << y;
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, KernelVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The reference itself, checked by hand.
TEST(SwapRedBlueScalarTest, ExchangesFirstAndThirdByte)
{
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8] = {};
    SwapRedBlueScalar(2, src, dst);
    const uint8_t want[8] = {3, 2, 1, 4, 7, 6, 5, 8};
    EXPECT_EQ(0, std::memcmp(dst, want, 8));
}

uint32_t Pixel(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(CopyPaddedSwapRedBlueScalarTest, ThreeByTwoIntoFourByFour)
{
    // Pixel (x, y) = {x, y, 100 + x, 200}: swapped it reads {100 + x, y, x, 200}.
    uint8_t src[3 * 2 * 4];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = src + (y * 3 + x) * 4;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(100 + x), p[3] = 200;
        }
    uint8_t dst[4 * 4 * 4];
    CopyPaddedSwapRedBlueScalar(3, 2, 4, src, dst);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Padding repeats the last column and the last row.
            const int sx = x < 3 ? x : 2;
            const int sy = y < 2 ? y : 1;
            const uint8_t want[4] = {uint8_t(100 + sx), uint8_t(sy), uint8_t(sx), 200};
            EXPECT_EQ(Pixel(dst + (y * 4 + x) * 4), Pixel(want)) << x << "," << y;
        }
}

TEST(CopyPaddedSwapRedBlueScalarTest, WholeBlocksGiveAPlainSwappedCopy)
{
    std::vector<uint8_t> src = Pattern(8 * 4 * 4, 3);
    std::vector<uint8_t> padded(src.size()), swapped(src.size());
    // 8 x 4 is already a whole number of 4 x 4 blocks, so no padding is added and the result
    // equals a plain swap of 32 pixels.
    CopyPaddedSwapRedBlueScalar(8, 4, 4, src.data(), padded.data());
    SwapRedBlueScalar(32, src.data(), swapped.data());
    EXPECT_EQ(padded, swapped);
}

TEST(CopyPaddedSwapRedBlueScalarTest, BlockDimTwoAddsOneColumnAndRow)
{
    std::vector<uint8_t> src = Pattern(3 * 3 * 4, 9);
    std::vector<uint8_t> dst(4 * 4 * 4);
    // blockDim 2 pads 3 x 3 to 4 x 4. Column 3 must equal column 2, and row 3 (16 bytes) must
    // equal row 2.
    CopyPaddedSwapRedBlueScalar(3, 3, 2, src.data(), dst.data());
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(Pixel(&dst[(y * 4 + 3) * 4]), Pixel(&dst[(y * 4 + 2) * 4])) << y;
    EXPECT_EQ(0, std::memcmp(&dst[3 * 16], &dst[2 * 16], 16));
}

TEST(CopyPaddedSwapRedBlueScalarTest, RefusesBlockDimThatIsNotAPowerOfTwo)
{
    std::vector<uint8_t> src = Pattern(3 * 3 * 4, 9);
    for (int32_t blockDim : {0, -4, 3, 6}) {
        std::vector<uint8_t> dst(64, kGuardByte);
        // Zero, negative and non-power-of-two sizes must leave all 64 destination bytes untouched.
        CopyPaddedSwapRedBlueScalar(3, 3, blockDim, src.data(), dst.data());
        EXPECT_EQ(dst, std::vector<uint8_t>(64, kGuardByte)) << blockDim;
    }
}

} // namespace

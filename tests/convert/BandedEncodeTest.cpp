/*
 * Block compression split into bands of block rows is checked byte for byte against whole-image
 * squish reference blocks. PlanBlockRowBands divides block rows into bands, and
 * EncodeBlockRowBands encodes those bands through a TaskScheduler. ConvertToBlockCompressed
 * encodes a whole level without a band count, and ConvertTask encodes one band. Output buffers end
 * in guard bytes, so any write past the last block fails the comparison. Refusal cases expect
 * Errors::InvalidFormat with the output left untouched; nullptr means success.
 */
#include "convert/BandedEncode.h"
#include "convert/CompressBlockRows.h"
#include "core/TaskScheduler.h"

#include "BlockTestImage.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every output buffer ends in this many bytes of this pattern, and ExpectBlocks checks each of
// them.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 32;

// Pairs a destination format with its squish flag and block size, so encoder and reference use the
// same codec.
struct BlockFormat {
    PixelFormat format;
    int32_t squishMode;
    int32_t bytesPerBlock;
};

constexpr BlockFormat kBC1{fmt_unorm_bc1, squish::kDxt1, 8};
constexpr BlockFormat kBC2{fmt_unorm_bc2, squish::kDxt3, 16};
constexpr BlockFormat kBC3{fmt_unorm_bc3, squish::kDxt5, 16};

// Blocks of a width-wide image, followed by guard bytes that must stay as they are.
struct BlockBuffer {
    int32_t pitch;  // a quarter of a row of blocks
    size_t size;
    std::vector<uint8_t> bytes;
};

// Widths and heights round up to whole 4 x 4 blocks. Example: 6 x 6 BC1 gives 2 blocks * 8 = 16
// bytes per block row, times 2 block rows = 32 bytes, then 32 guard bytes.
BlockBuffer MakeBlockBuffer(int32_t width, int32_t height, const BlockFormat& f)
{
    const int32_t rowBytes = (width + 3) / 4 * f.bytesPerBlock;
    const size_t size = size_t(rowBytes) * size_t((height + 3) / 4);
    return BlockBuffer{rowBytes / 4, size, std::vector<uint8_t>(size + kGuardBytes, kGuard)};
}

// Compares the block bytes first, then asserts that each byte after them still holds kGuard.
void ExpectBlocks(const BlockBuffer& out, const std::vector<uint8_t>& expected, const char* what)
{
    ASSERT_EQ(out.size, expected.size()) << what;
    EXPECT_EQ(0, std::memcmp(out.bytes.data(), expected.data(), expected.size())) << what;
    for (size_t i = out.size; i < out.bytes.size(); ++i)
        ASSERT_EQ(kGuard, out.bytes[i]) << what << ": byte " << i << " past the blocks was written";
}

bool AllGuard(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        if (b != kGuard)
            return false;
    return true;
}

TEST(PlanBlockRowBands, SplitsBlockRowsIntoNonEmptyBands)
{
    struct Case {
        int64_t blockRows;
        int32_t bandCount;
        std::vector<BlockRowBand> expected;
    };
    std::vector<BlockRowBand> sixtyFour;
    // 64 rows over 32 bands: band k starts at row 2k and holds 2 rows.
    for (int32_t k = 0; k < 32; ++k)
        sixtyFour.push_back({k, 2 * k, 2});
    // With fewer rows than bands, only as many bands as rows are filled, numbered 7, 15, 23, 31
    // for four rows. For 5 rows in 3 bands, the first band gets 1 row and the later two get 2
    // each. The 2^40 case shows the limits use 64 bits.
    const Case cases[] = {
        {64, 32, sixtyFour},
        {4, 32, {{7, 0, 1}, {15, 1, 1}, {23, 2, 1}, {31, 3, 1}}},
        {2, 32, {{15, 0, 1}, {31, 1, 1}}},
        {1, 32, {{31, 0, 1}}},
        {5, 3, {{0, 0, 1}, {1, 1, 2}, {2, 3, 2}}},
        {9, 1, {{0, 0, 9}}},
        // Large levels keep exact 64-bit band limits.
        {int64_t(1) << 40, 2, {{0, 0, int64_t(1) << 39}, {1, int64_t(1) << 39, int64_t(1) << 39}}},
    };
    for (const Case& c : cases) {
        std::vector<BlockRowBand> bands(size_t(c.bandCount));
        // Returns how many entries were filled; entries past the count are not checked.
        const int32_t count = PlanBlockRowBands(c.blockRows, c.bandCount, bands.data());
        ASSERT_EQ(int32_t(c.expected.size()), count) << c.blockRows << " rows in " << c.bandCount;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(c.expected[size_t(i)].band, bands[size_t(i)].band);
            EXPECT_EQ(c.expected[size_t(i)].firstBlockRow, bands[size_t(i)].firstBlockRow);
            EXPECT_EQ(c.expected[size_t(i)].blockRows, bands[size_t(i)].blockRows);
        }
    }
}

// Zero, negative or too many bands, no rows or negative rows, and a null array each return 0
// bands.
TEST(PlanBlockRowBands, RefusesEmptyAndOutOfRangeCounts)
{
    BlockRowBand bands[kConvertBandCount + 1];
    EXPECT_EQ(0, PlanBlockRowBands(8, 0, bands));
    EXPECT_EQ(0, PlanBlockRowBands(8, -3, bands));
    EXPECT_EQ(0, PlanBlockRowBands(8, kConvertBandCount + 1, bands));
    EXPECT_EQ(0, PlanBlockRowBands(0, 4, bands));
    EXPECT_EQ(0, PlanBlockRowBands(-1, 4, bands));
    EXPECT_EQ(0, PlanBlockRowBands(8, 4, nullptr));
}

// Banded encoding gives the blocks of one whole-image encode, for any band split, for levels
// with partial edge blocks and for levels smaller than one block. The source buffer is exactly
// the image, so a read past it shows under AddressSanitizer.
TEST(EncodeBlockRowBands, MatchesWholeImageEncodeForEveryBandCount)
{
    struct Size {
        int32_t width, height;
    };
    // Sizes include a single pixel, exact blocks, partial edge blocks and a 260-wide level.
    const Size sizes[] = {{6, 6}, {1, 1}, {4, 4}, {260, 36}, {2, 3}, {5, 9}, {17, 130}, {3, 17}};
    const BlockFormat formats[] = {kBC1, kBC2, kBC3};
    const int32_t bandCounts[] = {1, 2, 7, 32};
    uint32_t seed = 1;
    for (const Size& s : sizes) {
        const std::vector<uint8_t> image = blocktest::MakeImage(s.width, s.height, seed++, false);
        for (const BlockFormat& f : formats) {
            const std::vector<uint8_t> expected = blocktest::ReferenceBlocks(image, s.width, s.height, f.squishMode);
            for (int32_t bandCount : bandCounts) {
                BlockBuffer out = MakeBlockBuffer(s.width, s.height, f);
                // A nullptr result means success; flags 0 let the destination format choose the
                // codec.
                ASSERT_EQ(nullptr, EncodeBlockRowBands(RenderTaskScheduler(), s.width, s.height, fmt_unorm8_c4,
                                                       s.width * 4, image.data(), f.format, out.pitch,
                                                       out.bytes.data(), 0, bandCount));
                const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) + " format " +
                                         std::to_string(f.format) + " in " + std::to_string(bandCount) + " bands";
                ExpectBlocks(out, expected, what.c_str());
            }
        }
    }
}

TEST(ConvertToBlockCompressed, SquareLevelInThirtyTwoBands)
{
    const int32_t size = 256;
    const std::vector<uint8_t> image = blocktest::MakeImage(size, size, 77, false);
    const std::vector<uint8_t> expected = blocktest::ReferenceBlocks(image, size, size, squish::kDxt1);
    BlockBuffer out = MakeBlockBuffer(size, size, kBC1);
    ConvertToBlockCompressed(size, size, fmt_unorm8_c4, size * 4, image.data(), fmt_unorm_bc1, out.pitch,
                             out.bytes.data(), 0);
    ExpectBlocks(out, expected, "256x256 BC1");
}

// Bytes between source rows are never read into a block.
TEST(ConvertToBlockCompressed, SourcePitchSkipsRowPadding)
{
    // Each source row is padded with 12 bytes of 0xEE. The buffer ends right after the last row's
    // pixels, so a read of padding after the last row would go out of bounds.
    const int32_t width = 10, height = 7, pitch = width * 4 + 12;
    const std::vector<uint8_t> image = blocktest::MakeImage(width, height, 5, false);
    std::vector<uint8_t> padded(size_t(pitch) * (height - 1) + size_t(width) * 4, 0xEE);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&padded[size_t(y) * pitch], &image[size_t(y) * width * 4], size_t(width) * 4);
    BlockBuffer out = MakeBlockBuffer(width, height, kBC3);
    ConvertToBlockCompressed(width, height, fmt_unorm8_c4, pitch, padded.data(), fmt_unorm_bc3, out.pitch,
                             out.bytes.data(), 0);
    ExpectBlocks(out, blocktest::ReferenceBlocks(image, width, height, squish::kDxt5), "padded rows");
}

// A source in another layout is converted to RGBA8 before encoding.
TEST(ConvertToBlockCompressed, ConvertsOtherSourceFormats)
{
    const int32_t width = 9, height = 6;
    const std::vector<uint8_t> image = blocktest::MakeImage(width, height, 11, false);
    std::vector<uint8_t> bgra(image.size());
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    std::vector<uint8_t> opaque(image);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        bgra[4 * i + 0] = image[4 * i + 2];
        bgra[4 * i + 1] = image[4 * i + 1];
        bgra[4 * i + 2] = image[4 * i + 0];
        bgra[4 * i + 3] = image[4 * i + 3];
        std::memcpy(&rgb[3 * i], &image[4 * i], 3);
        // A three-channel source is expected to encode as if alpha were 255.
        opaque[4 * i + 3] = 255;
    }
    BlockBuffer fromBgra = MakeBlockBuffer(width, height, kBC3);
    ConvertToBlockCompressed(width, height, fmt_unorm8_bgra, width * 4, bgra.data(), fmt_unorm_bc3, fromBgra.pitch,
                             fromBgra.bytes.data(), 0);
    ExpectBlocks(fromBgra, blocktest::ReferenceBlocks(image, width, height, squish::kDxt5), "bgra source");

    BlockBuffer fromRgb = MakeBlockBuffer(width, height, kBC3);
    ConvertToBlockCompressed(width, height, fmt_unorm8_c3, width * 3, rgb.data(), fmt_unorm_bc3, fromRgb.pitch,
                             fromRgb.bytes.data(), 0);
    ExpectBlocks(fromRgb, blocktest::ReferenceBlocks(opaque, width, height, squish::kDxt5), "rgb source, alpha 255");
}

TEST(EncodeBlockRowBands, RefusesBadInputWithoutWriting)
{
    const int32_t width = 8, height = 8;
    const std::vector<uint8_t> image = blocktest::MakeImage(width, height, 3, false);
    struct Case {
        const char* what;
        PixelFormat src;
        PixelFormat dst;
        int32_t flags;
        int32_t bandCount;
        bool nullSource;
    };
    const Case cases[] = {
        {"zero bands", fmt_unorm8_c4, fmt_unorm_bc1, 0, 0, false},
        {"negative bands", fmt_unorm8_c4, fmt_unorm_bc1, 0, -1, false},
        {"more bands than tasks", fmt_unorm8_c4, fmt_unorm_bc1, 0, kConvertBandCount + 1, false},
        {"block-compressed source", fmt_unorm_bc3, fmt_unorm_bc1, 0, 32, false},
        {"invalid source", fmt_invalid, fmt_unorm_bc1, 0, 32, false},
        {"source code outside the table", PixelFormat(200), fmt_unorm_bc1, 0, 32, false},
        {"plain destination", fmt_unorm8_c4, fmt_unorm8_c4, 0, 32, false},
        // DXT5 blocks are 16 bytes; a BC1 destination has room for 8 per block.
        {"flags widen the blocks past the format", fmt_unorm8_c4, fmt_unorm_bc1, squish::kDxt5, 32, false},
        {"null source", fmt_unorm8_c4, fmt_unorm_bc1, 0, 32, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(256, kGuard);
        EXPECT_EQ(Errors::InvalidFormat,
                  EncodeBlockRowBands(RenderTaskScheduler(), width, height, c.src, width * 4,
                                      c.nullSource ? nullptr : image.data(), c.dst, 4, out.data(), c.flags,
                                      c.bandCount))
            << c.what;
        EXPECT_TRUE(AllGuard(out)) << c.what;
        std::vector<uint8_t> direct(256, kGuard);
        // CompressBlockRows takes no band count, so it is only required to write nothing when the
        // band count alone is not what made the case bad.
        CompressBlockRows(width, height, c.src, width * 4, c.nullSource ? nullptr : image.data(), c.dst, 4,
                          direct.data(), c.flags);
        if (c.bandCount >= 1 && c.bandCount <= kConvertBandCount) {
            EXPECT_TRUE(AllGuard(direct)) << c.what;
        }
    }
    // Zero or negative dimensions succeed and write nothing.
    std::vector<uint8_t> out(256, kGuard);
    EXPECT_EQ(nullptr, EncodeBlockRowBands(RenderTaskScheduler(), 0, 8, fmt_unorm8_c4, 0, image.data(),
                                           fmt_unorm_bc1, 4, out.data(), 0, 32));
    EXPECT_EQ(nullptr, EncodeBlockRowBands(RenderTaskScheduler(), 8, 0, fmt_unorm8_c4, 32, image.data(),
                                           fmt_unorm_bc1, 4, out.data(), 0, 32));
    EXPECT_EQ(nullptr, EncodeBlockRowBands(RenderTaskScheduler(), -4, 8, fmt_unorm8_c4, 32, image.data(),
                                           fmt_unorm_bc1, 4, out.data(), 0, 32));
    EXPECT_TRUE(AllGuard(out));
}

// Every band is encoded before the call returns, whichever scheduler runs it, also one that
// has shut down and so runs nothing any more.
TEST(EncodeBlockRowBands, EveryBandRunsOnAnyScheduler)
{
    const int32_t width = 12, height = 70;
    const std::vector<uint8_t> image = blocktest::MakeImage(width, height, 21, false);
    const std::vector<uint8_t> expected = blocktest::ReferenceBlocks(image, width, height, squish::kDxt1);

    // A live scheduler runs the bands.
    TaskScheduler running("Test Task");
    BlockBuffer a = MakeBlockBuffer(width, height, kBC1);
    ASSERT_EQ(nullptr, EncodeBlockRowBands(running, width, height, fmt_unorm8_c4, width * 4, image.data(),
                                           fmt_unorm_bc1, a.pitch, a.bytes.data(), 0, 32));
    ExpectBlocks(a, expected, "running scheduler");

    // The scheduler is left with nothing of the call: a later task runs alone and at once.
    struct Probe : VEK::Task {
        int runs = 0;
        void Execute() override { ++runs; }
    } probe;
    // A probe task submitted afterwards must run exactly once and be waitable, so the encode left
    // nothing pending on the scheduler.
    running.Submit(&probe, [](int) -> VEK::Task* { return nullptr; });
    EXPECT_TRUE(running.Wait(&probe));
    EXPECT_EQ(1, probe.runs);

    // After Shutdown the blocks must still come out complete and correct.
    TaskScheduler stopped("Stopped Task");
    stopped.Shutdown();
    BlockBuffer b = MakeBlockBuffer(width, height, kBC1);
    ASSERT_EQ(nullptr, EncodeBlockRowBands(stopped, width, height, fmt_unorm8_c4, width * 4, image.data(),
                                           fmt_unorm_bc1, b.pitch, b.bytes.data(), 0, 32));
    ExpectBlocks(b, expected, "scheduler after shutdown");
}

TEST(ConvertTask, EncodesItsBandOnce)
{
    const int32_t width = 8, height = 4;
    const std::vector<uint8_t> image = blocktest::MakeImage(width, height, 9, false);
    BlockBuffer out = MakeBlockBuffer(width, height, kBC1);
    // Fields describe one band covering the whole 8 x 4 image.
    VEK::ConvertTask task;
    task.width = width;
    task.rows = height;
    task.srcFormat = fmt_unorm8_c4;
    task.srcPitch = width * 4;
    task.src = image.data();
    task.dstFormat = fmt_unorm_bc1;
    task.dstPitch = out.pitch;
    task.dst = out.bytes.data();
    // HasRun reports false before Execute and true after.
    EXPECT_FALSE(task.HasRun());
    task.Execute();
    EXPECT_TRUE(task.HasRun());
    ExpectBlocks(out, blocktest::ReferenceBlocks(image, width, height, squish::kDxt1), "one band");
    // A second run leaves the blocks alone.
    std::memset(out.bytes.data(), 0, out.size);
    task.Execute();
    // After the bytes are zeroed, a second Execute must leave them zero, so a task encodes its
    // band only once.
    EXPECT_TRUE(std::all_of(out.bytes.begin(), out.bytes.begin() + ptrdiff_t(out.size),
                            [](uint8_t b) { return b == 0; }));
}

} // namespace

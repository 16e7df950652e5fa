// The conversion stages called directly on a run's state: which levels the block decoding,
// the resize and the mip chain leave behind, their sizes and where their pixels come from, and
// what a stage says when it cannot have its memory.
#include "Tools/texmill/AlphaModes.h"
#include "Tools/texmill/ImageOutput.h"
#include "Tools/texmill/ResizeAndMips.h"
#include "Tools/texmill/SourceLoading.h"
#include "blocks/MemoryBlock.h"
#include "blocks/PersistStreamWrite.h"
#include "convert/BlockDecode.h"
#include "fs/WinFileBlock.h"
#include "tests/core/LimitedAllocator.h"
#include "tests/texmill/TestImages.h"

#include <stb_image_resize.h>

#include <gtest/gtest.h>

using namespace TexmillTest;

namespace {

// A state whose working descriptor owns w x h texels of `format` with the given pixels.
void MakeWorking(ConversionState& state, int32_t w, int32_t h, PixelFormat format, int32_t channels,
                 const std::vector<uint8_t>& pixels, int32_t rowPitch)
{
    TImageSurfaces& image = state.source;
    image.width = w;
    image.height = h;
    image.format = format;
    // The pixels are copied into a buffer the descriptor owns, so the caller's vector can go out
    // of scope. Level 0's data points into that buffer.
    image.owned = new uint8_t[pixels.size()];
    std::memcpy(image.owned, pixels.data(), pixels.size());
    // The row pitch is taken as given rather than computed from the width, so callers can build
    // padded rows. BgraWithPaddedRowsIsRefused passes 16 for a 3-texel row that needs only 12
    // bytes.
    image.surfaces[0] = {rowPitch, image.owned};
    state.working = &image;
    state.channels = channels;
}

// Loads source bytes as the converter does once the files are open.
bool Load(ConversionState& state, const std::string& bytes, OutputKind kind)
{
    // LoadSource reads from state.sourceBlock, so the test bytes are wrapped in a memory block to
    // stand in for an opened file.
    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock);
    block->Assign(bytes.data(), bytes.size());
    state.sourceBlock = block;
    ConverterOptions options;
    options.sourcePath = "in.dds";
    options.destinationPath = "out";
    options.outputKind = kind;
    // LoadSource prints a progress line to stdout, such as the "Converting in.png to out.png..."
    // line checked in the memory test. It is captured here and dropped so it does not clutter the
    // test output.
    testing::internal::CaptureStdout();
    const bool loaded = LoadSource(options, state);
    testing::internal::GetCapturedStdout();
    return loaded;
}

// The resize flag is on whenever either side is given. A side left at 0 is filled in by the resize
// stage: in ResizeSides, 128 x 0 becomes 128 x 128 and 0 x 32 becomes 32 x 32.
ConverterOptions MipOptions(int32_t mips, int32_t outWidth = 0, int32_t outHeight = 0)
{
    ConverterOptions options;
    options.mips = mips;
    options.outWidth = outWidth;
    options.outHeight = outHeight;
    options.resize = outWidth > 0 || outHeight > 0;
    return options;
}

// Each level's size is worked out here from level 0, halving per level and never going below 1.
// For 256 x 64, level 6 is (4, 1) and level 7 is (2, 1), because 64 >> 7 gives 0, which is raised
// to 1.
std::vector<std::pair<int, int>> LevelSizes(const TImageSurfaces& image)
{
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < image.mipCount; ++i)
        sizes.emplace_back(std::max(1, image.width >> i), std::max(1, image.height >> i));
    return sizes;
}

} // namespace

TEST(ConvertStages, FullMipCount)
{
    // The count follows the larger side halving down to 1. For 256 x 64 that is 256, 128, ..., 1,
    // which is 9 levels. For 5 x 3 it is 5, 2, 1, which is 3 levels. A 0 x 0 image still counts as
    // one level.
    EXPECT_EQ(FullMipCount(256, 64), 9);
    EXPECT_EQ(FullMipCount(1, 1), 1);
    EXPECT_EQ(FullMipCount(0, 0), 1);
    EXPECT_EQ(FullMipCount(5, 3), 3);
}

TEST(ConvertStages, MipCountsOn256x64)
{
    const std::vector<uint8_t> pixels = Gradient(256, 64, 4);
    const struct {
        int32_t mips;
        int32_t count;
    } cases[] = {{0, 9}, {3, 3}, {20, 9}, {-1, 9}, {9, 9}, {2, 2}};
    for (const auto& c : cases) {
        ConversionState state;
        MakeWorking(state, 256, 64, fmt_unorm8_c4, 4, pixels, 256 * 4);
        ASSERT_TRUE(BuildMipChain(MipOptions(c.mips), state));
        EXPECT_EQ(state.working->mipCount, c.count) << c.mips;
    }

    ConversionState state;
    MakeWorking(state, 256, 64, fmt_unorm8_c4, 4, pixels, 256 * 4);
    ASSERT_TRUE(BuildMipChain(MipOptions(0), state));
    const std::vector<std::pair<int, int>> expected = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4},
                                                       {8, 2},    {4, 1},    {2, 1},   {1, 1}};
    EXPECT_EQ(LevelSizes(*state.working), expected);
    // Each level is resampled from the one before, rows back to back.
    for (int i = 1; i < 9; ++i) {
        const auto [w, h] = expected[i];
        const auto [pw, ph] = expected[i - 1];
        const TImageSurfaces::Surface& level = state.working->surfaces[i];
        const TImageSurfaces::Surface& previous = state.working->surfaces[i - 1];
        ASSERT_EQ(level.rowPitch, w * 4);
        std::vector<uint8_t> want(size_t(w) * h * 4);
        // The reference level is resampled from the stage's own previous level, with rows packed
        // at w * 4. The expected bytes therefore only require that each level matches a plain stb
        // resize of the level above it.
        ASSERT_TRUE(stbir_resize_uint8(previous.data, pw, ph, previous.rowPitch, want.data(), w, h, w * 4, 4));
        EXPECT_EQ(std::vector<uint8_t>(level.data, level.data + want.size()), want) << i;
    }
}

TEST(ConvertStages, MipsOnOneTexelAndMipsOneChangeNothing)
{
    ConversionState single;
    MakeWorking(single, 1, 1, fmt_unorm8_c3, 3, {1, 2, 3}, 3);
    // A 1 x 1 image asked for a full chain holds only its own level.
    ASSERT_TRUE(BuildMipChain(MipOptions(0), single));
    EXPECT_EQ(single.working->mipCount, 1);

    ConversionState state;
    MakeWorking(state, 8, 8, fmt_unorm8_c1, 1, Gradient(8, 8, 1), 8);
    ASSERT_TRUE(BuildMipChain(MipOptions(1), state));
    EXPECT_EQ(state.working->mipCount, 1);
    // When mips is 1, no extra level storage is made at all.
    EXPECT_TRUE(state.levelBuffers.empty());
}

TEST(ConvertStages, ResizeSides)
{
    const std::vector<uint8_t> pixels = Gradient(256, 64, 3);
    const struct {
        int32_t outWidth, outHeight, width, height;
    } cases[] = {{128, 0, 128, 128}, {0, 32, 32, 32}, {100, 20, 100, 20}};
    for (const auto& c : cases) {
        ConversionState state;
        MakeWorking(state, 256, 64, fmt_unorm8_c3, 3, pixels, 256 * 3);
        ASSERT_TRUE(ResizeLevel0(MipOptions(1, c.outWidth, c.outHeight), state));
        EXPECT_EQ(state.working->width, c.width);
        EXPECT_EQ(state.working->height, c.height);
        EXPECT_EQ(state.working->surfaces[0].rowPitch, c.width * 3);
        // The resized level 0 replaces the owned buffer, with rows packed at width * 3.
        EXPECT_EQ(state.working->surfaces[0].data, state.working->owned);
    }
}

TEST(ConvertStages, ResizeThenMipsStartsFromResizedLevel)
{
    ConversionState state;
    MakeWorking(state, 256, 64, fmt_unorm8_c4, 4, Gradient(256, 64, 4), 256 * 4);
    const ConverterOptions options = MipOptions(0, 128, 0);
    ASSERT_TRUE(ResizeLevel0(options, state));
    ASSERT_TRUE(BuildMipChain(options, state));
    // The chain is counted from the resized 128 x 128 image, giving 128 down to 1, which is 8
    // levels. Counting from the original 256 x 64 would have given 9.
    EXPECT_EQ(state.working->mipCount, 8);
    EXPECT_EQ(LevelSizes(*state.working).front(), std::make_pair(128, 128));
}

// Resizing a DDS source that brought its own chain while the mip step stays off: the stale
// levels are rebuilt from the new level 0, as many as its size holds.
TEST(ConvertStages, ResizedSourceChainIsRebuilt)
{
    // Each level is filled with one value, 40 * i + 7: 7, 47, 87, 127 and 167. This lets any level
    // kept from the source be told apart from one rebuilt from level 0.
    const int levels = 5;  // 16 x 16 down to 1 x 1
    std::vector<uint8_t> data;
    for (int i = 0; i < levels; ++i) {
        const int side = 16 >> i;
        std::vector<uint8_t> level(size_t(side) * side * 4, uint8_t(40 * i + 7));
        data.insert(data.end(), level.begin(), level.end());
    }
    const std::string dds = MakeRgbDds(16, 16, 32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0xFF, 0xFF00, 0xFF0000,
                                       0xFF000000, data, levels);
    ConversionState state;
    ASSERT_TRUE(Load(state, dds, OutputKind_DDS));
    ASSERT_EQ(state.working->mipCount, levels);
    ASSERT_TRUE(ResizeLevel0(MipOptions(1, 8, 8), state));
    const TImageSurfaces& image = *state.working;
    // An 8 x 8 image holds 8, 4, 2 and 1, which is 4 levels, one fewer than the source's 5.
    ASSERT_EQ(image.mipCount, 4);
    const uint8_t* bytes = state.sourceBytes.get();
    const uint64_t sourceSize = dds.size();
    for (int i = 0; i < image.mipCount; ++i) {
        const int side = 8 >> i;
        const TImageSurfaces::Surface& level = image.surfaces[i];
        ASSERT_NE(level.data, nullptr);
        EXPECT_EQ(level.rowPitch, side * 4);
        // A level pointing anywhere inside the loaded source bytes would be a source level left in
        // place rather than rebuilt.
        EXPECT_FALSE(level.data >= bytes && level.data < bytes + sourceSize) << i;
        // Level 0 was all 7s: every level made from it holds 7s too.
        for (int t = 0; t < side * side * 4; ++t)
            ASSERT_EQ(level.data[t], 7) << i;
    }
}

TEST(ConvertStages, FloatImagesResizeAndMip)
{
    // The image is 8 x 4 RGBA floats. The pitch of 8 * 16 is 8 texels times 4 channels times 4
    // bytes.
    std::vector<float> texels(8 * 4 * 4, 0.75f);
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    ConversionState state;
    MakeWorking(state, 8, 4, fmt_float32_c4, 4, bytes, 8 * 16);
    // A width of 4 with the height left at 0 gives 4 x 4, so the chain that follows is 4, 2, 1.
    const ConverterOptions options = MipOptions(0, 4, 0);
    ASSERT_TRUE(ResizeLevel0(options, state));
    ASSERT_TRUE(BuildMipChain(options, state));
    const TImageSurfaces& image = *state.working;
    ASSERT_EQ(image.mipCount, 3);
    for (int i = 0; i < 3; ++i) {
        const int side = 4 >> i;
        ASSERT_EQ(image.surfaces[i].rowPitch, side * 16);
        const float* f = reinterpret_cast<const float*>(image.surfaces[i].data);
        for (int t = 0; t < side * side * 4; ++t)
            ASSERT_FLOAT_EQ(f[t], 0.75f) << i;
    }
}

TEST(ConvertStages, BlockSourceDecodesLevel0ForImagesAndEveryLevelForDds)
{
    // The source is 512 x 512 BC3 with 10 levels, from 512 down to 1.
    const std::string dds = MakeBc3Dds(512, 512, 10);
    ConversionState toPng;
    ASSERT_TRUE(Load(toPng, dds, OutputKind_PNG));
    // For an image output only level 0 is decoded, into the separate decoded descriptor, as 8-bit
    // RGBA.
    EXPECT_EQ(toPng.working, &toPng.decoded);
    EXPECT_EQ(toPng.working->format, fmt_unorm8_c4);
    EXPECT_EQ(toPng.working->mipCount, 1);
    EXPECT_EQ(toPng.channels, 4);

    ConversionState toDds;
    ASSERT_TRUE(Load(toDds, dds, OutputKind_DDS));
    ASSERT_EQ(toDds.working->mipCount, 10);
    for (int i = 0; i < 10; ++i) {
        const int side = 512 >> i;
        const TImageSurfaces::Surface& level = toDds.working->surfaces[i];
        ASSERT_EQ(level.rowPitch, side * 4);
        std::vector<uint8_t> want(size_t(side) * side * 4);
        // The reference decodes each source level with rows packed at side * 4, the same pitch the
        // stage is expected to use.
        DecodeBlockImage(side, side, fmt_unorm_bc3, toDds.source.surfaces[i].rowPitch, toDds.source.surfaces[i].data,
                         side * 4, want.data());
        EXPECT_EQ(std::vector<uint8_t>(level.data, level.data + want.size()), want) << i;
    }
}

// An uncompressed DDS source is not copied: its levels stay inside the source bytes.
TEST(ConvertStages, UncompressedDdsLevelsPointIntoSourceBytes)
{
    const std::string dds = MakeRgbDds(4, 4, 32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0xFF, 0xFF00, 0xFF0000,
                                       0xFF000000, Gradient(4, 4, 4));
    ConversionState state;
    ASSERT_TRUE(Load(state, dds, OutputKind_PNG));
    EXPECT_EQ(state.working, &state.source);
    // Level 0 starts right after the DDS header, which is the 4-byte magic plus the 124-byte
    // header structure. The level points into the loaded bytes instead of into a copy.
    EXPECT_EQ(state.working->surfaces[0].data, state.sourceBytes.get() + 128);
}

TEST(ConvertStages, BgraWithPaddedRowsIsRefused)
{
    ConversionState state;
    // A 3-texel BGRA row needs 12 bytes but has a pitch of 16. The PNG writer refuses these padded
    // rows before writing anything.
    MakeWorking(state, 3, 2, fmt_unorm8_bgra, 4, std::vector<uint8_t>(2 * 16), 16);
    ConverterOptions options;
    options.outputKind = OutputKind_PNG;
    options.destinationPath = "out.png";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteImageOutput(options, state));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "texmill: error: unsupported line pitch.\n");
}

// A source whose size the system cannot tell is a failed read, not an empty file.
TEST(ConvertStages, FailedSizeQueryIsAReadFailure)
{
    // Both the raw path and the DDS/image path must treat a failed size query as a read error.
    // They differ only in the wording of the message.
    for (const bool raw : {false, true}) {
        ConversionState state;
        state.sourceBlock = RefPtr<VEK::IBlock>(new FS::CWinFS::Block(1 << 20, 1, "in.raw"));
        ConverterOptions options;
        options.sourcePath = "in.raw";
        options.destinationPath = "out.png";
        options.rawSource = raw;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadSource(options, state));
        // Nothing reaches stdout, so the progress line is printed only after the size is known.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  raw ? "texmill: error: failed read marl raw file! in.raw with error: File System Error\n"
                      : "texmill: error: failed to read input file: in.raw with error: File System Error\n");
        // No source bytes are kept after the failure.
        EXPECT_FALSE(state.sourceBytes);
    }
}

// Memory a stage cannot have ends the run with one message, whatever the stage: decoding,
// the alpha steps, resizing, the mip chain and writing. Each case leaves the source and the
// working image within the limit and the stage's own buffer beyond it.
TEST(ConvertStages, MemoryAStageCannotHaveIsOutOfMemory)
{
    enum class Stage { Load, Alpha, Resize, Mips, Write };
    // At 256 x 256 RGBA the PNG decodes to 262144 bytes, far above the 49152-byte limit set below.
    const std::string png = EncodePng(256, 256, 4, Gradient(256, 256, 4));
    const struct {
        const char* name;
        Stage stage;
        std::string source;  // loaded (else a working image of 256 x 256 RGBA)
        ConverterOptions options;
    } cases[] = {
        {"decoding a PNG", Stage::Load, png, {}},
        {"decoding a BC3 DDS", Stage::Load, MakeBc3Dds(128, 128, 1), {}},
        {"expanding alpha", Stage::Alpha, "", {}},
        {"resizing", Stage::Resize, "", MipOptions(1, 512, 512)},
        {"the mip chain", Stage::Mips, "", MipOptions(0)},
        {"writing a PNG", Stage::Write, "", {}},
    };
    // Each case runs its stage with allocation limited to 48 KiB. The buffer each stage needs is
    // larger than that: 65536 bytes for a 128 x 128 BC3 decode, 1 MiB for a 512 x 512 resize, and
    // 65536 bytes for the 128 x 128 first mip.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionState state;
        ConverterOptions options = c.options;
        options.sourcePath = "in.png";
        options.destinationPath = "out.png";
        options.outputKind = OutputKind_PNG;
        if (c.stage == Stage::Load) {
            RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock);
            block->Assign(c.source.data(), c.source.size());
            state.sourceBlock = block;
        } else {
            // The working image is allocated here, before the limit below takes effect, so only
            // the stage's own allocations count against it.
            MakeWorking(state, 256, 256, fmt_unorm8_c4, 4, HalfTransparentRgba(256, 256), 256 * 4);
        }
        RefPtr<VEK::CMemoryBlock> destination(new VEK::CMemoryBlock);
        // Output goes into a memory block so the test can check afterwards that a failing stage
        // wrote nothing.
        state.stream = new VEK::BlockPersistStreamWrite(destination.Get());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool done;
        {
            // The limit lasts only for this scope, so reading the captured output and checking the
            // results afterwards are not limited.
            LimitedAllocator limited(48 * 1024);
            // Every Stage value has a case here, so done is always set before it is read.
            switch (c.stage) {
            case Stage::Load: done = LoadSource(options, state); break;
            case Stage::Alpha: done = ApplyAlphaMode(options, state); break;
            case Stage::Resize: done = ResizeLevel0(options, state); break;
            case Stage::Mips: done = BuildMipChain(options, state); break;
            case Stage::Write: done = WriteImageOutput(options, state); break;
            }
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(done);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "texmill: error: out of memory.\n");
        // Only the load stage prints its progress line, and it does so before the allocation that
        // fails.
        EXPECT_EQ(out, c.stage == Stage::Load ? "texmill: Converting in.png to out.png...\n" : "");
        EXPECT_EQ(state.stream->Flush(false), nullptr);
        // Nothing of the failed run reached the destination block, even after the flush.
        EXPECT_EQ(destination->GetSize(), 0u);
    }
}

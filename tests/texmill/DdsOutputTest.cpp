// The DDS writer on descriptors made in memory and a stream that keeps what it is given: the
// header field by field, level sizes and padding, conversion of every working format to the
// encoder's texels (checked by decoding the blocks back), the preset that reaches the encoder,
// and every failure with its message, status and the bytes the stream holds afterwards.
#include "Tools/texmill/DdsLevelTexels.h"
#include "Tools/texmill/DdsOutput.h"
#include "fs/FileErrors.h"
#include "tests/core/LimitedAllocator.h"
#include "tests/texmill/DdsTestImages.h"
#include "texcomp/Profiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace DdsOut;

namespace {

// Keeps every byte appended, through Serialize alone (no buffer), until `budget` bytes have
// been taken; an append that would pass the budget is refused whole with "Disk Full".
class MemoryStream : public VEK::IPersistStream {
public:
    // With the default budget of UINT64_MAX no append is ever refused.
    explicit MemoryStream(uint64_t budget = UINT64_MAX) : m_budget(budget) {}
    // The check is written as a subtraction so that it cannot overflow. bytes.size() never passes
    // m_budget, so m_budget - bytes.size() is always the room left. Example: with budget 307 and
    // 276 bytes kept, a 32-byte append finds 31 bytes free and is refused, and nothing of it is
    // kept.
    ErrorKind Serialize(void* data, uint64_t size) override
    {
        if (size > m_budget - bytes.size())
            return Errors::DiskFull;
        bytes.append(static_cast<const char*>(data), size);
        return nullptr;
    }
    // Nothing is buffered, so there is nothing to flush, and Tell is just the count of bytes kept
    // so far.
    ErrorKind Flush(bool) override { return nullptr; }
    uint64_t Tell() override { return bytes.size(); }

    // Left public so that Write can copy the file out after the run.
    std::string bytes;

private:
    uint64_t m_budget;
};

// Status starts at -1, so a result that never received WriteDdsOutput's answer matches neither 0
// nor 1.
struct Written {
    int32_t status = -1;
    std::string file;
    std::string errors;
};

// Runs WriteDdsOutput once on a fresh MemoryStream, with only the destination, compression,
// profile and alpha mode set in the options, and returns the status, the bytes the stream kept,
// and everything written to the error stream. The messages go to a temporary file and are read
// back, so tests compare them exactly, including whether a trailing newline is present.
Written Write(const TImageSurfaces& image, CompressionMethod compression, EncoderProfile profile = Profile_Basic,
              AlphaMode alpha = AlphaMode_Expand, uint64_t budget = UINT64_MAX)
{
    ConverterOptions options;
    options.destinationPath = "out.dds";
    options.compression = compression;
    options.profile = profile;
    options.alpha = alpha;
    RefPtr<MemoryStream> stream = new MemoryStream(budget);
    FILE* errors = std::tmpfile();
    Written result;
    result.status = WriteDdsOutput(image, options, stream.Get(), errors);
    // The writer leaves the file position at the end; rewinding is needed before fread can return
    // what was written.
    std::rewind(errors);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), errors)) > 0)
        result.errors.append(buffer, n);
    std::fclose(errors);
    // Copied while the RefPtr still holds the stream.
    result.file = stream->bytes;
    return result;
}

// A single level of tightly packed 8-bit RGBA pattern texels, 4 bytes per texel.
void FillRgba(TImageSurfaces& image, int32_t w, int32_t h)
{
    FillDescriptor(image, w, h, fmt_unorm8_c4, 4, {Pattern(w, h, 4)});
}

} // namespace

// For 12 x 8, that is 3 x 2 = 6 blocks per method: 48 bytes for BC1, and 96 for BC3 and BC7. The
// DXGI code in the header is 71, 77 or 99 respectively.
TEST(DdsOutput, HeaderFieldsForEveryMethod)
{
    struct Case {
        CompressionMethod compression;
        uint32_t dxgi;
        size_t blockBytes;
    };
    for (const Case& c : {Case{Compression_BC1, 71, 8}, Case{Compression_BC3, 77, 16}, Case{Compression_BC7, 99, 16}}) {
        TImageSurfaces image;
        FillRgba(image, 12, 8);
        image.flags = TImageSurfaces::kFlagCubeMap | TImageSurfaces::kFlagMarker;  // never reaches the file
        const Written w = Write(image, c.compression);
        EXPECT_EQ(w.status, 0) << c.dxgi;
        EXPECT_EQ(w.errors, "");
        ASSERT_EQ(w.file.size(), 148 + 6 * c.blockBytes) << c.dxgi;
        EXPECT_EQ(w.file.substr(0, 148), ExpectedHeader(12, 8, 1, c.dxgi)) << c.dxgi;
    }
}

TEST(DdsOutput, MipChainLevelsBackToBack)
{
    // 256 x 256 with 9 levels: every level has its own block count; 2 x 2 and 1 x 1 take one
    // whole block each.
    TImageSurfaces image;
    std::vector<std::vector<uint8_t>> levels;
    for (int32_t i = 0; i < 9; ++i)
        levels.push_back(Pattern(256 >> i, 256 >> i, 4, i));  // a colour of its own per level
    FillDescriptor(image, 256, 256, fmt_unorm8_c4, 4, levels);
    const Written w = Write(image, Compression_BC1);
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.file.substr(0, 148), ExpectedHeader(256, 256, 9, 71));
    // 256 x 256 BC1 is 64 x 64 blocks of 8 bytes, which gives 32768. The 4 x 4, 2 x 2 and 1 x 1
    // levels each round up to a single block, hence the three 8s at the end.
    const size_t sizes[] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
    size_t offset = 148;
    for (int32_t i = 0; i < 9; ++i) {
        const int32_t side = 256 >> i;
        const std::vector<uint8_t> decoded = DecodeLevel(w.file, offset, side, side, fmt_unorm_bc1);
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_LE(MaxChannelError(decoded, levels[i], c), 10) << "level " << i << " channel " << c;
        // The levels follow each other with no gap, so the next one begins where this one ends.
        offset += sizes[i];
    }
    EXPECT_EQ(w.file.size(), offset);
}

TEST(DdsOutput, OddSidesArePaddedByRepeatingTheEdges)
{
    // 6 x 10 gives 2 x 3 blocks; the padded columns and rows repeat the last texel and row.
    TImageSurfaces image;
    const std::vector<uint8_t> source = Pattern(6, 10, 4);
    FillDescriptor(image, 6, 10, fmt_unorm8_c4, 4, {source});
    // NoExpand is chosen so that the padded texels reach the encoder unchanged and can be compared
    // against the edge-repeated copy.
    const Written w = Write(image, Compression_BC7, Profile_Basic, AlphaMode_NoExpand);
    ASSERT_EQ(w.status, 0);
    ASSERT_EQ(w.file.size(), 148u + 96u);
    // Decoded at the padded size of 8 x 12, so that the padding columns and rows are checked as
    // well as the image.
    const std::vector<uint8_t> decoded = DecodeLevel(w.file, 148, 8, 12, fmt_unorm_bc7);
    std::vector<uint8_t> padded(8 * 12 * 4);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 8; ++x)
            std::memcpy(&padded[(y * 8 + x) * 4], &source[(std::min(y, 9) * 6 + std::min(x, 5)) * 4], 4);
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_LE(MaxChannelError(decoded, padded, c), 6) << "channel " << c;
}

TEST(DdsOutput, RowPitchAndBgraOrderDoNotChangeTheBlocks)
{
    const std::vector<uint8_t> rgba = Pattern(9, 7, 4);
    std::vector<uint8_t> bgra = rgba;
    // Swapping bytes 0 and 2 of each texel turns the RGBA pattern into the same colours stored in
    // BGRA order.
    for (size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    TImageSurfaces tight, wide, swapped;
    FillDescriptor(tight, 9, 7, fmt_unorm8_c4, 4, {rgba});
    // Same texels as tight, but in rows with a wider pitch. The writer has to gather them into the
    // same level.
    FillDescriptor(wide, 9, 7, fmt_unorm8_c4, 4, {rgba}, 12);
    FillDescriptor(swapped, 9, 7, fmt_unorm8_bgra, 4, {bgra});
    const Written a = Write(tight, Compression_BC7);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(Write(wide, Compression_BC7).file, a.file);
    EXPECT_EQ(Write(swapped, Compression_BC7).file, a.file);
    // A second run on the same descriptor must give identical bytes, so the comparisons above
    // depend on nothing but the input.
    EXPECT_EQ(Write(tight, Compression_BC7).file, a.file);  // the same bytes every run
}

TEST(DdsOutput, ThreeChannelsGetOpaqueAlpha)
{
    TImageSurfaces image;
    const std::vector<uint8_t> rgb = Pattern(8, 8, 3);
    FillDescriptor(image, 8, 8, fmt_unorm8_c3, 3, {rgb});
    const Written w = Write(image, Compression_BC3);
    ASSERT_EQ(w.status, 0);
    const std::vector<uint8_t> decoded = DecodeLevel(w.file, 148, 8, 8, fmt_unorm_bc3);
    std::vector<uint8_t> expected = Pattern(8, 8, 4);
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = 255;
    // A missing alpha is filled with exactly 255, so zero error is allowed there. The colour
    // channels allow the BC3 loss of up to 10.
    EXPECT_EQ(MaxChannelError(decoded, expected, 3), 0);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_LE(MaxChannelError(decoded, expected, c), 10) << "channel " << c;
}

TEST(DdsOutput, OneChannelBecomesRedOnBlackOpaque)
{
    TImageSurfaces image;
    const std::vector<uint8_t> grey = Pattern(8, 4, 1);
    FillDescriptor(image, 8, 4, fmt_unorm8_c1, 1, {grey});
    const Written w = Write(image, Compression_BC1);
    ASSERT_EQ(w.status, 0);
    const std::vector<uint8_t> decoded = DecodeLevel(w.file, 148, 8, 4, fmt_unorm_bc1);
    ASSERT_EQ(decoded.size(), 8u * 4 * 4);
    for (size_t i = 0; i < grey.size(); ++i) {
        // Red carries the grey value within BC1 loss, while green, blue and alpha are filled
        // exactly.
        EXPECT_LE(std::abs(int32_t(decoded[i * 4]) - int32_t(grey[i])), 10) << i;
        EXPECT_EQ(decoded[i * 4 + 1], 0) << i;
        EXPECT_EQ(decoded[i * 4 + 2], 0) << i;
        EXPECT_EQ(decoded[i * 4 + 3], 255) << i;
    }
}

TEST(DdsOutput, FloatChannelsAreClampedToUnitRange)
{
    // Columns: below 0, inside, above 1 (red), and alpha above 1 too.
    std::vector<float> texels;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const float values[4] = {x < 4 ? -2.0f : 3.5f, 0.5f, x < 4 ? 1.0f : 0.0f, 7.0f};
            texels.insert(texels.end(), values, values + 4);
        }
    TImageSurfaces image;
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    FillDescriptor(image, 8, 4, fmt_float32_c4, 16, {bytes});
    const Written w = Write(image, Compression_BC3);
    ASSERT_EQ(w.status, 0);
    const std::vector<uint8_t> decoded = DecodeLevel(w.file, 148, 8, 4, fmt_unorm_bc3);
    ASSERT_EQ(decoded.size(), 8u * 4 * 4);
    for (int32_t i = 0; i < 32; ++i) {
        const bool left = i % 8 < 4;
        EXPECT_EQ(decoded[i * 4 + 0], left ? 0 : 255) << i;
        EXPECT_NEAR(decoded[i * 4 + 1], 128, 3) << i;
        EXPECT_EQ(decoded[i * 4 + 2], left ? 255 : 0) << i;
        // Alpha 7.0 clamps to 1.0 and decodes as exactly 255. Likewise -2.0 and 3.5 in red become
        // 0 and 255.
        EXPECT_EQ(decoded[i * 4 + 3], 255) << i;
    }
}

TEST(DdsOutput, BlocksAreThoseOfTheChosenPreset)
{
    // noexpand leaves the texels alone, so level 0 must be exactly the encoder's answer with
    // the preset the choice names: alpha presets for RGBA under any alpha mode but 0.
    const std::vector<uint8_t> rgba = Pattern(8, 8, 4);
    struct Case {
        AlphaMode alpha;
        void (*preset)(bc7_enc_settings*);
    };
    // AlphaMode_Unchanged is the case that must pick the opaque preset GetProfile_basic, even
    // though the source is RGBA.
    for (const Case& c : {Case{AlphaMode_NoExpand, GetProfile_alpha_basic}, Case{AlphaMode_Unchanged, GetProfile_basic}}) {
        TImageSurfaces image;
        FillDescriptor(image, 8, 8, fmt_unorm8_c4, 4, {rgba});
        const Written w = Write(image, Compression_BC7, Profile_Basic, c.alpha);
        ASSERT_EQ(w.status, 0);
        bc7_enc_settings settings{};
        c.preset(&settings);
        std::vector<uint8_t> texels = rgba;
        const rgba_surface surface{texels.data(), 8, 8, 32};
        std::vector<uint8_t> blocks(64);
        CompressBlocksBC7(&surface, blocks.data(), &settings);
        EXPECT_EQ(w.file.substr(148), std::string(blocks.begin(), blocks.end())) << int(c.alpha);
    }
}

TEST(DdsOutput, AlphaIsEncodedOnlyWithTheAlphaPresets)
{
    TImageSurfaces image;
    const std::vector<uint8_t> rgba = Pattern(8, 8, 4);
    FillDescriptor(image, 8, 8, fmt_unorm8_c4, 4, {rgba});
    const std::vector<uint8_t> kept = DecodeLevel(Write(image, Compression_BC7, Profile_Fast, AlphaMode_Expand).file,
                                                  148, 8, 8, fmt_unorm_bc7);
    // Under Expand with the fast profile, the alpha survives encoding within 4.
    EXPECT_LE(MaxChannelError(kept, rgba, 3), 4);
    const std::vector<uint8_t> opaque =
        DecodeLevel(Write(image, Compression_BC7, Profile_Fast, AlphaMode_Unchanged).file, 148, 8, 8, fmt_unorm_bc7);
    ASSERT_EQ(opaque.size(), rgba.size());
    // Under Unchanged, every decoded alpha is 255.
    for (size_t i = 3; i < opaque.size(); i += 4)
        EXPECT_EQ(opaque[i], 255) << i;
}

TEST(DdsOutput, RefusedProfilesLeaveTheHeadersAlone)
{
    struct Case {
        CompressionMethod compression;
        EncoderProfile profile;
    };
    // EncoderProfile(9) is a value outside the named profiles and is refused in the same way. In
    // every case the status is 1 and the stream holds exactly the 148-byte header, with DXGI 99
    // for BC7 and 95 for BC6H.
    for (const Case& c : {Case{Compression_BC7, Profile_VerySlow}, Case{Compression_BC6H, Profile_VeryFast},
                          Case{Compression_BC7, EncoderProfile(9)}}) {
        TImageSurfaces image;
        FillRgba(image, 8, 8);
        const Written w = Write(image, c.compression, c.profile);
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.errors, "texmill: error: unsupported profile.\n");
        EXPECT_EQ(w.file, ExpectedHeader(8, 8, 1, c.compression == Compression_BC7 ? 99 : 95));
    }
}

TEST(DdsOutput, Bc1AndBc3IgnoreTheProfile)
{
    for (CompressionMethod compression : {Compression_BC1, Compression_BC3}) {
        TImageSurfaces image;
        FillRgba(image, 8, 8);
        const Written slow = Write(image, compression, Profile_VerySlow);
        EXPECT_EQ(slow.status, 0);
        EXPECT_EQ(slow.errors, "");
        // The block bytes must be identical for the slowest and fastest profiles.
        EXPECT_EQ(slow.file, Write(image, compression, Profile_UltraFast).file);
    }
}

// An 8 x 4 float image: left block (0.25, 2.5, 0.0), right block a ramp up to 12 in red.
std::vector<float> HdrTexels()
{
    std::vector<float> texels;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // In the right block, x runs from 4 to 7, so red is 3, 6, 9, 12: the values go well
            // past 1.0.
            const float rgba[4] = {x < 4 ? 0.25f : 3.0f * float(x - 3), x < 4 ? 2.5f : 0.5f, x < 4 ? 0.0f : 1.0f, 1.0f};
            texels.insert(texels.end(), rgba, rgba + 4);
        }
    return texels;
}

TEST(DdsOutput, Bc6hKeepsValuesAboveOne)
{
    const std::vector<float> texels = HdrTexels();
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    TImageSurfaces image;
    FillDescriptor(image, 8, 4, fmt_float32_c4, 16, {bytes});
    const Written w = Write(image, Compression_BC6H, Profile_Basic, AlphaMode_Unchanged);
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.errors, "");
    EXPECT_EQ(w.file.substr(0, 148), ExpectedHeader(8, 4, 1, 95));
    // 8 x 4 is two BC6H blocks of 16 bytes each.
    ASSERT_EQ(w.file.size(), 148u + 32u);
    const std::vector<float> decoded = DecodeBc6hLevel(w.file, 148, 8, 4);
    ASSERT_EQ(decoded.size(), 8u * 4 * 3);
    for (int32_t i = 0; i < 32; ++i)
        for (int32_t c = 0; c < 3; ++c) {
            const float expected = texels[i * 4 + c];
            // The tolerance grows with the value. For red 12.0 it is 0.02 + 0.48 = 0.5, and for
            // 0.25 it is 0.03.
            EXPECT_NEAR(decoded[i * 3 + c], expected, 0.02f + 0.04f * expected) << i << " channel " << c;
        }
}

TEST(DdsOutput, Bc6hOfEightBitTexelsStaysInUnitRange)
{
    TImageSurfaces image;
    const std::vector<uint8_t> rgba = Pattern(8, 8, 4);
    FillDescriptor(image, 8, 8, fmt_unorm8_c4, 4, {rgba});
    const Written w = Write(image, Compression_BC6H, Profile_Fast);
    ASSERT_EQ(w.status, 0);
    const std::vector<float> decoded = DecodeBc6hLevel(w.file, 148, 8, 8);
    ASSERT_EQ(decoded.size(), 8u * 8 * 3);
    for (int32_t i = 0; i < 64; ++i)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(decoded[i * 3 + c], rgba[i * 4 + c] / 255.0f, 0.02f) << i << " channel " << c;
}

TEST(DdsOutput, Bc6hUltraFastTakesTheVeryFastPreset)
{
    // The level's half floats, encoded directly with the preset the choice names, give the
    // same blocks.
    const std::vector<float> texels = HdrTexels();
    std::vector<uint8_t> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    TImageSurfaces image;
    FillDescriptor(image, 8, 4, fmt_float32_c4, 16, {bytes});
    const Written w = Write(image, Compression_BC6H, Profile_UltraFast, AlphaMode_Unchanged);
    ASSERT_EQ(w.status, 0);

    DdsLevelTexels level(8, 4, fmt_float16_c4);
    rgba_surface surface{};
    // The row pitch of 128 is 8 texels of 16 bytes, one 32-bit float per channel. This is the same
    // conversion to half floats that the writer performs.
    ASSERT_TRUE(level.Prepare(8, 4, fmt_float32_c4, bytes.data(), 128, &surface));
    bc6h_enc_settings settings{};
    GetProfile_bc6h_veryfast(&settings);
    // 32 bytes are two 16-byte BC6H blocks for the 8 x 4 level.
    std::vector<uint8_t> blocks(32);
    CompressBlocksBC6H(&surface, blocks.data(), &settings);
    EXPECT_EQ(w.file.substr(148), std::string(blocks.begin(), blocks.end()));
}

TEST(DdsOutput, RefusedLevelEndsWithWriteFailed)
{
    // Level 0 (16 x 16, 128 bytes) fits the budget, level 1 does not.
    TImageSurfaces image;
    FillDescriptor(image, 16, 16, fmt_unorm8_c4, 4, {Pattern(16, 16, 4), Pattern(8, 8, 4)});
    const Written whole = Write(image, Compression_BC1);
    ASSERT_EQ(whole.file.size(), 148u + 128u + 32u);
    // The budget of 307 is one byte short of the whole 308-byte file. Level 1 (8 x 8, 32 bytes)
    // finds 31 bytes free and is refused whole, so the stream keeps the header and level 0. The
    // message has no trailing newline.
    const Written w = Write(image, Compression_BC1, Profile_Basic, AlphaMode_Expand, 148 + 128 + 31);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.errors, "Write failed. Disk Full");
    EXPECT_EQ(w.file, whole.file.substr(0, 148 + 128));
}

TEST(DdsOutput, RefusedHeaderEndsWithTheOutputFileError)
{
    // Every one of these budgets is below the 148-byte header, so the header itself is what gets
    // refused.
    for (uint64_t budget : {0, 4, 147}) {
        TImageSurfaces image;
        FillRgba(image, 4, 4);
        const Written w = Write(image, Compression_BC1, Profile_Basic, AlphaMode_Expand, budget);
        EXPECT_EQ(w.status, 1) << budget;
        EXPECT_EQ(w.errors, "texmill: error: failed to to write output file: out.dds with error: Disk Full");
        // Because refused appends leave nothing behind, at most the budget's worth of header bytes
        // can be present.
        EXPECT_LE(w.file.size(), budget);
    }
}

TEST(DdsOutput, ImageWithoutTexelsGetsOneZeroBlockPerLevel)
{
    // As a raw source of the wrong size leaves it: 0 x 0, no pixels. Nothing is read.
    TImageSurfaces image;
    image.format = fmt_unorm8_c3;
    image.width = 0;
    image.height = 0;
    // Even a 0 x 0 level is written as one 16-byte BC7 block, after a header that states 0 x 0
    // with one level.
    const Written w = Write(image, Compression_BC7);
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.file.substr(0, 148), ExpectedHeader(0, 0, 1, 99));
    EXPECT_EQ(w.file.size(), 148u + 16u);
}

TEST(DdsOutput, DescriptorsWithoutEncodableLevelsAreRefused)
{
    struct Case {
        PixelFormat format;
        int32_t mipCount;
    };
    // Refused: an invalid format, block-compressed working formats, and mip counts of 0, -3 and
    // 91. Each is refused before any byte is written, so the file stays empty.
    for (const Case& c : {Case{fmt_invalid, 1}, Case{fmt_unorm_bc1, 1}, Case{fmt_unorm_bc7, 1}, Case{fmt_unorm8_c4, 0},
                          Case{fmt_unorm8_c4, -3}, Case{fmt_unorm8_c4, 91}}) {
        TImageSurfaces image;
        image.format = c.format;
        image.width = 4;
        image.height = 4;
        image.mipCount = c.mipCount;
        const Written w = Write(image, Compression_BC1);
        EXPECT_EQ(w.status, 1) << c.format << " " << c.mipCount;
        EXPECT_EQ(w.errors, "texmill: error: unsupported format.\n");
        EXPECT_EQ(w.file, "");
    }
}

TEST(DdsOutput, SidesBeyondTheEncodersRowsAreRefused)
{
    // The kit counts sides and row pitches in 32 bits: a padded row of more than 2^31 bytes
    // cannot be handed over. The headers are already in the stream.
    TImageSurfaces image;
    image.format = fmt_unorm8_c4;
    image.width = INT32_MAX;
    image.height = 1;
    const Written w = Write(image, Compression_BC1);
    EXPECT_EQ(w.status, 1);
    // A width of INT32_MAX rounds up to 2^31 texels per padded row, which cannot be stated in 32
    // bits. The message names the sides as given.
    EXPECT_EQ(w.errors, "texmill: error: image too large: 2147483647 x 1\n");
    EXPECT_EQ(w.file, ExpectedHeader(INT32_MAX, 1, 1, 71));
}

TEST(DdsOutput, BuffersThatCannotBeHadAreOutOfMemory)
{
    // Every buffer the writer makes for these levels passes 16 KiB: the texels converted to the
    // encoder's layout, the level padded to whole blocks, and the encoded blocks.
    const struct {
        const char* name;
        int32_t side;
        PixelFormat format;
        int32_t channels;
        CompressionMethod compression;
    } cases[] = {
        {"converted texels", 128, fmt_unorm8_c3, 3, Compression_BC1},
        {"padded level", 130, fmt_unorm8_c4, 4, Compression_BC1},
        {"encoded blocks", 256, fmt_unorm8_c4, 4, Compression_BC3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TImageSurfaces image;
        FillDescriptor(image, c.side, c.side, c.format, c.channels, {Pattern(c.side, c.side, c.channels)});
        Written w;
        {
            // The limit applies only inside this scope and is lifted before the expectations run.
            LimitedAllocator limited(16 * 1024);
            w = Write(image, c.compression);
        }
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.errors, "texmill: error: out of memory.\n");
        // The header is written before any of these buffers is requested, so exactly its 148 bytes
        // are in the stream.
        EXPECT_EQ(w.file.size(), 148u);  // the headers alone
    }
}

// DDS output as a user meets it: sources of every kind the converter takes (RGBA, RGB and grey
// PNG, 32-bit float DDS, block-compressed DDS) to DDS files with BC1, BC3, BC6H or BC7 blocks.
// Each case checks the exit code and both output streams exactly, the header word by word, the
// level sizes, and the blocks decoded back against the source.
#include "Tools/texmill/CacheCheck.h"
#include "Tools/texmill/DdsLevelTexels.h"
#include "Tools/texmill/Options.h"
#include "blocks/HashStream.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/DdsTestImages.h"
#include "texcomp/Profiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace DdsOut;

namespace {

// Standard output of a conversion that gets as far as writing.
std::string Converting(const std::string& source, const std::string& destination)
{
    return "texmill: Converting " + source + " to " + destination + "...\n";
}

// XXH3-128 of bytes, its 16 bytes as held in memory.
std::string RawHash(const std::string& bytes)
{
    VEK::HashXXH3_128 hash;
    hash.Update(bytes.data(), bytes.size());
    const Blob digest = hash.Final();
    return std::string(reinterpret_cast<const char*>(digest.data), digest.size);
}

// The content hash the cache prints for a file: XXH3-128 in its text form.
std::string HashText(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : RawHash(bytes)) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The key under which a run with these arguments (after the program path) records itself:
// version 7, the settings text of the scanned options, the source's content hash.
std::string ProcessHashText(const std::vector<std::string>& args, const std::string& source)
{
    std::vector<std::string> argStrings = {"texmill"};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    ConverterOptions options;
    EXPECT_EQ(ParseCommandLine(int32_t(argv.size()), argv.data(), options, stderr), CommandLineResult::Convert);
    return HashText(std::string("\x07\x00\x00\x00", 4) + CacheSettingsText(options) + RawHash(source));
}

struct Conversion {
    std::vector<std::string> args;    // after the program path
    std::string source;               // the source's bytes
    CliResult result;
    std::string file;                 // the destination's bytes afterwards
    bool fileExists = false;          // whether the run left a destination file
    std::vector<std::string> cached;  // what the run stored in its cache folder
};

// Converts source (stored as sourceName) to out.dds with --force, so that every run converts,
// and a cache store in the run folder, whatever the environment says.
Conversion Convert(const std::string& sourceName, const std::string& source, const std::vector<std::string>& options)
{
    CliFolder folder;
    folder.WriteFile(sourceName, source);
    std::vector<std::string> args = {sourceName, "out.dds", "--force", "--local_cache", "cache"};
    args.insert(args.end(), options.begin(), options.end());
    Conversion run;
    run.args = args;
    run.source = source;
    run.result = folder.Run(args, {"JU_KVSTORE"});
    run.file = folder.ReadFile("out.dds");
    run.fileExists = folder.Exists("out.dds");
    run.cached = FilesUnder(folder.Path() + "/cache");
    return run;
}

// A run that converted: the progress line, then the cache's line for the record it stored
// (the cache keeps its store in the run folder), naming the file just written; the record and
// the file's content are in the store.
void ExpectConverted(const Conversion& run, const std::string& sourceName)
{
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.out, Converting(sourceName, "out.dds") + "Writing src hash " +
                                  ProcessHashText(run.args, run.source) + " -> dst hash " + HashText(run.file) + "\n");
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.cached.size(), 2u) << "a node record and a content object";
}

// Level 0 of w x h tightly packed RGBA texels (sides multiples of 4) encoded with BC7 and a
// preset, as the header and blocks of a one-level file.
std::string Bc7FileOf(int32_t w, int32_t h, std::vector<uint8_t> rgba, void (*preset)(bc7_enc_settings*))
{
    bc7_enc_settings settings{};
    preset(&settings);
    const rgba_surface surface{rgba.data(), w, h, w * 4};
    std::vector<uint8_t> blocks(size_t(w / 4) * size_t(h / 4) * 16);
    CompressBlocksBC7(&surface, blocks.data(), &settings);
    return ExpectedHeader(uint32_t(w), uint32_t(h), 1, 99) + std::string(blocks.begin(), blocks.end());
}

std::vector<uint8_t> OpaqueRgba(std::vector<uint8_t> texels, int32_t channels)
{
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < texels.size(); i += channels) {
        for (int32_t c = 0; c < 4; ++c)
            rgba.push_back(c < channels ? texels[i + c] : c == 3 ? 255 : 0);
    }
    return rgba;
}

} // namespace

TEST(DdsOutputCli, Bc1MipChainOf256)
{
    const std::vector<uint8_t> source = Pattern(256, 256, 4);
    const Conversion run = Convert("in.png", PngOf(256, 256, 4, source), {"--compression", "BC1", "--mips", "0"});
    ExpectConverted(run, "in.png");
    EXPECT_EQ(HeaderWords(run.file), HeaderWords(ExpectedHeader(256, 256, 9, 71)));
    const size_t sizes[] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
    size_t total = 148;
    for (size_t size : sizes)
        total += size;
    ASSERT_EQ(run.file.size(), total);
    const std::vector<uint8_t> level0 = DecodeLevel(run.file, 148, 256, 256, fmt_unorm_bc1);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_LE(MaxChannelError(level0, source, c), 10) << "channel " << c;
    // The last level (1 x 1) is the mean of the image, near the ramp's middle.
    const std::vector<uint8_t> last = DecodeLevel(run.file, total - 8, 1, 1, fmt_unorm_bc1);
    const std::vector<uint8_t> middle = Pattern(3, 3, 4);
    ASSERT_EQ(last.size(), 4u);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_NEAR(last[c], middle[4 * 4 + c], 12) << "channel " << c;
}

TEST(DdsOutputCli, Bc7PadsSixByTenToWholeBlocks)
{
    const std::vector<uint8_t> source = Pattern(6, 10, 4);
    const Conversion run = Convert("in.png", PngOf(6, 10, 4, source), {"--compression", "BC7"});
    ExpectConverted(run, "in.png");
    EXPECT_EQ(HeaderWords(run.file), HeaderWords(ExpectedHeader(6, 10, 1, 99)));
    ASSERT_EQ(run.file.size(), 148u + 96u);
    const std::vector<uint8_t> decoded = DecodeLevel(run.file, 148, 6, 10, fmt_unorm_bc7);
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_LE(MaxChannelError(decoded, source, c), 6) << "channel " << c;
}

TEST(DdsOutputCli, RgbAndGreySourcesBecomeOpaqueRgba)
{
    struct Case {
        int32_t channels;
        const char* compression;
        PixelFormat blocks;
    };
    for (const Case& c : {Case{3, "BC3", fmt_unorm_bc3}, Case{1, "BC1", fmt_unorm_bc1}, Case{3, "BC7", fmt_unorm_bc7}}) {
        const std::vector<uint8_t> source = Pattern(16, 8, c.channels);
        const Conversion run = Convert("in.png", PngOf(16, 8, c.channels, source), {"--compression", c.compression});
        ExpectConverted(run, "in.png");
        const uint32_t dxgi = c.blocks == fmt_unorm_bc1 ? 71 : c.blocks == fmt_unorm_bc3 ? 77 : 99;
        EXPECT_EQ(HeaderWords(run.file), HeaderWords(ExpectedHeader(16, 8, 1, dxgi))) << c.compression;
        const std::vector<uint8_t> decoded = DecodeLevel(run.file, 148, 16, 8, c.blocks);
        const std::vector<uint8_t> expected = OpaqueRgba(source, c.channels);
        // A grey source fills red alone: green and blue are exactly 0, alpha exactly 255.
        for (int32_t channel = 0; channel < 4; ++channel)
            EXPECT_LE(MaxChannelError(decoded, expected, channel), channel < c.channels ? 10 : 0)
                << c.compression << " " << c.channels << " channel " << channel;
    }
}

TEST(DdsOutputCli, FloatSourceIsClampedForBc1)
{
    std::vector<float> texels;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const float rgba[4] = {x < 4 ? -2.0f : 3.5f, 0.5f, x < 4 ? 1.0f : 0.0f, 7.0f};
            texels.insert(texels.end(), rgba, rgba + 4);
        }
    const std::string dds = DdsOf(8, 4, 2 /* R32G32B32A32_FLOAT */, texels.data(), texels.size() * 4);
    const Conversion run = Convert("in.dds", dds, {"--compression", "BC1", "--alpha", "0"});
    ExpectConverted(run, "in.dds");
    EXPECT_EQ(HeaderWords(run.file), HeaderWords(ExpectedHeader(8, 4, 1, 71)));
    const std::vector<uint8_t> decoded = DecodeLevel(run.file, 148, 8, 4, fmt_unorm_bc1);
    ASSERT_EQ(decoded.size(), 8u * 4 * 4);
    for (int32_t i = 0; i < 32; ++i) {
        const bool left = i % 8 < 4;
        EXPECT_EQ(decoded[i * 4 + 0], left ? 0 : 255) << i;
        EXPECT_NEAR(decoded[i * 4 + 1], 128, 3) << i;
        EXPECT_EQ(decoded[i * 4 + 2], left ? 255 : 0) << i;
    }
}

TEST(DdsOutputCli, FloatSourceWithBc6hKeepsItsRange)
{
    // Under alpha mode 0 and every profile but the refused one; ultrafast takes the veryfast
    // preset.
    std::vector<float> texels;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const float rgba[4] = {x < 4 ? 6.0f : 0.125f, 1.5f, x < 4 ? 0.0f : 0.75f, 1.0f};
            texels.insert(texels.end(), rgba, rgba + 4);
        }
    const std::string dds = DdsOf(8, 4, 2, texels.data(), texels.size() * 4);
    for (const char* profile : {"ultrafast", "fast", "basic", "slow", "veryslow"}) {
        const Conversion run = Convert("in.dds", dds, {"--compression", "BC6H", "--alpha", "0", "--profile", profile});
        ExpectConverted(run, "in.dds");
        EXPECT_EQ(HeaderWords(run.file), HeaderWords(ExpectedHeader(8, 4, 1, 95))) << profile;
        const std::vector<float> decoded = DecodeBc6hLevel(run.file, 148, 8, 4);
        ASSERT_EQ(decoded.size(), 8u * 4 * 3) << profile;
        for (int32_t i = 0; i < 32; ++i)
            for (int32_t c = 0; c < 3; ++c) {
                const float expected = texels[i * 4 + c];
                EXPECT_NEAR(decoded[i * 3 + c], expected, 0.02f + 0.04f * expected) << profile << " " << i;
            }
    }
}

// The header goes out before the profile is looked at; the refusal then takes the file away,
// so no build takes a header-only file for an output.
TEST(DdsOutputCli, RefusedProfilesLeaveNoOutput)
{
    const std::string png = PngOf(8, 8, 4, Pattern(8, 8, 4));
    struct Case {
        const char* compression;
        const char* profile;
    };
    for (const Case& c : {Case{"BC7", "veryslow"}, Case{"bc7", "VerySlow"}, Case{"BC6H", "veryfast"}}) {
        const Conversion run = Convert("in.png", png, {"--compression", c.compression, "--profile", c.profile, "--mips", "0"});
        EXPECT_EQ(run.result.exitCode, 1) << c.compression << " " << c.profile;
        EXPECT_EQ(run.result.out, Converting("in.png", "out.dds"));
        EXPECT_EQ(run.result.err, "texmill: error: unsupported profile.\n");
        EXPECT_FALSE(run.fileExists) << c.compression << " " << c.profile;
        EXPECT_TRUE(run.cached.empty()) << c.compression << " " << c.profile;  // the cache is not updated
    }
}

TEST(DdsOutputCli, Bc1AndBc3IgnoreTheProfile)
{
    const std::string png = PngOf(8, 8, 4, Pattern(8, 8, 4));
    for (const char* compression : {"BC1", "BC3"}) {
        const Conversion slow = Convert("in.png", png, {"--compression", compression, "--profile", "veryslow"});
        ExpectConverted(slow, "in.png");
        const Conversion fast = Convert("in.png", png, {"--compression", compression, "--profile", "ultrafast"});
        ExpectConverted(fast, "in.png");
        EXPECT_EQ(slow.file, fast.file) << compression;
        EXPECT_EQ(slow.file.size(), 148u + (compression[2] == '1' ? 32u : 64u));
    }
}

TEST(DdsOutputCli, Bc7PresetFollowsTheAlphaMode)
{
    // noexpand and 0 leave the texels alone, so the blocks must be exactly those of the preset
    // that the choice names: the alpha preset, or the opaque one under alpha mode 0.
    const std::vector<uint8_t> source = Pattern(8, 8, 4);
    const std::string png = PngOf(8, 8, 4, source);
    struct Case {
        const char* alpha;
        void (*preset)(bc7_enc_settings*);
    };
    for (const Case& c : {Case{"noexpand", GetProfile_alpha_basic}, Case{"0", GetProfile_basic}}) {
        const Conversion run = Convert("in.png", png, {"--compression", "BC7", "--alpha", c.alpha});
        ExpectConverted(run, "in.png");
        bc7_enc_settings settings{};
        c.preset(&settings);
        std::vector<uint8_t> texels = source;
        const rgba_surface surface{texels.data(), 8, 8, 32};
        std::vector<uint8_t> blocks(64);
        CompressBlocksBC7(&surface, blocks.data(), &settings);
        EXPECT_EQ(run.file, ExpectedHeader(8, 8, 1, 99) + std::string(blocks.begin(), blocks.end())) << c.alpha;
    }
    // The default alpha mode keeps the alpha; mode 0 encodes it as opaque.
    const std::vector<uint8_t> kept =
        DecodeLevel(Convert("in.png", png, {"--compression", "BC7"}).file, 148, 8, 8, fmt_unorm_bc7);
    EXPECT_LE(MaxChannelError(kept, source, 3), 4);
    const std::vector<uint8_t> opaque =
        DecodeLevel(Convert("in.png", png, {"--compression", "BC7", "--alpha", "0"}).file, 148, 8, 8, fmt_unorm_bc7);
    ASSERT_EQ(opaque.size(), source.size());
    for (size_t i = 3; i < opaque.size(); i += 4)
        EXPECT_EQ(opaque[i], 255) << i;
}

TEST(DdsOutputCli, BlockCompressedSourceKeepsItsLevels)
{
    // A BC1 chain written by the converter, read back as a source and written again as BC7:
    // all its levels are decoded and re-encoded, and it counts as 8-bit RGBA.
    const std::vector<uint8_t> source = Pattern(32, 16, 4);
    const Conversion first = Convert("in.png", PngOf(32, 16, 4, source), {"--compression", "BC1", "--mips", "0"});
    ExpectConverted(first, "in.png");
    const Conversion second = Convert("in.dds", first.file, {"--compression", "BC7", "--profile", "fast"});
    ExpectConverted(second, "in.dds");
    EXPECT_EQ(HeaderWords(second.file), HeaderWords(ExpectedHeader(32, 16, 6, 99)));
    // 32x16, 16x8, 8x4, 4x2, 2x1, 1x1: 32 + 8 + 2 + 1 + 1 + 1 blocks of 16 bytes.
    ASSERT_EQ(second.file.size(), 148u + 45u * 16u);
    size_t firstOffset = 148;
    size_t secondOffset = 148;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t w = std::max(1, 32 >> i);
        const int32_t h = std::max(1, 16 >> i);
        const std::vector<uint8_t> before = DecodeLevel(first.file, firstOffset, w, h, fmt_unorm_bc1);
        const std::vector<uint8_t> after = DecodeLevel(second.file, secondOffset, w, h, fmt_unorm_bc7);
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_LE(MaxChannelError(after, before, c), 4) << "level " << i << " channel " << c;
        firstOffset += LevelBytes(w, h, 8);
        secondOffset += LevelBytes(w, h, 16);
    }
}

TEST(DdsOutputCli, LevelRefusedByAFullDeviceEndsWithWriteFailed)
{
    // The destination is a link to /dev/full, which takes no byte. 512 x 512 BC1 makes a level
    // 0 of 128 KiB, more than the stream's buffer holds after the headers, so the level goes
    // to the device at once and its refusal is the level's. The device refuses the growing of
    // the file that comes before each write, an error without a kind of its own.
    CliFolder folder;
    folder.WriteFile("in.png", PngOf(512, 512, 4, Pattern(512, 512, 4)));
    ASSERT_EQ(::symlink("/dev/full", (folder.Path() + "/full.dds").c_str()), 0);
    const CliResult r =
        folder.Run({"in.png", "full.dds", "--force", "--local_cache", "cache", "--compression", "BC1"}, {"JU_KVSTORE"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Converting("in.png", "full.dds"));
    EXPECT_EQ(r.err, "Write failed. File System Error");
    EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());  // a failed write records nothing
}

TEST(DdsOutputCli, Bc7PresetOfEachSource)
{
    // The pattern's alpha never reaches 0, so the default alpha mode's colour expansion leaves
    // every texel as it is: the file must hold exactly the blocks of the preset the choice names.
    const std::vector<uint8_t> rgba = Pattern(8, 8, 4);
    const std::vector<uint8_t> rgb = Pattern(8, 8, 3);
    struct Case {
        const char* name;
        std::string png;
        std::vector<std::string> options;
        std::vector<uint8_t> texels;  // what reaches the encoder
        void (*preset)(bc7_enc_settings*);
    };
    const Case cases[] = {
        {"RGBA, default alpha", PngOf(8, 8, 4, rgba), {}, rgba, GetProfile_alpha_basic},
        {"RGBA, alpha 0", PngOf(8, 8, 4, rgba), {"--alpha", "0"}, rgba, GetProfile_basic},
        {"RGB, alpha 1", PngOf(8, 8, 3, rgb), {"--alpha", "1"}, OpaqueRgba(rgb, 3), GetProfile_basic},
        {"RGBA, fast", PngOf(8, 8, 4, rgba), {"--profile", "FAST"}, rgba, GetProfile_alpha_fast},
        {"RGB, slow", PngOf(8, 8, 3, rgb), {"--profile", "slow"}, OpaqueRgba(rgb, 3), GetProfile_slow},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = {"--compression", "BC7"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Conversion run = Convert("in.png", c.png, options);
        ExpectConverted(run, "in.png");
        EXPECT_EQ(run.file, Bc7FileOf(8, 8, c.texels, c.preset)) << c.name;
    }
}

TEST(DdsOutputCli, Bc6hUltraFastIsTheVeryFastPreset)
{
    std::vector<float> texels;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const float rgba[4] = {0.25f * float(x), 4.0f - 0.5f * float(y), x < 4 ? 9.0f : 0.0f, 1.0f};
            texels.insert(texels.end(), rgba, rgba + 4);
        }
    const std::string dds = DdsOf(8, 4, 2, texels.data(), texels.size() * 4);
    const Conversion run = Convert("in.dds", dds, {"--compression", "BC6H", "--alpha", "0", "--profile", "ultrafast"});
    ExpectConverted(run, "in.dds");

    DdsLevelTexels level(8, 4, fmt_float16_c4);
    rgba_surface surface{};
    ASSERT_TRUE(level.Prepare(8, 4, fmt_float32_c4, reinterpret_cast<const uint8_t*>(texels.data()), 128, &surface));
    bc6h_enc_settings settings{};
    GetProfile_bc6h_veryfast(&settings);
    std::vector<uint8_t> blocks(32);
    CompressBlocksBC6H(&surface, blocks.data(), &settings);
    EXPECT_EQ(run.file, ExpectedHeader(8, 4, 1, 95) + std::string(blocks.begin(), blocks.end()));
}

TEST(DdsOutputCli, Bc6hOfAnEightBitSourceStaysInUnitRange)
{
    const std::vector<uint8_t> source = Pattern(8, 8, 4);
    const Conversion run = Convert("in.png", PngOf(8, 8, 4, source), {"--compression", "BC6H"});
    ExpectConverted(run, "in.png");
    EXPECT_EQ(HeaderWords(run.file), HeaderWords(ExpectedHeader(8, 8, 1, 95)));
    const std::vector<float> decoded = DecodeBc6hLevel(run.file, 148, 8, 8);
    ASSERT_EQ(decoded.size(), 8u * 8 * 3);
    for (int32_t i = 0; i < 64; ++i)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(decoded[i * 3 + c], source[i * 4 + c] / 255.0f, 0.02f) << i << " channel " << c;
}

TEST(DdsOutputCli, RgbWithBc3IsOpaqueOnEveryLevel)
{
    const std::vector<uint8_t> source = Pattern(16, 16, 3);
    const Conversion run = Convert("in.png", PngOf(16, 16, 3, source), {"--compression", "BC3", "--mips", "0"});
    ExpectConverted(run, "in.png");
    EXPECT_EQ(HeaderWords(run.file), HeaderWords(ExpectedHeader(16, 16, 5, 77)));
    ASSERT_EQ(run.file.size(), 148u + (16u + 4u + 1u + 1u + 1u) * 16u);
    size_t offset = 148;
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t side = 16 >> i;
        const std::vector<uint8_t> decoded = DecodeLevel(run.file, offset, side, side, fmt_unorm_bc3);
        ASSERT_EQ(decoded.size(), size_t(side) * side * 4) << "level " << i;
        for (size_t t = 3; t < decoded.size(); t += 4)
            EXPECT_EQ(decoded[t], 255) << "level " << i << " texel " << t / 4;
        offset += LevelBytes(side, side, 16);
    }
}

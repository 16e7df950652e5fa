// Radiance (.hdr) sources through the built executable. Into HDR files and BC6H DDS they keep
// their range (values above 1 survive); into every other output they take the image decoder's
// tone-mapped 8-bit road, byte for byte as they always have.
#include "Tools/texmill/DdsLevelTexels.h"
#include "Tools/texmill/ProfilePreset.h"
#include "Tools/texmill/SourceRoad.h"
#include "blocks/HashStream.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/DdsTestImages.h"
#include "tests/texmill/TestImages.h"
#include "texcomp/BC6H.h"

#include <stb_image_resize.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace TexmillTest;

namespace {

// XXH3-128 of bytes in the cache's text form.
std::string HashText(const std::string& bytes)
{
    VEK::HashXXH3_128 hash;
    hash.Update(bytes.data(), bytes.size());
    const Blob digest = hash.Final();
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint64_t i = 0; i < digest.size; ++i) {
        text += digits[digest.data[i] >> 4];
        text += digits[digest.data[i] & 15];
    }
    return text;
}

// w x h RGB texels of a smooth scene with a wide range: red climbs from 0.02 to several
// hundred along the diagonal, green and blue stay near 1 and below it.
std::vector<float> HdrScene(int w, int h)
{
    std::vector<float> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* t = &rgb[(size_t(y) * w + x) * 3];
            t[0] = 0.02f * std::exp2(0.5f * float(x + y));
            t[1] = 0.5f + 0.125f * float(x);
            t[2] = 0.05f * float(1 + y);
        }
    return rgb;
}

// w x h RGB texels that block encoders can follow: every channel climbs by the same factor
// along the diagonal, from below 0.1 to a few hundred, so that within a block the colours lie on
// a line in the half floats' bit space, as BC6H's endpoints do.
std::vector<float> SmoothScene(int w, int h)
{
    std::vector<float> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float scale = std::exp2(0.25f * float(x + y));
            float* t = &rgb[(size_t(y) * w + x) * 3];
            t[0] = 0.5f * scale;
            t[1] = 0.25f * scale;
            t[2] = 0.0625f * scale;
        }
    return rgb;
}

// A Radiance file of w x h RGB texels, as the image writer makes it (run-length scanlines when
// w is 8 or more).
std::string EncodeHdr(int w, int h, const std::vector<float>& rgb)
{
    std::string file;
    stbi_write_hdr_to_func(AppendToString, &file, w, h, 3, rgb.data());
    return file;
}

// XXH3-128 of bytes, its 16 bytes as held in memory (as a source identity is fed).
std::string HashBytes(const std::string& bytes)
{
    VEK::HashXXH3_128 hash;
    hash.Update(bytes.data(), bytes.size());
    const Blob digest = hash.Final();
    return std::string(reinterpret_cast<const char*>(digest.data), digest.size);
}

// An image of three float channels per texel, rows back to back.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;
};

// The texels of a Radiance file as the decoder's float load gives them.
FloatImage LoadFloats(const std::string& file)
{
    FloatImage image;
    int channels = 0;
    float* p = stbi_loadf_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &image.width,
                                      &image.height, &channels, 3);
    if (!p)
        return {};
    image.rgb.assign(p, p + size_t(image.width) * image.height * 3);
    stbi_image_free(p);
    return image;
}

// image resampled to w x h with the resizer's default float filters, as the converter resizes.
FloatImage Resized(const FloatImage& image, int w, int h)
{
    FloatImage out{w, h, std::vector<float>(size_t(w) * h * 3)};
    EXPECT_TRUE(stbir_resize_float(image.rgb.data(), image.width, image.height, image.width * 12, out.rgb.data(), w, h,
                                   w * 12, 3));
    return out;
}

// The mip chain the converter makes from level 0: each level from the one before.
std::vector<FloatImage> MipChain(const FloatImage& level0)
{
    std::vector<FloatImage> levels = {level0};
    while (levels.back().width > 1 || levels.back().height > 1) {
        const FloatImage& last = levels.back();
        levels.push_back(Resized(last, std::max(1, last.width / 2), std::max(1, last.height / 2)));
    }
    return levels;
}

// The error our BC6H encoder makes on the smooth scene and its resampled forms at every
// profile, with a margin: measured at most 0.07 in ln(1 + value) per channel and 0.018 as the
// root mean square over a level. The tone-mapped road misses values above 1 by whole units.
constexpr double kBc6hLogError = 0.1;
constexpr double kBc6hLogRms = 0.025;

// The BC6H blocks of image as the encoder makes them from the image's own floats, converted
// and padded the way the converter brings a level to the encoder.
std::string Bc6hBlocksOf(const FloatImage& image, EncoderProfile profile)
{
    DdsLevelTexels texels(image.width, image.height, fmt_float16_c4);
    rgba_surface surface;
    EXPECT_TRUE(texels.Prepare(image.width, image.height, fmt_float32_c3,
                               reinterpret_cast<const uint8_t*>(image.rgb.data()), image.width * 12, &surface));
    bc6h_enc_settings settings;
    EXPECT_TRUE(ChooseBc6hPreset(profile, &settings));
    std::string blocks(size_t(surface.width / 4) * size_t(surface.height / 4) * 16, '\0');
    CompressBlocksBC6H(&surface, reinterpret_cast<uint8_t*>(blocks.data()), &settings);
    return blocks;
}

// Checks the w x h level of BC6H blocks at offset of a DDS file against expected, and returns
// the largest value decoded.
float ExpectBc6hLevel(const std::string& dds, size_t offset, const FloatImage& expected, const std::string& what)
{
    const int pw = (expected.width + 3) / 4 * 4, ph = (expected.height + 3) / 4 * 4;
    const std::vector<float> decoded = DdsOut::DecodeBc6hLevel(dds, offset, pw, ph);
    EXPECT_EQ(decoded.size(), size_t(pw) * ph * 3) << what;
    if (decoded.size() != size_t(pw) * ph * 3)
        return 0.0f;
    double squares = 0.0;
    float largest = 0.0f;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const float got = decoded[(size_t(y) * pw + x) * 3 + c];
                const float want = std::max(0.0f, expected.rgb[(size_t(y) * expected.width + x) * 3 + c]);
                const double error = std::log1p(double(got)) - std::log1p(double(want));
                EXPECT_LE(std::fabs(error), kBc6hLogError) << what << " texel " << x << "," << y << " channel " << c
                                                           << ": " << got << " for " << want;
                squares += error * error;
                largest = std::max(largest, got);
            }
    EXPECT_LE(std::sqrt(squares / (expected.width * expected.height * 3.0)), kBc6hLogRms) << what;
    return largest;
}

// A DX10 DDS file of one level of 32-bit float RGB texels (DXGI format 6).
std::string FloatRgbDds(const FloatImage& image)
{
    return DdsOut::DdsOf(image.width, image.height, 6, image.rgb.data(), image.rgb.size() * 4);
}

} // namespace

// The tone-mapped road for the 8-bit outputs: the bytes these conversions gave before the float
// road existed.
TEST(RadianceCli, EightBitOutputsKeepTheToneMappedRoad)
{
    const std::string hdr = EncodeHdr(20, 12, HdrScene(20, 12));
    struct Case {
        const char* out;
        const char* hash;
    };
    const Decoded toneMapped = DecodeFile(hdr);
    ASSERT_EQ(toneMapped.channels, 3);
    for (const Case& c : {Case{"out.png", "7056943A352F5CC134C65FBF31E14D94"},
                          Case{"out.bmp", "7B15F4CAE2FA0249441C8DAA45CAC248"},
                          Case{"out.tga", "F70F329BE4C7E11D283A268C0D9D8F4F"}}) {
        CliFolder folder;
        folder.WriteFile("in.hdr", hdr);
        ExpectConverted(folder.Run({"in.hdr", c.out, "--mips", "1"}), "in.hdr", c.out);
        const std::string file = folder.ReadFile(c.out);
        EXPECT_EQ(HashText(file), c.hash) << c.out;
        EXPECT_EQ(DecodeFile(file).pixels, toneMapped.pixels) << c.out;
    }
}

// DDS with the 8-bit block formats encodes the tone-mapped pixels, exactly as from a PNG of them.
TEST(RadianceCli, EightBitBlockFormatsEncodeTheToneMappedPixels)
{
    const std::string hdr = EncodeHdr(20, 12, HdrScene(20, 12));
    const Decoded toneMapped = DecodeFile(hdr);
    ASSERT_EQ(toneMapped.channels, 3);
    const std::string png = EncodePng(20, 12, 3, toneMapped.pixels);
    for (const char* compression : {"BC1", "BC3", "BC7"}) {
        CliFolder folder;
        folder.WriteFile("in.hdr", hdr);
        folder.WriteFile("in.png", png);
        const std::vector<std::string> options = {"--compression", compression, "--mips", "0"};
        std::vector<std::string> fromHdr = {"in.hdr", "hdr.dds"}, fromPng = {"in.png", "png.dds"};
        fromHdr.insert(fromHdr.end(), options.begin(), options.end());
        fromPng.insert(fromPng.end(), options.begin(), options.end());
        ExpectConverted(folder.Run(fromHdr), "in.hdr", "hdr.dds");
        ExpectConverted(folder.Run(fromPng), "in.png", "png.dds");
        const std::string file = folder.ReadFile("hdr.dds");
        EXPECT_GT(file.size(), 148u) << compression;
        EXPECT_EQ(file, folder.ReadFile("png.dds")) << compression;
    }
}

// ---- the float road ----

TEST(RadianceCli, HdrOutputKeepsValuesAboveOne)
{
    const std::vector<float> scene = HdrScene(22, 14);
    const std::string hdr = EncodeHdr(22, 14, scene);
    CliFolder folder;
    folder.WriteFile("in.hdr", hdr);
    ExpectConverted(folder.Run({"in.hdr", "out.hdr", "--mips", "0"}), "in.hdr", "out.hdr");
    const FloatImage out = LoadFloats(folder.ReadFile("out.hdr"));
    ASSERT_EQ(out.width, 22);
    ASSERT_EQ(out.height, 14);
    // The source's own values come back: they are already a step of the format.
    EXPECT_EQ(out.rgb, LoadFloats(hdr).rgb);
    for (size_t i = 0; i < scene.size(); i += 3) {
        const float step = std::max({scene[i], scene[i + 1], scene[i + 2]}) / 128.0f;
        for (size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(out.rgb[i + c], scene[i + c], step) << i;
    }
    EXPECT_GT(*std::max_element(out.rgb.begin(), out.rgb.end()), 100.0f);
}

// Resampling rings beside a bright texel and leaves values below 0, which Radiance cannot
// hold: they are written as 0, everything else within the format's step.
TEST(RadianceCli, ResizedHdrOutput)
{
    std::vector<float> scene = HdrScene(22, 14);
    for (int c = 0; c < 3; ++c)
        scene[(5 * 22 + 9) * 3 + c] = 5000.0f;
    const std::string hdr = EncodeHdr(22, 14, scene);
    CliFolder folder;
    folder.WriteFile("in.hdr", hdr);
    ExpectConverted(folder.Run({"in.hdr", "out.hdr", "--out_width", "40", "--out_height", "9"}), "in.hdr", "out.hdr");
    const FloatImage out = LoadFloats(folder.ReadFile("out.hdr"));
    ASSERT_EQ(out.width, 40);
    ASSERT_EQ(out.height, 9);
    const FloatImage expected = Resized(LoadFloats(hdr), 40, 9);
    ASSERT_LT(*std::min_element(expected.rgb.begin(), expected.rgb.end()), 0.0f) << "the case needs ringing";
    for (size_t i = 0; i < expected.rgb.size(); i += 3) {
        float clamped[3];
        for (size_t c = 0; c < 3; ++c)
            clamped[c] = std::max(0.0f, expected.rgb[i + c]);
        const float step = std::max({clamped[0], clamped[1], clamped[2]}) / 128.0f;
        for (size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(out.rgb[i + c], clamped[c], step) << i;
    }
    EXPECT_GT(*std::max_element(out.rgb.begin(), out.rgb.end()), 1000.0f);
}

TEST(RadianceCli, Bc6hKeepsValuesAboveOne)
{
    const std::string hdr = EncodeHdr(22, 14, SmoothScene(22, 14));
    const FloatImage source = LoadFloats(hdr);
    struct Case {
        const char* name;
        EncoderProfile profile;
    };
    for (const Case& c : {Case{"ultrafast", Profile_UltraFast}, Case{"fast", Profile_Fast},
                          Case{"basic", Profile_Basic}, Case{"slow", Profile_Slow},
                          Case{"veryslow", Profile_VerySlow}}) {
        CliFolder folder;
        folder.WriteFile("in.hdr", hdr);
        ExpectConverted(folder.Run({"in.hdr", "out.dds", "--compression", "BC6H", "--profile", c.name}), "in.hdr",
                        "out.dds");
        const std::string dds = folder.ReadFile("out.dds");
        EXPECT_EQ(dds.size(), 148u + 6 * 4 * 16) << c.name;
        EXPECT_EQ(dds, DdsOut::ExpectedHeader(22, 14, 1, 95) + Bc6hBlocksOf(source, c.profile)) << c.name;
        EXPECT_GT(ExpectBc6hLevel(dds, 148, source, c.name), 100.0f) << c.name;
    }
}

// Resizing and the mip chain run on the floats: every level is the encoding of the float
// resampler's level and keeps its range, and a float RGB DDS of the same texels gives the same
// file.
TEST(RadianceCli, Bc6hWithResizeAndFullMipChain)
{
    const std::string hdr = EncodeHdr(22, 14, SmoothScene(22, 14));
    const FloatImage source = LoadFloats(hdr);
    struct Case {
        std::vector<std::string> options;
        FloatImage level0;
    };
    const Case cases[] = {
        {{"--mips", "0"}, source},
        {{"--out_width", "16", "--mips", "0"}, Resized(source, 16, 16)},
        {{"--out_width", "12", "--out_height", "20", "--mips", "3"}, Resized(source, 12, 20)},
    };
    for (const Case& c : cases) {
        std::vector<FloatImage> levels = MipChain(c.level0);
        if (c.options.back() == "3")
            levels.resize(3);
        std::string what;
        for (const std::string& option : c.options)
            what += option + " ";
        CliFolder folder;
        folder.WriteFile("in.hdr", hdr);
        folder.WriteFile("in.dds", FloatRgbDds(source));
        for (const char* in : {"in.hdr", "in.dds"}) {
            const std::string out = std::string(in) + ".out.dds";
            std::vector<std::string> args = {in, out, "--compression", "BC6H"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            ExpectConverted(folder.Run(args), in, out);
        }
        const std::string dds = folder.ReadFile("in.hdr.out.dds");
        EXPECT_EQ(dds, folder.ReadFile("in.dds.out.dds")) << what;
        EXPECT_EQ(dds.substr(0, 148), DdsOut::ExpectedHeader(uint32_t(c.level0.width), uint32_t(c.level0.height),
                                                             uint32_t(levels.size()), 95))
            << what;
        EXPECT_GT(ExpectBc6hLevel(dds, 148, levels[0], what + "level 0"), 100.0f) << what;
        size_t offset = 148;
        for (size_t i = 0; i < levels.size(); ++i) {
            const std::string blocks = Bc6hBlocksOf(levels[i], Profile_Basic);
            EXPECT_EQ(dds.substr(offset, blocks.size()), blocks) << what << "level " << i;
            const std::vector<float> decoded =
                DdsOut::DecodeBc6hLevel(dds, offset, (levels[i].width + 3) / 4 * 4, (levels[i].height + 3) / 4 * 4);
            EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 1.0f) << what << "level " << i;
            offset += blocks.size();
        }
        EXPECT_EQ(dds.size(), offset) << what;
    }
}

// Three float channels have no alpha to expand; a distance field needs 8-bit RGBA.
TEST(RadianceCli, AlphaModesOnTheFloatRoad)
{
    const std::string hdr = EncodeHdr(8, 8, HdrScene(8, 8));
    CliFolder folder;
    folder.WriteFile("in.hdr", hdr);
    std::string first;
    for (const char* alpha : {"0", "1", "noexpand"}) {
        const std::string out = std::string("out") + alpha + ".dds";
        ExpectConverted(folder.Run({"in.hdr", out, "--compression", "BC6H", "--alpha", alpha}), "in.hdr", out);
        const std::string dds = folder.ReadFile(out);
        EXPECT_EQ(dds.size(), 148u + 4 * 16) << alpha;
        if (first.empty())
            first = dds;
        EXPECT_EQ(dds, first) << alpha;
    }
    for (const char* out : {"sdf.dds", "sdf.hdr"}) {
        const CliResult r = folder.Run({"in.hdr", out, "--compression", "BC6H", "--alpha", "SDF"});
        EXPECT_EQ(r.exitCode, 1) << out;
        EXPECT_EQ(r.out, Converting("in.hdr", out));
        EXPECT_EQ(r.err, "texmill: error: distance transform requires RGBA8.\n");
    }
}

// A Radiance file cut short inside a run-length scanline is refused on both roads; the image
// decoder alone would wait for its missing bytes forever.
TEST(RadianceCli, CutShortSourceIsRefused)
{
    const std::string hdr = EncodeHdr(22, 14, HdrScene(22, 14));
    for (const char* out : {"out.png", "out.hdr", "out.dds"}) {
        CliFolder folder;
        folder.WriteFile("in.hdr", hdr.substr(0, hdr.size() - 20));
        const CliResult r = folder.Run({"in.hdr", out, "--compression", "BC6H"});
        EXPECT_EQ(r.signal, 0) << out;
        EXPECT_EQ(r.exitCode, 1) << out;
        EXPECT_EQ(r.out, Converting("in.hdr", out));
        EXPECT_EQ(r.err, "texmill: error: unsupported format.\n");
    }
}

// A record that the tone-mapped road made for the same bytes and settings, before the float road
// existed, is never taken for this conversion: not as an up-to-date output, not as one to
// restore. The test plants such a record (the tone-mapped conversion, as a PNG of the
// tone-mapped pixels gives it) under the key the tone-mapped road used.
TEST(RadianceCli, ToneMappedRecordsAreNotTrusted)
{
    const std::string hdr = EncodeHdr(22, 14, SmoothScene(22, 14));
    const std::string png = EncodePng(22, 14, 3, DecodeFile(hdr).pixels);
    const std::string settings = "1|0|0|0|0|2|3|1";  // every default, DDS with BC6H
    const std::string version("\x07\x00\x00\x00", 4);
    const std::string oldKey = HashText(version + settings + HashBytes(hdr));
    const std::string newKey =
        HashText(version + settings + HashBytes(hdr) + SourceRoadTag(SourceRoad::RadianceFloat));
    ASSERT_NE(oldKey, newKey);

    for (bool outputPresent : {true, false}) {
        CliFolder folder;
        const std::vector<std::string> cache = {"--compression", "BC6H", "--local_cache", "cache"};
        folder.WriteFile("in.png", png);
        std::vector<std::string> args = {"in.png", "out.dds"};
        args.insert(args.end(), cache.begin(), cache.end());
        const CliResult toneMapped = folder.Run(args, {"JU_KVSTORE"});
        ASSERT_EQ(toneMapped.exitCode, 0) << toneMapped.err;
        const std::string pngKey = HashText(version + settings + HashBytes(png));
        const std::string toneMappedDds = folder.ReadFile("out.dds");
        ASSERT_EQ(toneMapped.out, Converting("in.png", "out.dds") + "Writing src hash " + pngKey + " -> dst hash " +
                                      HashText(toneMappedDds) + "\n");
        std::filesystem::create_directories(folder.Path() + "/cache/node/" + oldKey.substr(0, 2));
        std::filesystem::rename(folder.Path() + "/cache/node/" + pngKey.substr(0, 2) + "/" + pngKey,
                                folder.Path() + "/cache/node/" + oldKey.substr(0, 2) + "/" + oldKey);
        if (!outputPresent)
            std::filesystem::remove(folder.Path() + "/out.dds");

        folder.WriteFile("in.hdr", hdr);
        args[0] = "in.hdr";
        const CliResult r = folder.Run(args, {"JU_KVSTORE"});
        EXPECT_EQ(r.exitCode, 0) << outputPresent;
        const std::string dds = folder.ReadFile("out.dds");
        EXPECT_EQ(r.out, Converting("in.hdr", "out.dds") + "Writing src hash " + newKey + " -> dst hash " +
                             HashText(dds) + "\n")
            << outputPresent;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(dds, toneMappedDds);
        EXPECT_GT(ExpectBc6hLevel(dds, 148, LoadFloats(hdr), "float road"), 100.0f);
    }
}

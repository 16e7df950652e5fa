// Conversions end to end through the built executable: sources of every kind into PNG, BMP,
// TGA and HDR, the alpha modes, resizing, and every refusal with its exact streams. Output
// pixels are read back with the image decoder.
#include "convert/BlockDecode.h"
#include "image/RawHeightmap.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/DdsTestImages.h"
#include "tests/texmill/TestImages.h"

#include <stb_image_resize.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace TexmillTest;

namespace {

// Runs one conversion of source bytes stored as `in` and returns the decoded output.
Decoded Convert(const std::string& sourceBytes, const std::string& in, const std::string& out,
                std::vector<std::string> options)
{
    // A fresh folder for each call gives the run its own working directory and its own empty
    // default cache, so no record left by an earlier conversion can answer this one. The folder,
    // with the output in it, is removed when the function returns, after the output has been read.
    CliFolder folder;
    folder.WriteFile(in, sourceBytes);
    // The source and destination paths come first because texmill reads them by position; every
    // option follows them.
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), options.begin(), options.end());
    const CliResult r = folder.Run(args);
    ExpectConverted(r, in, out);
    // ReadFile gives empty bytes when no output was written, and those empty bytes are what
    // DecodeFile then receives.
    return DecodeFile(folder.ReadFile(out));
}

// Runs one conversion of source bytes stored as `in` into out.dds and returns the file.
std::string ConvertToDds(const std::string& sourceBytes, const std::string& in, std::vector<std::string> options)
{
    // The same steps as Convert, except that the destination is always out.dds and the file is
    // returned undecoded, so that callers can read its header and levels.
    CliFolder folder;
    folder.WriteFile(in, sourceBytes);
    std::vector<std::string> args = {in, "out.dds"};
    args.insert(args.end(), options.begin(), options.end());
    const CliResult r = folder.Run(args);
    ExpectConverted(r, in, "out.dds");
    return folder.ReadFile("out.dds");
}

// Read straight from the header of the written file, so that a test can check the sizes and chain
// length the converter recorded and not what it was asked for.
struct DdsShape {
    uint32_t width, height, mipCount;
};

DdsShape ShapeOf(const std::string& file)
{
    // The offsets count the 4-byte DDS magic: the height is at 12, the width at 16 and the mip
    // count at 28. The braces list them as width, height, mipCount.
    return {DdsOut::Word(file, 16), DdsOut::Word(file, 12), DdsOut::Word(file, 28)};
}

// Bytes of a DX10 DDS file whose levels hold blockBytes per 4 x 4 block.
size_t DdsFileBytes(int32_t width, int32_t height, int32_t mipCount, size_t blockBytes)
{
    // 148 bytes come before the first level: the 4-byte magic, the 124-byte header and the 20-byte
    // DX10 header.
    size_t total = 148;
    // Each level halves both sides, and a side never drops below 1. For 256 x 64 with 9 levels,
    // the last level is 256>>8 = 1 by max(1, 64>>8 = 0) = 1.
    for (int32_t i = 0; i < mipCount; ++i)
        total += DdsOut::LevelBytes(std::max(1, width >> i), std::max(1, height >> i), blockBytes);
    return total;
}

// The decoded levels of a DDS file the converter wrote, level 0 first.
std::vector<std::vector<uint8_t>> DecodeLevels(const std::string& file, PixelFormat format)
{
    const DdsShape shape = ShapeOf(file);
    // BC1 stores 8 bytes per 4 x 4 block. Every other format these tests decode (BC3) stores 16.
    const size_t blockBytes = format == fmt_unorm_bc1 ? 8 : 16;
    std::vector<std::vector<uint8_t>> levels;
    // Level 0 follows the DX10 header directly, and each later level follows the one before it
    // with no padding.
    size_t offset = 148;
    // The cap of 32 keeps the shifts below 32, since shifting a uint32_t by 32 or more is
    // undefined. It also bounds the loop when the header holds a very large count.
    for (uint32_t i = 0; i < shape.mipCount && i < 32; ++i) {
        // Level sizes come from the header's own width and height, clamped at 1 as DdsFileBytes
        // clamps them, so the offsets match the layout that the file size is checked against.
        const int32_t w = std::max(1, int32_t(shape.width >> i));
        const int32_t h = std::max(1, int32_t(shape.height >> i));
        levels.push_back(DdsOut::DecodeLevel(file, offset, w, h, format));
        offset += DdsOut::LevelBytes(w, h, blockBytes);
    }
    return levels;
}

// w x h RGBA texels, as HalfTransparentRgba lays them out, with every opaque texel red and every
// transparent one black.
std::vector<uint8_t> RedAndTransparent(int w, int h)
{
    std::vector<uint8_t> pixels = HalfTransparentRgba(w, h);
    // The alpha bytes are left as HalfTransparentRgba made them. Only the colours change, so a
    // test can tell whether colour was expanded into the transparent texels.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const bool opaque = pixels[i + 3] == 255;
        pixels[i + 0] = opaque ? 255 : 0;
        pixels[i + 1] = 0;
        pixels[i + 2] = 0;
    }
    return pixels;
}

} // namespace

// ---- source loading ----

TEST(ConvertCli, MissingSourceLeavesDestinationUntouched)
{
    CliFolder folder;
    // The destination already exists with known bytes, to show that a source that cannot be opened
    // never causes the destination to be opened or truncated.
    folder.WriteFile("out.png", "keep me");
    ExpectRefused(folder.Run({"in.png", "out.png", "--mips", "1"}), "",
                  "texmill: error: failed to open input file: in.png with error: File Not Found\n");
    EXPECT_EQ(folder.ReadFile("out.png"), "keep me");
    // A second refusal with a new name shows that no destination file is created at all.
    ExpectRefused(folder.Run({"in.png", "new.png", "--mips", "1"}), "",
                  "texmill: error: failed to open input file: in.png with error: File Not Found\n");
    EXPECT_FALSE(folder.Exists("new.png"));
}



TEST(ConvertCli, DestinationInMissingFolder)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(4, 4, 4, Gradient(4, 4, 4)));
    // The expected standard output is empty: this refusal comes before the progress line, although
    // the source exists and is valid.
    ExpectRefused(folder.Run({"in.png", "missing/out.png", "--mips", "1"}), "",
                  "texmill: error: failed to open output file: missing/out.png with error: Path Not Found\n");
}

TEST(ConvertCli, TwoChannelPngRefused)
{
    CliFolder folder;
    // Two channels (grey and alpha) are refused only after the progress line, so the source has
    // been opened and decoded by then.
    folder.WriteFile("in.png", EncodePng(4, 4, 2, Gradient(4, 4, 2)));
    ExpectRefused(folder.Run({"in.png", "out.png", "--mips", "1"}), Converting("in.png", "out.png"),
                  "texmill: error: unsupported format.\n");
}

TEST(ConvertCli, ContainersConvertLikeTheirPlainSource)
{
    const std::string png = EncodePng(48, 40, 4, Gradient(48, 40, 4));
    CliFolder folder;
    folder.WriteFile("plain.png", png);
    // The boolean selects the kind of container, as the signature checks below confirm: false
    // gives "LZ4 " and true gives "ZSTD".
    folder.WriteFile("lz4.png", MakeContainer(png, false, 256));
    folder.WriteFile("zstd.png", MakeContainer(png, true, 256));
    // These checks make sure the files really are containers, so the test cannot pass by reading
    // plain PNG bytes.
    ASSERT_EQ(folder.ReadFile("lz4.png").substr(0, 4), "LZ4 ");
    ASSERT_EQ(folder.ReadFile("zstd.png").substr(0, 4), "ZSTD");
    for (const char* name : {"plain.png", "lz4.png", "zstd.png"}) {
        const std::string out = std::string("out-") + name;
        // The cache hashes what the file system reads, the decoded bytes, so without force
        // the second and third runs would be answered from the first one's record.
        ExpectConverted(folder.Run({name, out, "--mips", "1", "--force"}), name, out);
    }
    // All three outputs must be byte for byte equal to the one made from the plain PNG.
    const std::string expected = folder.ReadFile("out-plain.png");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(folder.ReadFile("out-lz4.png"), expected);
    EXPECT_EQ(folder.ReadFile("out-zstd.png"), expected);
}

TEST(ConvertCli, RawHeightmapBecomesGreyRgb)
{
    std::vector<uint16_t> samples(16 * 16);
    // The values rise by 97 per sample from 1000 up to 255 * 97 + 1000 = 25735, all inside
    // uint16_t. Neighbouring samples differ, so a misplaced sample would change the output.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i * 97 + 1000);
    // The samples are stored in the host's byte order, which is the same buffer that
    // LoadRawHeightmap receives below.
    const std::string raw(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);

    TImageSurfaces expected;
    uint64_t size = raw.size();
    // The expected pixels come from the loader itself. The test therefore checks that the command
    // line passes the file through that loader unchanged, and does not check the loader's mapping.
    LoadRawHeightmap(samples.data(), &size, &expected);
    ASSERT_EQ(expected.width, 16);

    const Decoded d = Convert(raw, "height.raw", "out.png", {"--mips", "1"});
    ASSERT_EQ(d.width, 16);
    ASSERT_EQ(d.height, 16);
    ASSERT_EQ(d.channels, 3);
    // The loader's output is three bytes per sample (grey RGB), so exactly 16 * 16 * 3 bytes are
    // compared.
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(expected.owned, expected.owned + 16 * 16 * 3));
}

TEST(ConvertCli, RawHeightmapOfWrongSizeIsEmpty)
{
    CliFolder folder;
    // 1000 bytes are a size the raw loader yields no image for. The run fails after its progress
    // line and leaves no output bytes.
    folder.WriteFile("height.raw", std::string(1000, '\x11'));
    ExpectRefused(folder.Run({"height.raw", "out.png", "--mips", "1"}), Converting("height.raw", "out.png"),
                  "texmill: error: the source image is empty.\n");
    EXPECT_EQ(folder.ReadFile("out.png"), "");
}

// ---- DDS sources ----

TEST(ConvertCli, Bc3WithMipsToPngWritesDecodedLevel0)
{
    // The source is 64 x 32 with 7 levels, and an image output only takes level 0.
    const std::string dds = MakeBc3Dds(64, 32, 7);
    const Decoded d = Convert(dds, "in.dds", "out.png", {"--alpha", "0"});
    ASSERT_EQ(d.width, 64);
    ASSERT_EQ(d.height, 32);
    ASSERT_EQ(d.channels, 4);
    std::vector<uint8_t> expected(64 * 32 * 4);
    // The source pitch is 16 bytes per BC3 block times 64 / 4 = 16 blocks in a row, giving 256
    // bytes. Level 0 starts at 128, just after the magic and the plain 124-byte header, so this
    // source carries no DX10 header.
    DecodeBlockImage(64, 32, fmt_unorm_bc3, 16 * 16, reinterpret_cast<const uint8_t*>(dds.data()) + 128, 64 * 4,
                     expected.data());
    EXPECT_EQ(d.pixels, expected);
}

TEST(ConvertCli, BgraDdsToPngPutsRedAndBlueInPlace)
{
    const std::vector<uint8_t> bgra = Gradient(8, 4, 4);
    // A red mask of 0xFF0000 places red in the third byte of each little-endian texel, so the
    // texels are stored blue, green, red, alpha.
    const std::string dds = MakeRgbDds(8, 4, 32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0xFF0000, 0xFF00, 0xFF,
                                       0xFF000000, bgra);
    const Decoded d = Convert(dds, "in.dds", "out.png", {"--alpha", "0"});
    ASSERT_EQ(d.channels, 4);
    ASSERT_EQ(d.pixels.size(), bgra.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
        // In the output, red must come from source byte 2 and blue from byte 0, while green and
        // alpha stay where they were.
        EXPECT_EQ(d.pixels[i + 0], bgra[i + 2]);
        EXPECT_EQ(d.pixels[i + 1], bgra[i + 1]);
        EXPECT_EQ(d.pixels[i + 2], bgra[i + 0]);
        EXPECT_EQ(d.pixels[i + 3], bgra[i + 3]);
    }
}

TEST(ConvertCli, BgrDdsReachesWriterInRgbOrder)
{
    const std::vector<uint8_t> bgr = Gradient(4, 4, 3);
    // The 24-bit texels with the same masks are stored blue, green, red. Each writer must receive
    // them already in RGB order.
    const std::string dds = MakeRgbDds(4, 4, 24, Dds::kPfRgb, 0xFF0000, 0xFF00, 0xFF, 0, bgr);
    for (const char* out : {"out.png", "out.bmp", "out.tga"}) {
        const Decoded d = Convert(dds, "in.dds", out, {"--mips", "1"});
        ASSERT_EQ(d.channels, 3) << out;
        ASSERT_EQ(d.pixels.size(), bgr.size());
        for (size_t i = 0; i < bgr.size(); i += 3) {
            EXPECT_EQ(d.pixels[i + 0], bgr[i + 2]);
            EXPECT_EQ(d.pixels[i + 1], bgr[i + 1]);
            EXPECT_EQ(d.pixels[i + 2], bgr[i + 0]);
        }
    }
}

// 32-bit texels whose format has no alpha leave their fourth byte meaningless: the converter
// makes it opaque, so the default alpha mode keeps the colours.
TEST(ConvertCli, DdsWithoutAlphaBitsBecomesOpaque)
{
    std::vector<uint8_t> texels = Gradient(8, 8, 4);
    for (size_t i = 3; i < texels.size(); i += 4)
        texels[i] = 0;
    // There is no alpha flag and the alpha mask is 0. The red mask 0xFF puts red in byte 0, so the
    // colours stay in place, and only the zeroed fourth byte must turn into 255.
    const std::string dds = MakeRgbDds(8, 8, 32, Dds::kPfRgb, 0xFF, 0xFF00, 0xFF0000, 0, texels);
    const Decoded d = Convert(dds, "in.dds", "out.png", {"--mips", "1"});
    ASSERT_EQ(d.channels, 4);
    std::vector<uint8_t> expected = texels;
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = 255;
    EXPECT_EQ(d.pixels, expected);
}

TEST(ConvertCli, FloatDdsToHdr)
{
    std::vector<float> texels(6 * 5 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = float(i % 17) * 0.375f + (i % 4 == 0 ? 3.0f : 0.0f);
    CliFolder folder;
    folder.WriteFile("in.dds", MakeFloatDds(6, 5, texels));
    ExpectConverted(folder.Run({"in.dds", "out.hdr", "--mips", "1"}), "in.dds", "out.hdr");
    std::string expected;
    // stb's HDR writer, given the same floats and 4 components, defines the exact expected file
    // bytes.
    stbi_write_hdr_to_func(AppendToString, &expected, 6, 5, 4, texels.data());
    EXPECT_EQ(folder.ReadFile("out.hdr"), expected);

    // The old bytes are placed there to show that a refused PNG export from a float source has
    // already truncated its destination, which ends up empty.
    folder.WriteFile("out.png", "old");
    ExpectRefused(folder.Run({"in.dds", "out.png", "--mips", "1"}), Converting("in.dds", "out.png"),
                  "texmill: error: only 8-bit unorm format exports are supported in this format.\n");
    EXPECT_EQ(folder.ReadFile("out.png"), "");
}

TEST(ConvertCli, EightBitToHdrRefused)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(4, 4, 4, Gradient(4, 4, 4)));
    ExpectRefused(folder.Run({"in.png", "out.hdr", "--mips", "1"}), Converting("in.png", "out.hdr"),
                  "texmill: error: only float format exports are supported in HDR format.\n");
    // The opposite of the float-to-PNG case above: an 8-bit source refused for HDR leaves no file
    // behind.
    EXPECT_FALSE(folder.Exists("out.hdr"));
}

// ---- output kinds ----

TEST(ConvertCli, RgbaPngToPngBmpTgaKeepsPixels)
{
    // Odd sides (7 x 5) test rows whose byte length is not a multiple of eight.
    const std::vector<uint8_t> pixels = Gradient(7, 5, 4);
    const std::string png = EncodePng(7, 5, 4, pixels);
    for (const char* out : {"out.png", "out.bmp", "out.tga"}) {
        CliFolder folder;
        folder.WriteFile("in.png", png);
        ExpectConverted(folder.Run({"in.png", out, "--alpha", "0"}), "in.png", out);
        const std::string file = folder.ReadFile(out);
        const Decoded d = DecodeFile(file);
        EXPECT_EQ(d.channels, 4) << out;
        EXPECT_EQ(d.pixels, pixels) << out;
        if (std::string(out) == "out.bmp") {
            ASSERT_GE(file.size(), 30u);
            EXPECT_EQ(uint8_t(file[28]), 32);  // bits per pixel
        }
        if (std::string(out) == "out.tga") {
            // The minimum size is an 18-byte header plus four raw bytes per texel, which the
            // uncompressed type checked below requires.
            ASSERT_GE(file.size(), 18u + 7 * 5 * 4);
            EXPECT_EQ(uint8_t(file[2]), 2);    // uncompressed true colour: no run-length packets
            EXPECT_EQ(uint8_t(file[16]), 32);  // bits per pixel
        }
    }
}

TEST(ConvertCli, GreyPngToTgaIsOneComponent)
{
    const std::vector<uint8_t> pixels = Gradient(5, 3, 1);
    // The folder lives only inside the lambda, and the decoded image is returned from it.
    const Decoded d = [&] {
        CliFolder folder;
        folder.WriteFile("in.png", EncodePng(5, 3, 1, pixels));
        ExpectConverted(folder.Run({"in.png", "out.tga", "--mips", "1"}), "in.png", "out.tga");
        const std::string file = folder.ReadFile("out.tga");
        // The exact size is the 18-byte header plus one byte per texel, with nothing else in the
        // file.
        EXPECT_EQ(file.size(), 18u + 5 * 3);
        EXPECT_EQ(uint8_t(file[2]), 3);  // uncompressed grey
        EXPECT_EQ(uint8_t(file[16]), 8);
        return DecodeFile(file);
    }();
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.pixels, pixels);
}

// A write that fails (here a full device) ends the run with an error, never with status 0.
TEST(ConvertCli, FailingWriteIsAnError)
{
    // The test is skipped where the system has no writable /dev/full.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    for (const char* out : {"out.png", "out.bmp"}) {
        CliFolder folder;
        folder.WriteFile("in.png", EncodePng(4, 4, 4, Gradient(4, 4, 4)));
        // The destination name is a link to /dev/full, so opening it succeeds and every write
        // reports a full device.
        ASSERT_EQ(symlink("/dev/full", (folder.Path() + "/" + out).c_str()), 0);
        ExpectRefused(folder.Run({"in.png", out, "--mips", "1"}), Converting("in.png", out),
                      std::string("texmill: error: failed to write output file: ") + out +
                          " with error: File System Error\n");
    }
}

// ---- alpha modes and resizing ----

TEST(ConvertCli, AlphaModesZeroAndNoExpandKeepEveryTexel)
{
    const std::vector<uint8_t> pixels = HalfTransparentRgba(16, 4);
    // Both modes must return every byte of every texel unchanged, including the colours under
    // alpha 0.
    for (const char* mode : {"0", "noexpand"}) {
        const Decoded d = Convert(EncodePng(16, 4, 4, pixels), "in.png", "out.png", {"--alpha", mode});
        EXPECT_EQ(d.pixels, pixels) << mode;
    }
}

TEST(ConvertCli, DefaultAlphaModeExpandsColourIntoTransparentTexels)
{
    // Opaque texels all red: every transparent one takes red and keeps alpha 0.
    std::vector<uint8_t> pixels = HalfTransparentRgba(16, 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i + 3] == 255) {
            pixels[i + 0] = 255;
            pixels[i + 1] = 0;
            pixels[i + 2] = 0;
        }
    }
    // No --alpha is given, so the default mode applies.
    const Decoded d = Convert(EncodePng(16, 4, 4, pixels), "in.png", "out.png", {"--mips", "1"});
    ASSERT_EQ(d.pixels.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(d.pixels[i + 0], 255) << i / 4;
        EXPECT_EQ(d.pixels[i + 1], 0) << i / 4;
        EXPECT_EQ(d.pixels[i + 2], 0) << i / 4;
        // Alpha must stay exactly as it was; only the colour of the transparent texels changes.
        EXPECT_EQ(d.pixels[i + 3], pixels[i + 3]) << i / 4;
    }
}

TEST(ConvertCli, DistanceFieldAcrossAStraightEdge)
{
    // 64 x 4: columns 0..31 opaque red, 32..63 transparent.
    std::vector<uint8_t> pixels(64 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* t = &pixels[(y * 64 + x) * 4];
            // The transparent half is blue, so a red result there can only come from expansion.
            t[0] = x < 32 ? 255 : 0;
            t[1] = 0;
            t[2] = x < 32 ? 0 : 255;
            t[3] = x < 32 ? 255 : 0;
        }
    }
    // The flat alpha of the source is replaced by a field across the edge between column 31 and
    // column 32.
    const Decoded d = Convert(EncodePng(64, 4, 4, pixels), "in.png", "out.png", {"--alpha", "SDF"});
    ASSERT_EQ(d.pixels.size(), pixels.size());
    for (int x = 0; x < 64; ++x) {
        int expected;
        if (x < 32) {
            const int k = 32 - x;  // k-th opaque column from the edge
            // Opaque columns rise by 8 from 131 at the edge. For example, x = 31 (k = 1) gives
            // 131, x = 16 (k = 16) gives 131 + 120 = 251, and x = 15 (k = 17) gives 255.
            expected = k <= 16 ? 131 + 8 * (k - 1) : 255;
        } else {
            const int k = x - 31;  // k-th transparent column
            // Transparent columns fall by 8 from 124 at the edge. For example, x = 32 (k = 1)
            // gives 124, x = 47 (k = 16) gives 124 - 120 = 4, and x = 48 gives 0.
            expected = k <= 16 ? 124 - 8 * (k - 1) : 0;
        }
        for (int y = 0; y < 4; ++y) {
            const uint8_t* t = &d.pixels[(y * 64 + x) * 4];
            EXPECT_EQ(t[3], expected) << x;
            // The colours were expanded by the image's own alpha.
            EXPECT_EQ(t[0], 255) << x;
            EXPECT_EQ(t[2], 0) << x;
        }
    }
}

TEST(ConvertCli, DistanceFieldNeedsRgba8)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(4, 4, 3, Gradient(4, 4, 3)));
    // The refusal comes after the progress line, once the three-channel source has been decoded.
    ExpectRefused(folder.Run({"in.png", "out.png", "--alpha", "SDF"}), Converting("in.png", "out.png"),
                  "texmill: error: distance transform requires RGBA8.\n");
}

TEST(ConvertCli, ResizeSidesOf256x64)
{
    const std::string png = EncodePng(256, 64, 4, Gradient(256, 64, 4));
    struct Case {
        std::vector<std::string> options;
        int width, height;
    } cases[] = {
        {{"--out_width", "128"}, 128, 128},
        {{"--out_height", "32"}, 32, 32},
        {{"--out_width", "100", "--out_height", "20"}, 100, 20},
        {{"--out_width", "128", "--mips", "0"}, 128, 128},
    };
    for (const Case& c : cases) {
        const Decoded d = Convert(png, "in.png", "out.png", c.options);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
    }
}

TEST(ConvertCli, ImageTooLargeIsAnError)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(4, 4, 4, Gradient(4, 4, 4)));
    // The sides are parsed and accepted, and the refusal comes after the progress line, when the
    // image would be made.
    ExpectRefused(folder.Run({"in.png", "out.png", "--out_width", "40000000", "--out_height", "40000000"}),
                  Converting("in.png", "out.png"), "texmill: error: image too large: 40000000 x 40000000\n");
}

TEST(ConvertCli, RawHeightmapOf256x256)
{
    std::vector<uint16_t> samples(256 * 256);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i * 31);
    const std::string raw(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    TImageSurfaces expected;
    uint64_t size = raw.size();
    LoadRawHeightmap(samples.data(), &size, &expected);
    ASSERT_EQ(expected.width, 256);

    const Decoded d = Convert(raw, "height.raw", "out.png", {"--mips", "1"});
    ASSERT_EQ(d.width, 256);
    ASSERT_EQ(d.height, 256);
    ASSERT_EQ(d.channels, 3);
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(expected.owned, expected.owned + 256 * 256 * 3));
}

// Ten levels: level 0 alone is decoded for an image output, every level for a DDS output.
TEST(ConvertCli, Bc3WithTenLevelsToPngAndToDds)
{
    const std::string dds = MakeBc3Dds(512, 512, 10);
    const Decoded d = Convert(dds, "in.dds", "out.png", {"--alpha", "0"});
    ASSERT_EQ(d.width, 512);
    ASSERT_EQ(d.channels, 4);
    std::vector<uint8_t> expected(512 * 512 * 4);
    // The pitch is 16 bytes per block times 512 / 4 = 128 blocks in a row.
    DecodeBlockImage(512, 512, fmt_unorm_bc3, 128 * 16, reinterpret_cast<const uint8_t*>(dds.data()) + 128, 512 * 4,
                     expected.data());
    EXPECT_EQ(d.pixels, expected);

    // --mips 1 keeps the source's own chain, so all ten levels must reach the DDS output.
    const std::string file = ConvertToDds(dds, "in.dds", {"--alpha", "0", "--mips", "1", "--compression", "BC3"});
    const DdsShape shape = ShapeOf(file);
    EXPECT_EQ(shape.width, 512u);
    EXPECT_EQ(shape.height, 512u);
    EXPECT_EQ(shape.mipCount, 10u);
    // The whole file size is fixed by the DX10 layout and 16-byte BC3 blocks, so there can be no
    // trailing or missing bytes.
    EXPECT_EQ(file.size(), DdsFileBytes(512, 512, 10, 16));
}

TEST(ConvertCli, ResizedPixelsAreTheResamplersOutput)
{
    // Three and four channels both go through the resampler.
    for (const int comp : {3, 4}) {
        const std::vector<uint8_t> pixels = Gradient(256, 64, comp);
        struct Case {
            std::vector<std::string> options;
            int width, height;
        } cases[] = {
            {{"--out_width", "128"}, 128, 128},
            {{"--out_height", "32"}, 32, 32},
            {{"--out_width", "100", "--out_height", "20"}, 100, 20},
        };
        for (Case& c : cases) {
            // Alpha mode 0 keeps expansion from altering the colours before the resize.
            c.options.insert(c.options.end(), {"--alpha", "0", "--mips", "1"});
            const Decoded d = Convert(EncodePng(256, 64, comp, pixels), "in.png", "out.png", c.options);
            std::vector<uint8_t> expected(size_t(c.width) * c.height * comp);
            // stb's default uint8 resize sets the exact expected bytes, so the converter must use
            // that same resampler with its defaults. A result of 0 from it means failure.
            ASSERT_TRUE(stbir_resize_uint8(pixels.data(), 256, 64, 256 * comp, expected.data(), c.width, c.height,
                                           c.width * comp, comp));
            EXPECT_EQ(d.width, c.width);
            EXPECT_EQ(d.height, c.height);
            EXPECT_EQ(d.channels, comp);
            EXPECT_EQ(d.pixels, expected) << comp << " channels, " << c.width << " x " << c.height;
        }
    }
}

// The chain's length reaches the DDS header: every requested count, a 1 x 1 image, and a
// resize whose chain starts from the resized level 0.
TEST(ConvertCli, MipCountsOfTheChain)
{
    const std::string wide = EncodePng(256, 64, 4, Gradient(256, 64, 4));
    const std::string single = EncodePng(1, 1, 4, Gradient(1, 1, 4));
    struct Case {
        const std::string* png;
        std::vector<std::string> options;
        uint32_t width, height, mipCount;
    } cases[] = {
        {&wide, {"--mips", "0"}, 256, 64, 9},
        {&wide, {"--mips", "3"}, 256, 64, 3},
        {&wide, {"--mips", "20"}, 256, 64, 9},
        {&wide, {"--mips", "-1"}, 256, 64, 9},
        {&wide, {"--mips", "1"}, 256, 64, 1},
        {&single, {"--mips", "0"}, 1, 1, 1},
        {&wide, {"--out_width", "128", "--mips", "0"}, 128, 128, 8},
    };
    for (Case& c : cases) {
        // BC1 fixes 8 bytes per block for the size check below.
        c.options.insert(c.options.end(), {"--compression", "BC1"});
        const std::string file = ConvertToDds(*c.png, "in.png", c.options);
        const DdsShape shape = ShapeOf(file);
        // options[1] is the value that tells the cases apart in a failure message.
        EXPECT_EQ(shape.width, c.width) << c.options[1];
        EXPECT_EQ(shape.height, c.height) << c.options[1];
        EXPECT_EQ(shape.mipCount, c.mipCount) << c.options[1];
        EXPECT_EQ(file.size(), DdsFileBytes(c.width, c.height, c.mipCount, 8)) << c.options[1];
    }
}

// A DDS source with its own levels under mips 1: the default alpha mode expands every level,
// alpha mode 0 none.
TEST(ConvertCli, DefaultAlphaModeExpandsEveryLevelOfTheSource)
{
    const std::vector<uint8_t> level0 = RedAndTransparent(16, 8);
    const std::vector<uint8_t> level1 = RedAndTransparent(8, 4);
    std::vector<uint8_t> texels = level0;
    texels.insert(texels.end(), level1.begin(), level1.end());
    // The last argument gives the source two levels, laid out one after the other in texels. The
    // masks keep the bytes in RGB order.
    const std::string dds = MakeRgbDds(16, 8, 32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0xFF, 0xFF00, 0xFF0000,
                                       0xFF000000, texels, 2);
    for (const char* mode : {"1", "0"}) {
        const std::string file = ConvertToDds(dds, "in.dds", {"--alpha", mode, "--mips", "1", "--compression", "BC3"});
        const std::vector<std::vector<uint8_t>> levels = DecodeLevels(file, fmt_unorm_bc3);
        ASSERT_EQ(levels.size(), 2u) << mode;
        const std::vector<uint8_t>* sources[] = {&level0, &level1};
        for (size_t l = 0; l < 2; ++l) {
            const std::vector<uint8_t>& source = *sources[l];
            ASSERT_EQ(levels[l].size(), source.size());
            for (size_t i = 0; i < source.size(); i += 4) {
                const int red = std::string(mode) == "1" ? 255 : source[i];
                // In mode 1 every texel, transparent ones included, must be red. Mode 0 keeps the
                // source's red (0 where transparent). The tolerance of 4 allows for BC3 colour
                // rounding.
                EXPECT_NEAR(levels[l][i + 0], red, 4) << "mode " << mode << " level " << l << " texel " << i / 4;
                EXPECT_NEAR(levels[l][i + 1], 0, 4);
                EXPECT_NEAR(levels[l][i + 2], 0, 4);
                // Alpha is compared exactly, since 0 and 255 sit on BC3's alpha endpoints.
                EXPECT_EQ(levels[l][i + 3], source[i + 3]);
            }
        }
    }
}

// Only level 0 gets the distance field; the chain made afterwards is made from it.
TEST(ConvertCli, DistanceFieldIsCarriedDownTheChain)
{
    std::vector<uint8_t> pixels(64 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // The column is the texel index modulo 64. Green stays 0 from the vector's initial value.
        const bool opaque = (i / 4) % 64 < 32;
        pixels[i + 0] = opaque ? 255 : 0;
        pixels[i + 2] = opaque ? 0 : 255;
        pixels[i + 3] = opaque ? 255 : 0;
    }
    const std::string file = ConvertToDds(EncodePng(64, 4, 4, pixels), "in.png",
                                          {"--alpha", "SDF", "--mips", "0", "--compression", "BC3"});
    const std::vector<std::vector<uint8_t>> levels = DecodeLevels(file, fmt_unorm_bc3);
    // --mips 0 gives the full chain of 64 x 4: 64, 32, 16, 8, 4, 2 and 1 wide, which is seven
    // levels.
    ASSERT_EQ(levels.size(), 7u);

    // The field across the edge (as the image output shows it) and its colours expanded red.
    std::vector<uint8_t> field(64 * 4 * 4);
    for (int x = 0; x < 64; ++x) {
        const int k = x < 32 ? 32 - x : x - 31;
        // The same field as in DistanceFieldAcrossAStraightEdge, where 131 and 124 are the values
        // at the edge and the steps are 8.
        const int alpha = x < 32 ? (k <= 16 ? 131 + 8 * (k - 1) : 255) : (k <= 16 ? 124 - 8 * (k - 1) : 0);
        for (int y = 0; y < 4; ++y) {
            uint8_t* t = &field[(y * 64 + x) * 4];
            t[0] = 255;
            t[3] = uint8_t(alpha);
        }
    }
    // The chain the field gives, and (to tell them apart) the one the image's own alpha gives.
    std::vector<uint8_t> expected = field;
    std::vector<uint8_t> ownAlpha = pixels;
    // Each expected level is the previous expected level resized with stb's resampler, not the
    // source resized directly, because the chain is built one level at a time.
    for (size_t l = 0; l < levels.size(); ++l) {
        const int w = std::max(1, 64 >> l);
        // The height reaches 1 at level 2 and stays at 1 after that.
        const int h = std::max(1, 4 >> l);
        if (l > 0) {
            const int pw = std::max(1, 64 >> (l - 1));
            const int ph = std::max(1, 4 >> (l - 1));
            for (std::vector<uint8_t>* image : {&expected, &ownAlpha}) {
                std::vector<uint8_t> next(size_t(w) * h * 4);
                ASSERT_TRUE(stbir_resize_uint8(image->data(), pw, ph, pw * 4, next.data(), w, h, w * 4, 4));
                *image = next;
            }
        }
        ASSERT_EQ(levels[l].size(), expected.size()) << l;
        // BC3 keeps alpha to within a few steps of its eight-level ramps.
        EXPECT_LE(DdsOut::MaxChannelError(levels[l], expected, 3), 10) << "level " << l;
        // The chain from the image's own alpha must differ by more than 40 on the first two
        // levels. This shows that the field, not the original alpha, fed the chain.
        if (l < 2) {
            EXPECT_GT(DdsOut::MaxChannelError(levels[l], ownAlpha, 3), 40) << "level " << l;
        }
    }
}

// A DDS source with a chain, resized with mips 1: its old levels no longer fit level 0 and are
// rebuilt from the resized one, exactly as the mip step would build them.
TEST(ConvertCli, ResizedDdsSourceRebuildsItsLevels)
{
    // Seven levels are more than a 16 x 8 image can hold, and three levels are fewer.
    for (const uint32_t sourceLevels : {7u, 3u}) {
        const std::string dds = MakeBc3Dds(64, 32, sourceLevels);
        const std::vector<std::string> common = {"--alpha", "0", "--compression", "BC3", "--out_width", "16",
                                                 "--out_height", "8"};
        std::vector<std::string> kept = common, built = common;
        kept.insert(kept.end(), {"--mips", "1"});
        // 16 x 8 has five levels (16, 8, 4, 2, 1), so the rebuilt chain keeps the source's count
        // capped at five: 7 gives 5, and 3 gives 3.
        const uint32_t count = std::min(sourceLevels, 5u);
        built.insert(built.end(), {"--mips", std::to_string(count)});
        const std::string rebuilt = ConvertToDds(dds, "in.dds", kept);
        const DdsShape shape = ShapeOf(rebuilt);
        EXPECT_EQ(shape.width, 16u);
        EXPECT_EQ(shape.height, 8u);
        EXPECT_EQ(shape.mipCount, count);
        EXPECT_EQ(rebuilt.size(), DdsFileBytes(16, 8, int32_t(count), 16));
        // A run with the matching explicit --mips count must give the same file byte for byte.
        EXPECT_EQ(rebuilt, ConvertToDds(dds, "in.dds", built)) << sourceLevels;
    }
}

// A cube map whose table has gaps (faces the file does not hold) is read as its face +X with
// that face's own levels: an image output takes its level 0, a DDS output its whole chain, the
// same as from a plain chain of those levels.
TEST(ConvertCli, CubeSourceWithMissingFaces)
{
    Dds::Header header = DdsTest::MakeBc1Header(8, 8, 3);
    // The cube flag with only the +X face set: the other five faces are absent from the table.
    header.dwCaps2 = Dds::kCaps2CubeMap | Dds::kCaps2FacePositiveX;
    // The data is one 8 x 8 BC1 chain of three levels, and nothing more.
    const std::string dds = Str(DdsTest::MakeFile(header, nullptr, DdsTest::BlockChainBytes(8, 8, 3, 8)));

    const Decoded d = Convert(dds, "in.dds", "out.png", {"--alpha", "0"});
    ASSERT_EQ(d.width, 8);
    std::vector<uint8_t> expected(8 * 8 * 4);
    // The pitch is 2 blocks times 8 bytes. Level 0 of +X starts right after the 128-byte plain
    // header.
    DecodeBlockImage(8, 8, fmt_unorm_bc1, 16, reinterpret_cast<const uint8_t*>(dds.data()) + 128, 8 * 4,
                     expected.data());
    EXPECT_EQ(d.pixels, expected);

    Dds::Header plainHeader = header;
    // The same header and data without the cube flags serve as the plain chain for comparison.
    plainHeader.dwCaps2 = 0;
    const std::string plain = Str(DdsTest::MakeFile(plainHeader, nullptr, DdsTest::BlockChainBytes(8, 8, 3, 8)));
    const std::vector<std::string> options = {"--mips", "1", "--compression", "BC1"};
    // Both sources must give identical DDS files, which means every level of the face was taken.
    EXPECT_EQ(ConvertToDds(dds, "in.dds", options), ConvertToDds(plain, "in.dds", options));
}

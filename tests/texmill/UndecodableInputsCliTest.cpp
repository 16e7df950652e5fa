// Sources the converter once misread, end to end. Files that end before their packets cover
// the texels they declare (Softimage PIC, run-length TGA, PSD), GIF and JPEG files whose data
// does not cover their image, and containers whose stored pages cannot back the size they
// claim, are refused at once, without allocating their image or their claim: every run is held
// to less address space than either takes. PNM files are read with their samples scaled from the
// file's largest value, and OS/2 BMP files with every palette entry they hold, as the Python
// imaging library reads them; a 16-bit run-length PSD as its uncompressed twin. A cube map is
// read as its +X face with that face's levels. Files other writers make
// (tests/fixtures/image/make_packet_fixtures.py, make_coded_fixtures.py) convert with the texels
// the Python imaging library reads, PSD composites taken as matted against white.
#include "convert/BlockDecode.h"
#include "image/DdsHeader.h"
#include "tests/image/ImageFileBuilders.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace TexmillTest;

namespace {

const char kUnsupported[] = "texmill: error: unsupported format.\n";

// A run is held to 128 MiB of address space: far more than the converter takes to refuse a
// file, less than the image of any refused file here (64 MiB and more) and a copy of it. Under
// the address sanitizer, whose shadow needs far more address space, the limit is on the memory
// it maps beside the shadow, and mapping more ends the run with the sanitizer's message: there
// an attempt to allocate such an image fails the test. In the plain build the attempt fails
// inside the decoder, which may then refuse the file the same way.
constexpr uint64_t kLimitMib = 128;

struct Limited {
    std::vector<std::string> env;
    std::vector<std::string> launcher;
};

Limited AddressSpaceLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string before = options && *options ? std::string(options) + ":" : std::string();
    return {{"ASAN_OPTIONS=" + before + "mmap_limit_mb=" + std::to_string(kLimitMib)}, {}};
#else
    return {{}, {"/usr/bin/prlimit", "--as=" + std::to_string(kLimitMib << 20), "--"}};
#endif
}

ImageFiles::Bytes Cut(ImageFiles::Bytes file, size_t size)
{
    file.resize(size);
    return file;
}

// A run-length TGA header of width x height texels of `bits` and no packets.
ImageFiles::Bytes RleTgaHeader(uint32_t width, uint32_t height, uint32_t bits)
{
    ImageFiles::Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ImageFiles::Le16(b, width);
    ImageFiles::Le16(b, height);
    b.insert(b.end(), {uint8_t(bits), 0});
    return b;
}

// The 26-byte header and empty sections of an 8-bit RGB PSD of 4096 x 4096, its planes missing.
ImageFiles::Bytes PsdWithoutPlanes(bool packBits)
{
    ImageFiles::Bytes b = Cut(ImageFiles::Psd(3, 1, 1, packBits), 40);
    b[16] = b[20] = 0x10;  // 1 << 12 rows and columns, big-endian
    b[17] = b[21] = 0;
    return b;
}

std::string U32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A one-page container claiming 2000 MiB in a page of that size: the header, the page's table
// entry (in front, skipped with one page), then the page's stored bytes.
constexpr uint32_t kClaim = 2000u << 20;
std::string OnePageClaim(const char* signature, const std::string& stored)
{
    return std::string(signature, 4) + U32(kClaim) + U32(kClaim) + U32(0) + stored;
}

// 16 stored bytes of a zstd frame that states the claim and holds one run-length block of 40,
// then two bytes that are no frame.
std::string ZstdFrameStatingTheClaim()
{
    const uint32_t block = 1 | 1 << 1 | 40 << 3;  // last block, run-length, 40 bytes
    return std::string("\x28\xB5\x2F\xFD\x80\x58", 6) + U32(kClaim) +
           std::string{char(block), char(block >> 8), char(block >> 16), 'A', 0, 0};
}

std::string ReadFailure(const std::string& source)
{
    return "texmill: error: failed to read input file: " + source + " with error: Invalid Format\n";
}

// An 8 x 8 cube map of 8-bit RGBA with four levels per face, every face one colour that BC1
// keeps exactly.
const uint8_t kFaceColours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
std::string FullCube()
{
    Dds::Header header = DdsTest::MakeHeader(8, 8, 4);
    header.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    header.dwCaps2 = Dds::kCaps2CubeMap | Dds::kCaps2AllFaces;
    std::vector<uint8_t> file = DdsTest::MakeFile(header, nullptr, 0);
    for (const auto& colour : kFaceColours)
        for (uint32_t texels = 64 + 16 + 4 + 1; texels > 0; --texels)
            file.insert(file.end(), {colour[0], colour[1], colour[2], 255});
    return Str(file);
}

// Each level of a BC1 DDS output (header with the DX10 extension), decoded: width x height texels.
std::vector<std::vector<uint8_t>> Bc1Levels(const std::string& file, uint32_t* mipCount)
{
    std::vector<std::vector<uint8_t>> levels;
    *mipCount = 0;
    if (file.size() < Dds::kHeaderSizeDx10)
        return levels;
    uint32_t width;
    std::memcpy(&width, file.data() + 16, 4);
    std::memcpy(mipCount, file.data() + 28, 4);
    uint64_t offset = Dds::kHeaderSizeDx10;
    for (uint32_t i = 0; i < *mipCount && i < 16; ++i) {
        const int32_t side = std::max(1, int32_t(width >> i));
        const int32_t padded = (side + 3) / 4 * 4;  // the writer pads levels to whole blocks
        const uint64_t bytes = uint64_t(padded / 4) * uint64_t(padded / 4) * 8;
        if (offset + bytes > file.size())
            break;
        std::vector<uint8_t> texels(size_t(padded) * padded * 4);
        DecodeBlockImage(padded, padded, fmt_unorm_bc1, padded / 4 * 8,
                         reinterpret_cast<const uint8_t*>(file.data()) + offset, padded * 4, texels.data());
        std::vector<uint8_t> level;
        for (int32_t y = 0; y < side; ++y)
            level.insert(level.end(), texels.begin() + y * padded * 4, texels.begin() + (y * padded + side) * 4);
        levels.push_back(level);
        offset += bytes;
    }
    return levels;
}

std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(TEXMILL_FIXTURES_DIR) + "/image/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FixtureTexels(const std::string& name)
{
    const std::string texels = ReadFixture(name + ".texels");
    return std::vector<uint8_t>(texels.begin(), texels.end());
}

// A baseline JPEG whose frame header claims width x height: its data stays what it was.
std::string WithFrameSize(std::string jpeg, uint16_t width, uint16_t height)
{
    const size_t frame = jpeg.find("\xFF\xC0");
    EXPECT_NE(frame, std::string::npos);
    if (frame == std::string::npos)
        return jpeg;
    jpeg[frame + 5] = char(height >> 8), jpeg[frame + 6] = char(height);
    jpeg[frame + 7] = char(width >> 8), jpeg[frame + 8] = char(width);
    return jpeg;
}

// A 5 x 5 RGBA PNG whose image data chunk claims 1 GiB, of which the file holds two bytes.
std::string PngDataClaim()
{
    ImageFiles::Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ImageFiles::Bytes ihdr;
    ImageFiles::Be32(ihdr, 5);
    ImageFiles::Be32(ihdr, 5);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    ImageFiles::PngChunk(b, "IHDR", ihdr);
    ImageFiles::Be32(b, 0x40000000);
    b.insert(b.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C});
    return Str(b);
}

// A GIF header claiming a screen of 23000 x 23000, with a palette of two entries and no image.
std::string GifScreenClaim()
{
    return std::string("GIF89a\xD8\x59\xD8\x59\x80\0\0\0\0\0\xFF\xFF\xFF", 19);
}

// The decoder takes a PSD composite for colours matted against white and removes the matte
// from every texel of partial alpha, in single precision.
std::vector<uint8_t> WithoutWhiteMatte(std::vector<uint8_t> rgba)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint8_t alpha = rgba[i + 3];
        if (alpha == 0 || alpha == 255)
            continue;
        const float a = float(alpha) / 255.0f;
        const float ra = 1.0f / a;
        const float inverse = 255.0f * (1 - ra);
        for (size_t c = 0; c < 3; ++c) {
            const float value = float(rgba[i + c]) * ra + inverse;
            EXPECT_TRUE(value > -1.0f && value < 256.0f) << "a composite not matted against white";
            rgba[i + c] = uint8_t(value);
        }
    }
    return rgba;
}

} // namespace

TEST(UndecodableInputsCli, EachMisreadSourceIsRefusedOrReadAsMeant)
{
    enum class Outcome { Refused, Texels, PlusXAtEveryLevel };
    ImageFiles::Bytes rleTga2Of256 = RleTgaHeader(16, 16, 32);
    rleTga2Of256.insert(rleTga2Of256.end(), {0x81, 10, 20, 30, 255});
    ImageFiles::Bytes rleTgaClaim = RleTgaHeader(16384, 16384, 32);
    for (int i = 0; i < 12; ++i)
        rleTgaClaim.insert(rleTgaClaim.end(), {0xFF, 1, 2, 3, 4});
    rleTgaClaim.insert(rleTgaClaim.end(), {0x7F, 1, 2, 3});
    const std::string gif = ReadFixture("palette_64x64_pillow.gif");
    const std::string jpeg = ReadFixture("grey_8x8_pillow.jpg");
    const struct {
        const char* name;
        const char* source;
        std::string bytes;
        std::vector<std::string> run;  // destination and options
        Outcome outcome;
        std::vector<uint8_t> texels;  // Texels: the output's, as the Python imaging library reads the source
        std::string refusal = {};     // Refused before decoding: standard error (else the format's refusal)
    } rows[] = {
        {"PIC whose packet list ends early (108 bytes)", "in.pic",
         Str(Cut(ImageFiles::Pic(4, 4, {{0, 0xC0}, {0, 0x20}}), 108)), {"out.png"}, Outcome::Refused, {}},
        {"PIC whose pixel data is cut short (111 bytes)", "in.pic",
         Str(Cut(ImageFiles::Pic(4, 4, {{0, 0xE0}}), 111)), {"out.png"}, Outcome::Refused, {}},
        {"RLE TGA header of 16384 x 16384 without packets (18 bytes)", "in.tga",
         Str(RleTgaHeader(16384, 16384, 32)), {"out.png"}, Outcome::Refused, {}},
        {"RLE TGA of 16384 x 16384 with 13 packets, to BC6H (82 bytes)", "in.tga", Str(rleTgaClaim),
         {"out.dds", "--compression", "BC6H"}, Outcome::Refused, {}},
        {"RLE TGA of 16 x 16, one packet for 2 texels (23 bytes)", "in.tga", Str(rleTga2Of256), {"out.png"},
         Outcome::Refused, {}},
        {"file named .ppm that reads as an RLE TGA of 13621 x 12320 (17 bytes)", "in.ppm",
         std::string("P\0\x0A\0\0\0\0\0\0\0\0\0" "55 0 ", 17), {"out.png"}, Outcome::Refused, {}},
        {"PSD of 4096 x 4096, raw, without planes (40 bytes)", "in.psd", Str(PsdWithoutPlanes(false)), {"out.png"},
         Outcome::Refused, {}},
        {"PSD of 4096 x 4096, PackBits, without planes (40 bytes)", "in.psd", Str(PsdWithoutPlanes(true)),
         {"out.png"}, Outcome::Refused, {}},
        {"PGM, largest value 65535", "in.pgm", std::string("P5 2 1 65535\n\x12\x34\xAB\xCD"), {"out.png"},
         Outcome::Texels, {18, 171}},
        {"PGM, largest value 100", "in.pgm", std::string("P5 2 1 100\n\x32\x64"), {"out.png"}, Outcome::Texels,
         {128, 255}},
        {"full cube map, four levels a face, to DDS", "in.dds", FullCube(),
         {"out.dds", "--compression", "BC1", "--alpha", "0"}, Outcome::PlusXAtEveryLevel, {}},
        {"LZ4 container claiming 2000 MiB in 16 stored bytes (32 bytes)", "in.png",
         OnePageClaim("LZ4 ", "0123456789abcdef"), {"out.png"}, Outcome::Refused, {}, ReadFailure("in.png")},
        {"zstd container claiming 2000 MiB in 16 stored bytes (32 bytes)", "in.png",
         OnePageClaim("ZSTD", ZstdFrameStatingTheClaim()), {"out.png"}, Outcome::Refused, {}, ReadFailure("in.png")},
        // A page without stored data reads as zeros: a source of nothing else has nothing to read.
        {"LZ4 container claiming 2000 MiB in a page without stored data (16 bytes)", "in.png",
         OnePageClaim("LZ4 ", ""), {"out.png"}, Outcome::Refused, {}, ReadFailure("in.png")},
        {"LZ4 container claim read as a raw heightmap", "in.raw", OnePageClaim("LZ4 ", "0123456789abcdef"),
         {"out.png"}, Outcome::Refused, {},
         "texmill: error: failed read marl raw file! in.raw with error: Invalid Format\n"},
        {"LZ4 container of a PNG", "in.png", MakeContainer(EncodePng(40, 24, 4, Gradient(40, 24, 4)), false, 256),
         {"out.png", "--alpha", "0"}, Outcome::Texels, Gradient(40, 24, 4)},
        {"zstd container of a PNG", "in.png", MakeContainer(EncodePng(40, 24, 4, Gradient(40, 24, 4)), true, 256),
         {"out.png", "--alpha", "0"}, Outcome::Texels, Gradient(40, 24, 4)},
        {"GIF of 64 x 64 cut to half its bytes", "in.gif", gif.substr(0, gif.size() / 2), {"out.png"},
         Outcome::Refused, {}},
        {"8 x 8 grey JPEG whose frame claims 64 x 64", "in.jpg", WithFrameSize(jpeg, 64, 64), {"out.png"},
         Outcome::Refused, {}},
        {"PNG whose image data claims 1 GiB past its end (43 bytes)", "in.png", PngDataClaim(), {"out.png"},
         Outcome::Refused, {}},
        {"GIF header of 23000 x 23000 and a palette, no image (19 bytes)", "in.gif", GifScreenClaim(), {"out.png"},
         Outcome::Refused, {}},
        {"8 x 8 grey JPEG whose frame claims 30000 x 30000, to BC1", "in.jpg", WithFrameSize(jpeg, 30000, 30000),
         {"out.dds", "--compression", "BC1"}, Outcome::Refused, {}},
        {"OS/2 BMP, 4-bit, 16 entries", "in.bmp", ReadFixture("os2_4bit_magick.bmp"), {"out.png", "--alpha", "0"},
         Outcome::Texels, FixtureTexels("os2_4bit_magick.bmp")},
        {"OS/2 BMP, 8-bit, 256 entries", "in.bmp", ReadFixture("os2_8bit_magick.bmp"), {"out.png", "--alpha", "0"},
         Outcome::Texels, FixtureTexels("os2_8bit_magick.bmp")},
        {"OS/2 BMP, 1-bit", "in.bmp", ReadFixture("os2_1bit_magick.bmp"), {"out.png", "--alpha", "0"},
         Outcome::Texels, FixtureTexels("os2_1bit_magick.bmp")},
        {"PSD of 16-bit samples, run-length", "in.psd", ReadFixture("rle_rgb_c3_16bit_magick.psd"),
         {"out.png", "--alpha", "0"}, Outcome::Texels, FixtureTexels("raw_rgb_c3_16bit_magick.psd")},
        {"PSD of 16-bit samples, its uncompressed twin", "in.psd", ReadFixture("raw_rgb_c3_16bit_magick.psd"),
         {"out.png", "--alpha", "0"}, Outcome::Texels, FixtureTexels("raw_rgb_c3_16bit_magick.psd")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CliFolder folder;
        folder.WriteFile(row.source, row.bytes);
        std::vector<std::string> args = {row.source, row.run[0], "--mips", "1"};
        args.insert(args.end(), row.run.begin() + 1, row.run.end());
        const Limited limit = AddressSpaceLimit();
        const CliResult r = folder.Start(args, limit.env, limit.launcher).Wait(60);
        const std::string out = folder.ReadFile(row.run[0]);
        switch (row.outcome) {
        case Outcome::Refused:
            if (row.refusal.empty())
                ExpectRefused(r, Converting(row.source, row.run[0]), kUnsupported);
            else
                ExpectRefused(r, "", row.refusal);
            EXPECT_FALSE(folder.Exists(row.run[0]));
            break;
        case Outcome::Texels: {
            ExpectConverted(r, row.source, row.run[0]);
            const Decoded d = DecodeFile(out);
            EXPECT_EQ(d.pixels, row.texels);
            break;
        }
        case Outcome::PlusXAtEveryLevel: {
            ExpectConverted(r, row.source, row.run[0]);
            uint32_t mipCount = 0;
            const std::vector<std::vector<uint8_t>> levels = Bc1Levels(out, &mipCount);
            EXPECT_EQ(mipCount, 4u);
            ASSERT_EQ(levels.size(), 4u);
            for (size_t i = 0; i < levels.size(); ++i) {
                const std::vector<uint8_t>& level = levels[i];
                for (size_t t = 0; t < level.size(); t += 4)
                    ASSERT_EQ(std::vector<uint8_t>(level.begin() + long(t), level.begin() + long(t) + 3),
                              std::vector<uint8_t>(kFaceColours[0], kFaceColours[0] + 3))
                        << "level " << i << ", texel " << t / 4;
            }
            break;
        }
        }
    }
}

TEST(UndecodableInputsCli, FilesOtherWritersMakeConvertWithTheTexelsTheyHold)
{
    const struct {
        const char* name;
        int channels;
        bool matted;  // a PSD composite with partial alpha
    } fixtures[] = {
        {"rle_rgba_c4_pillow.tga", 4, false},   {"rle_rgb_c3_magick.tga", 3, false},
        {"rle_grey_c1_magick.tga", 1, false},   {"rle_rgb_c3_magick.psd", 4, false},
        {"raw_rgb_c3_magick.psd", 4, false},    {"matted_rgba_c4_magick.psd", 4, true},
        {"rgb_c3_16bit_magick.ppm", 3, false},  {"grey_c1_16bit_magick.pgm", 1, false},
        {"rgb_c3_max1000.ppm", 3, false},       {"grey_c1_max100.pgm", 1, false},
        {"rle_rgba_c4.pic", 4, false},          {"palette_c4_pillow.gif", 4, false},
        {"animated_c4_pillow.gif", 4, false},   {"interlaced_c4_magick.gif", 4, false},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string texels = ReadFixture(std::string(f.name) + ".texels");
        std::vector<uint8_t> expected(texels.begin(), texels.end());
        if (f.matted)
            expected = WithoutWhiteMatte(expected);
        CliFolder folder;
        folder.WriteFile(f.name, ReadFixture(f.name));
        ExpectConverted(folder.Run({f.name, "out.png", "--mips", "1", "--alpha", "0"}), f.name, "out.png");
        const Decoded d = DecodeFile(folder.ReadFile("out.png"));
        EXPECT_EQ(d.width, 13);
        EXPECT_EQ(d.height, 7);
        EXPECT_EQ(d.channels, f.channels);
        EXPECT_EQ(d.pixels, expected);
    }
}

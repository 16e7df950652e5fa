// Sources at the edges of what the converter reads, end to end: cube maps whose levels lack
// texels, containers with pages of no stored data or pages that decode short, sources that are
// not regular files, image files that index palette entries they lack or end before their
// pixels, and DDS layouts read as laid out (a one-level volume, a chain past its end).
#include "image/DdsHeader.h"
#include "tests/image/ImageFileBuilders.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <lz4.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace TexmillTest;

namespace {

const char kUnsupported[] = "texmill: error: unsupported format.\n";

// An 8 x 8 cube map of 8-bit RGBA faces holding the faces whose dwCaps2 bits are given, each
// with `levels` levels (a chain of 8, 4, 2 and 1 texel sides).
std::string RgbaCube(uint32_t faces, uint32_t levels)
{
    Dds::Header header = DdsTest::MakeHeader(8, 8, levels);
    header.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    header.dwCaps2 = Dds::kCaps2CubeMap | faces;
    uint64_t faceBytes = 0;
    for (uint32_t i = 0; i < levels; ++i)
        faceBytes += uint64_t(std::max(1u, 8u >> i)) * std::max(1u, 8u >> i) * 4;
    const uint32_t count = uint32_t(__builtin_popcount(faces));
    return Str(DdsTest::MakeFile(header, nullptr, faceBytes * count));
}

} // namespace

TEST(InputFaultsCli, CubeWithoutLevelTexelsIsUnsupported)
{
    const uint32_t allButPlusX = Dds::kCaps2AllFaces & ~Dds::kCaps2FacePositiveX;
    const Dds::HeaderDx10 dx10Cube = DdsTest::MakeDx10(28, Dds::kMiscTextureCube);
    struct Source {
        const char* name;
        std::string bytes;
    } sources[] = {
        {"cube without +X", RgbaCube(allButPlusX, 1)},
        {"cube without +X, three levels", RgbaCube(allButPlusX, 3)},
        {"DX10 cube without face bits",
         Str(DdsTest::MakeFile(DdsTest::MakeFourCCHeader(8, 8, 1, Dds::kFourCCDx10), &dx10Cube, 8 * 8 * 4))},
    };
    const std::vector<std::vector<std::string>> runs = {
        {"out.png", "--mips", "1"},
        {"out.bmp", "--mips", "1"},
        {"out.tga", "--mips", "1"},
        {"out.png", "--mips", "1", "--alpha", "SDF"},
        {"out.png", "--out_width", "4", "--out_height", "4"},
        {"out.dds", "--mips", "1", "--compression", "BC1"},
        {"out.dds", "--mips", "0", "--compression", "BC7"},
    };
    for (const Source& source : sources) {
        for (const std::vector<std::string>& run : runs) {
            SCOPED_TRACE(testing::Message() << source.name << " -> " << run[0] << " " << run[run.size() - 1]);
            CliFolder folder;
            folder.WriteFile("in.dds", source.bytes);
            std::vector<std::string> args = {"in.dds"};
            args.insert(args.end(), run.begin(), run.end());
            ExpectRefused(folder.Run(args), Converting("in.dds", run[0]), kUnsupported);
            EXPECT_EQ(folder.ReadFile(run[0]), "");
        }
    }
}

TEST(InputFaultsCli, CubeWithOnlyPlusXKeepsItsLevelsAndReadsNoOthers)
{
    // Face +X with three levels: they are the levels read, for every output; the other faces,
    // which the file does not hold, are not read.
    const std::string cube = RgbaCube(Dds::kCaps2FacePositiveX, 3);
    Dds::Header plainHeader = DdsTest::MakeHeader(8, 8, 3);
    plainHeader.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    const std::string plain = Str(DdsTest::MakeFile(plainHeader, nullptr, (64 + 16 + 4) * 4));
    ASSERT_EQ(cube.substr(128), plain.substr(128));
    CliFolder folder;
    folder.WriteFile("in.dds", cube);
    folder.WriteFile("plain.dds", plain);
    ExpectConverted(folder.Run({"in.dds", "out.dds", "--mips", "1", "--compression", "BC1"}), "in.dds", "out.dds");
    ExpectConverted(folder.Run({"plain.dds", "plain-out.dds", "--mips", "1", "--compression", "BC1"}), "plain.dds",
                    "plain-out.dds");
    const std::string out = folder.ReadFile("out.dds");
    uint32_t mipCount = 0;
    ASSERT_GE(out.size(), 148u);
    std::memcpy(&mipCount, out.data() + 28, 4);
    EXPECT_EQ(mipCount, 3u);
    EXPECT_EQ(out, folder.ReadFile("plain-out.dds"));

    ExpectConverted(folder.Run({"in.dds", "out.png", "--mips", "1", "--alpha", "0"}), "in.dds", "out.png");
    const Decoded d = DecodeFile(folder.ReadFile("out.png"));
    ASSERT_EQ(d.width, 8);
    ASSERT_EQ(d.channels, 4);
    const std::vector<uint8_t> plusX(cube.begin() + 128, cube.begin() + 128 + 8 * 8 * 4);
    EXPECT_EQ(d.pixels, plusX);
}

TEST(InputFaultsCli, ContainerPagesWithoutStoredDataConvertLikeThePlainSource)
{
    // An RGBA DDS whose second half is zeros.
    std::vector<uint8_t> pixels = Gradient(16, 16, 4);
    std::fill(pixels.begin() + 512, pixels.end(), 0);
    const std::string plain = MakeRgbDds(16, 16, 32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0xFF, 0xFF00, 0xFF0000,
                                         0xFF000000, pixels);
    const size_t nonZero = 128 + 512;

    // Our writer: grown to the whole size, only the non-zero head written; the pages after it
    // keep no stored data.
    std::string grown;
    {
        RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
        {
            RefPtr<VEK::CPageCompressBlock> block(new VEK::ZstdBlock);
            ASSERT_EQ(block->Create(file, 256, 0), nullptr);
            ASSERT_EQ(block->SetSize(plain.size()), nullptr);
            ASSERT_EQ(block->Write(0, plain.data(), nonZero), nullptr);
            ASSERT_EQ(block->Flush(false), nullptr);
        }
        grown.resize(file->GetSize());
        ASSERT_EQ(file->Read(0, grown.data(), grown.size()), nullptr);
    }
    // One LZ4 page whose stored block holds the non-zero head only: it decodes short.
    std::string shortPage = "LZ4 ";
    for (uint32_t v : {uint32_t(plain.size()), 0x10000u, 0u})
        shortPage.append(reinterpret_cast<const char*>(&v), 4);
    std::string packed(size_t(LZ4_compressBound(int(nonZero))), '\0');
    packed.resize(size_t(LZ4_compress_default(plain.data(), packed.data(), int(nonZero), int(packed.size()))));
    shortPage += packed;

    CliFolder folder;
    folder.WriteFile("plain.dds", plain);
    folder.WriteFile("grown.dds", grown);
    folder.WriteFile("short.dds", shortPage);
    for (const char* name : {"plain.dds", "grown.dds", "short.dds"}) {
        const std::string out = std::string("out-") + name + ".png";
        ExpectConverted(folder.Run({name, out, "--mips", "1", "--alpha", "0", "--force"}), name, out);
    }
    const std::string expected = folder.ReadFile("out-plain.dds.png");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(folder.ReadFile("out-grown.dds.png"), expected);
    EXPECT_EQ(folder.ReadFile("out-short.dds.png"), expected);
}

TEST(InputFaultsCli, SourceThatIsNotARegularFileIsRefusedAtOnce)
{
    CliFolder folder;
    ASSERT_EQ(::mkfifo((folder.Path() + "/fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((folder.Path() + "/folder.png").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder.Path() + "/zero.png").c_str()), 0);
    for (const char* source : {"fifo.png", "folder.png", "zero.png"}) {
        SCOPED_TRACE(source);
        // A run blocked on the FIFO would wait for a writer for ever.
        ExpectRefused(folder.Start({source, "out.png", "--mips", "1"}).Wait(60), "",
                      std::string("texmill: error: failed to open input file: ") + source +
                          " with error: Access Denied\n");
        EXPECT_FALSE(folder.Exists("out.png"));
    }
}

TEST(InputFaultsCli, OutputIsAFunctionOfTheInputBytes)
{
    // A BMP whose pixels index entries 3 to 6 of a palette of 3: they read as opaque black.
    auto index = [](uint32_t x, uint32_t y) { return (x + 3 * y) % 7; };
    const ImageFiles::Bytes bmp = ImageFiles::Bmp(8, 3, 6, 4, index);
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                expected.push_back(index(x, y) < 3 ? ImageFiles::PaletteChannel(index(x, y), c) : 0);
    std::string first;
    for (int run = 0; run < 3; ++run) {
        CliFolder folder;
        folder.WriteFile("in.bmp", Str(bmp));
        ExpectConverted(folder.Run({"in.bmp", "out.png", "--mips", "1"}), "in.bmp", "out.png");
        const std::string out = folder.ReadFile("out.png");
        if (run == 0) {
            first = out;
            const Decoded d = DecodeFile(out);
            ASSERT_EQ(d.channels, 3);
            EXPECT_EQ(d.pixels, expected);
        } else {
            EXPECT_EQ(out, first);
        }
    }
}

TEST(InputFaultsCli, ImageFilesShorterThanTheirPixelsAreUnsupported)
{
    ImageFiles::Bytes claim = ImageFiles::Tga(2, 1, 1, 32);
    claim.resize(18);  // a header alone, claiming 16384 x 16384 texels
    claim[12] = 0x00, claim[13] = 0x40, claim[14] = 0x00, claim[15] = 0x40;
    ImageFiles::Bytes bmp = ImageFiles::Bmp24(5, 3);
    bmp.resize(bmp.size() - 2);
    ImageFiles::Bytes pgm = ImageFiles::Pnm(1, 5, 3);
    pgm.pop_back();
    ImageFiles::Bytes hdr = ImageFiles::Hdr(9, 3, true);
    hdr.resize(hdr.size() - 12);  // ends before the last run's count
    const struct {
        const char* name;
        ImageFiles::Bytes bytes;
    } cases[] = {{"in.tga", claim}, {"in.bmp", bmp}, {"in.pgm", pgm}, {"in.hdr", hdr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliFolder folder;
        folder.WriteFile(c.name, Str(c.bytes));
        ExpectRefused(folder.Run({c.name, "out.png", "--mips", "1"}), Converting(c.name, "out.png"), kUnsupported);
    }
}

TEST(InputFaultsCli, DdsLayoutsReadAsLaidOut)
{
    // A one-level volume of four 4 x 4 slices gives its first slice.
    Dds::Header volume = DdsTest::MakeHeader(4, 4, 1);
    volume.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    volume.dwCaps2 = Dds::kCaps2Volume;
    volume.dwDepth = 4;
    const std::string volumeFile = Str(DdsTest::MakeFile(volume, nullptr, 4 * 4 * 4 * 4));
    CliFolder folder;
    folder.WriteFile("volume.dds", volumeFile);
    ExpectConverted(folder.Run({"volume.dds", "out.png", "--mips", "1", "--alpha", "0"}), "volume.dds", "out.png");
    const Decoded d = DecodeFile(folder.ReadFile("out.png"));
    ASSERT_EQ(d.width, 4);
    EXPECT_EQ(d.pixels, std::vector<uint8_t>(volumeFile.begin() + 128, volumeFile.begin() + 128 + 64));

    // A 4 x 4 chain of 5 levels (the full chain has 3): its DDS copy keeps all five.
    Dds::Header chain = volume;
    chain.dwCaps2 = 0;
    chain.dwDepth = 1;
    chain.dwFlags |= Dds::kFlagMipMapCount;
    chain.dwMipMapCount = 5;
    folder.WriteFile("chain.dds", Str(DdsTest::MakeFile(chain, nullptr, (16 + 4 + 1 + 1 + 1) * 4)));
    ExpectConverted(folder.Run({"chain.dds", "out.dds", "--mips", "1", "--compression", "BC1"}), "chain.dds",
                    "out.dds");
    const std::string out = folder.ReadFile("out.dds");
    ASSERT_GE(out.size(), 148u);
    uint32_t mipCount;
    std::memcpy(&mipCount, out.data() + 28, 4);
    EXPECT_EQ(mipCount, 5u);
    EXPECT_EQ(out.size(), 148u + 5 * 8);
}

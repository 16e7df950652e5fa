// The "truncate" mode of the command line: copies of DDS files without their largest levels,
// and every refusal with its message on standard output, its error line and exit status 1.
#include "tests/image/DdsTestFile.h"
#include "tests/texmill/CliRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace DdsTest;

namespace {

std::string Bytes(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

Dds::Header HeaderOf(const std::string& file)
{
    Dds::Header header{};
    if (file.size() >= 128)
        std::memcpy(&header, file.data() + 4, sizeof(header));
    return header;
}

std::string ErrorLine(const std::string& source, const std::string& text)
{
    return "texmill: error: Something went wrong while trying to truncate " + source + " err: " + text + "\n";
}

// 1024 x 1024 BC1 with 11 levels: 699048 bytes of blocks after the header.
std::vector<uint8_t> Bc1Chain1024()
{
    return MakeFile(MakeBc1Header(1024, 1024, 11), nullptr, BlockChainBytes(1024, 1024, 11, 8));
}

} // namespace

TEST(TruncateCli, Bc1To256DropsTwoLevels)
{
    CliFolder folder;
    const std::vector<uint8_t> source = Bc1Chain1024();
    folder.WriteFile("big.dds", Bytes(source));
    const CliResult r = folder.Run({"big.dds", "small.dds", "--truncate", "256"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    const std::string copy = folder.ReadFile("small.dds");
    const uint64_t skip = 524288 + 131072;
    ASSERT_EQ(copy.size(), source.size() - skip);
    const Dds::Header before = HeaderOf(Bytes(source));
    const Dds::Header after = HeaderOf(copy);
    EXPECT_EQ(copy.substr(0, 4), "DDS ");
    EXPECT_EQ(after.dwWidth, 256u);
    EXPECT_EQ(after.dwHeight, 256u);
    EXPECT_EQ(after.dwMipMapCount, 9u);
    EXPECT_EQ(after.dwPitchOrLinearSize, before.dwPitchOrLinearSize / 16);
    // Every other header byte is unchanged.
    Dds::Header expected = before;
    expected.dwWidth = 256;
    expected.dwHeight = 256;
    expected.dwMipMapCount = 9;
    expected.dwPitchOrLinearSize = before.dwPitchOrLinearSize / 16;
    EXPECT_EQ(std::memcmp(&after, &expected, sizeof(expected)), 0);
    EXPECT_TRUE(copy.compare(128, std::string::npos, Bytes(source), 128 + skip, std::string::npos) == 0);
}

TEST(TruncateCli, SizeNotBelowTheWidthCopiesTheFile)
{
    for (const char* size : {"1024", "4096"}) {
        CliFolder folder;
        const std::string source = Bytes(Bc1Chain1024());
        folder.WriteFile("big.dds", source);
        const CliResult r = folder.Run({"big.dds", "copy.dds", "--truncate", size});
        EXPECT_EQ(r.exitCode, 0) << size;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(folder.ReadFile("copy.dds") == source) << size;
    }
}

TEST(TruncateCli, Dx10Bc7KeepsItsExtension)
{
    CliFolder folder;
    const Dds::HeaderDx10 dx10 = MakeDx10(98);
    const std::vector<uint8_t> source =
        MakeFile(MakeFourCCHeader(512, 256, 10, Dds::kFourCCDx10), &dx10, BlockChainBytes(512, 256, 10, 16));
    folder.WriteFile("bc7.dds", Bytes(source));
    const CliResult r = folder.Run({"bc7.dds", "out.dds", "--truncate", "128"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::string copy = folder.ReadFile("out.dds");
    const uint64_t skip = (512 * 256 - 128 * 64) * 8 / 6;
    ASSERT_EQ(skip, 512u * 256 + 256 * 128);
    ASSERT_EQ(copy.size(), source.size() - skip);
    const Dds::Header after = HeaderOf(copy);
    EXPECT_EQ(after.dwWidth, 128u);
    EXPECT_EQ(after.dwHeight, 64u);
    EXPECT_EQ(after.dwMipMapCount, 8u);
    EXPECT_TRUE(copy.compare(128, 20, Bytes(source), 128, 20) == 0);
    EXPECT_TRUE(copy.compare(148, std::string::npos, Bytes(source), 148 + skip, std::string::npos) == 0);
}

TEST(TruncateCli, Refusals)
{
    const std::string bc1 = Bytes(Bc1Chain1024());
    Dds::Header cubeHeader = MakeBc1Header(64, 64, 7);
    cubeHeader.dwCaps2 = Dds::kCaps2CubeMap | Dds::kCaps2AllFaces;
    const Dds::HeaderDx10 arrayExtension{71, 3, 0, 4, 0};
    const Dds::HeaderDx10 unknownExtension = MakeDx10(200);

    struct Case {
        const char* name;
        std::string source;  // written as "in.dds" unless empty
        const char* size;
        const char* out;
        const char* text;
    } cases[] = {
        {"size zero", bc1, "0", "Invalid <truncated_size> argument; Must be > 0", "Invalid <truncated_size> argument"},
        {"size negative", bc1, "-256", "Invalid <truncated_size> argument; Must be > 0", "Invalid <truncated_size> argument"},
        {"size not a level's width", bc1, "300", "Invalid <truncated_size> argument; Must be the width of a mip level",
         "Invalid <truncated_size> argument"},
        {"not a dds", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\0'), "256",
         "Invalid dds magic; Is this file dds?", "Invalid dds magic"},
        {"single level", Bytes(MakeFile(MakeBc1Header(256, 256, 1), nullptr, 32768)), "128",
         "Unexpected end of file while looking for mipmaps; Does this dds have mipmaps?",
         "Unexpected end of file while looking for mipmaps"},
        {"more levels dropped than held", Bytes(MakeFile(MakeBc1Header(256, 256, 3), nullptr, BlockChainBytes(256, 256, 3, 8))),
         "32", "Unexpected end of file while looking for mipmaps; Does this dds have mipmaps?",
         "Unexpected end of file while looking for mipmaps"},
        {"chain cut short", bc1.substr(0, bc1.size() - 8), "256",
         "Unexpected end of file while looking for mipmaps; Does this dds have mipmaps?",
         "Unexpected end of file while looking for mipmaps"},
        {"unknown pixel format", Bytes(MakeFile(MakeFourCCHeader(64, 64, 7, Dds::MakeFourCC('A', 'B', 'C', 'D')), nullptr, 8192)),
         "16", "Unsupported dds pixel format; Its mipmap sizes are unknown", "Unsupported dds pixel format"},
        {"unknown DXGI format", Bytes(MakeFile(MakeFourCCHeader(64, 64, 7, Dds::kFourCCDx10), &unknownExtension, 8192)),
         "16", "Unsupported dds pixel format; Its mipmap sizes are unknown", "Unsupported dds pixel format"},
        {"cube map", Bytes(MakeFile(cubeHeader, nullptr, 6 * BlockChainBytes(64, 64, 7, 8))), "16",
         "Unsupported dds layout; Only a single 2D texture can be truncated", "Unsupported dds layout"},
        {"array", Bytes(MakeFile(MakeFourCCHeader(64, 64, 7, Dds::kFourCCDx10), &arrayExtension, 4 * BlockChainBytes(64, 64, 7, 8))),
         "16", "Unsupported dds layout; Only a single 2D texture can be truncated", "Unsupported dds layout"},
        {"mip count beyond the sides", Bytes(MakeFile(MakeBc1Header(64, 64, 12), nullptr, 1 << 16)), "16",
         "Invalid dds header; Its mipmap count does not fit its size", "Invalid dds header"},
        {"missing source", "", "256", "", "File Not Found"},
        {"header cut short", bc1.substr(0, 100), "256", "", "File System Error"},
        {"DX10 extension cut short", Bytes(MakeFile(MakeFourCCHeader(64, 64, 7, Dds::kFourCCDx10), nullptr, 10)), "16",
         "", "File System Error"},
    };
    for (const Case& c : cases) {
        CliFolder folder;
        if (!c.source.empty())
            folder.WriteFile("in.dds", c.source);
        const CliResult r = folder.Run({"in.dds", "out.dds", "--truncate", c.size});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, ErrorLine("in.dds", c.text)) << c.name;
        EXPECT_FALSE(folder.Exists("out.dds")) << c.name;
    }
}

TEST(TruncateCli, DestinationInAMissingFolder)
{
    CliFolder folder;
    folder.WriteFile("big.dds", Bytes(Bc1Chain1024()));
    const CliResult r = folder.Run({"big.dds", "missing/out.dds", "--truncate", "256"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ErrorLine("big.dds", "Path Not Found"));
}

TEST(TruncateCli, OptionsAfterTruncateAreNotRead)
{
    CliFolder folder;
    folder.WriteFile("big.dds", Bytes(Bc1Chain1024()));
    const CliResult r = folder.Run({"big.dds", "small.dds", "--truncate", "512", "--profile", "nonsense"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(HeaderOf(folder.ReadFile("small.dds")).dwWidth, 512u);
}

// The last bytes reach the file at the final flush: a device that takes none fails the run.
TEST(TruncateCli, FailingFinalWriteIsAnError)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    CliFolder folder;
    folder.WriteFile("big.dds", Bytes(Bc1Chain1024()));
    ASSERT_EQ(symlink("/dev/full", (folder.Path() + "/small.dds").c_str()), 0);
    const CliResult r = folder.Run({"big.dds", "small.dds", "--truncate", "256"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ErrorLine("big.dds", "File System Error"));
}

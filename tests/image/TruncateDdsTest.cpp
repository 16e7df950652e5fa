// TruncateDds through the mount table on real files: the copies, the levels below the block
// size, the pitch of uncompressed files, and each refusal with its printed message and no file.
#include "image/TruncateDds.h"

#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "tests/image/DdsTestFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace DdsTest;

namespace {

// Each test gets a fresh temporary folder holding in.dds and out.dds, while the native file system
// is mounted once for the whole process.
class TruncateDdsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The mount table is process-wide, so the flag stops a repeated suite setup, as under
        // gtest's repeat option, from mounting the file system a second time.
        static bool mounted = false;
        if (!mounted) {
            FS::MountFileSystem("", "", "native", new FS::CWinFS("", false),
                                FS::MountFlags::Writable | FS::MountFlags::FallThrough, nullptr);
            mounted = true;
        }
    }

    void SetUp() override
    {
        char folder[] = "/tmp/texmill_truncate_XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array; if it fails,
        // the test stops before m_folder is set.
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }

    void TearDown() override
    {
        // Failures are ignored, since most refusal tests never create out.dds; rmdir only works
        // once the folder is empty.
        for (const char* name : {"in.dds", "out.dds"})
            unlink(Path(name).c_str());
        rmdir(m_folder.c_str());
    }

    std::string Path(const char* name) const { return m_folder + "/" + name; }

    void Write(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(Path("in.dds"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::vector<uint8_t> ReadOut() const
    {
        std::ifstream in(Path("out.dds"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool OutExists() const { return access(Path("out.dds").c_str(), F_OK) == 0; }

    // Runs the truncation; its printed text goes to *printed.
    std::string Truncate(int32_t size, std::string* printed) const
    {
        ::testing::internal::CaptureStdout();
        // Capturing starts before the call, so any message TruncateDds prints ends up in *printed;
        // a null result becomes "", so success compares equal to "".
        const char* text = TruncateDds(Path("in.dds").c_str(), Path("out.dds").c_str(), size);
        *printed = ::testing::internal::GetCapturedStdout();
        return text ? text : "";
    }

    static Dds::Header HeaderOf(const std::vector<uint8_t>& file)
    {
        Dds::Header header{};
        // The header follows the 4-byte magic, which is why pixel data starts at byte 128 in these
        // tests.
        std::memcpy(&header, file.data() + 4, sizeof(header));
        return header;
    }

    std::string m_folder;
};

} // namespace

TEST_F(TruncateDdsTest, Bc1From1024To256)
{
    const std::vector<uint8_t> source = MakeFile(MakeBc1Header(1024, 1024, 11), nullptr, BlockChainBytes(1024, 1024, 11, 8));
    Write(source);
    std::string printed;
    EXPECT_EQ(Truncate(256, &printed), "");
    EXPECT_EQ(printed, "");
    const std::vector<uint8_t> copy = ReadOut();
    // BC1 uses 8 bytes per 4 x 4 block. The 1024 level is 256 * 256 * 8 = 524288 bytes and the 512
    // level is 131072, so 655360 bytes are dropped. The 256 level keeps 64 * 64 * 8 = 32768 as its
    // linear size, and 11 levels become 9.
    ASSERT_EQ(copy.size(), source.size() - 655360);
    const Dds::Header header = HeaderOf(copy);
    EXPECT_EQ(header.dwWidth, 256u);
    EXPECT_EQ(header.dwHeight, 256u);
    EXPECT_EQ(header.dwMipMapCount, 9u);
    EXPECT_EQ(header.dwPitchOrLinearSize, 32768u);
    EXPECT_TRUE(std::equal(copy.begin() + 128, copy.end(), source.begin() + 128 + 655360));
}

TEST_F(TruncateDdsTest, LevelsBelowTheBlockSize)
{
    // 8 x 8 BC1: levels of 32, 8, 8 and 8 bytes. Size 2 drops the first two.
    const std::vector<uint8_t> source = MakeFile(MakeBc1Header(8, 8, 4), nullptr, 56);
    Write(source);
    std::string printed;
    EXPECT_EQ(Truncate(2, &printed), "");
    const std::vector<uint8_t> copy = ReadOut();
    // The 2 x 2 and 1 x 1 levels each take one 8-byte block, and the data copied starts after 32 +
    // 8 bytes.
    ASSERT_EQ(copy.size(), 128u + 16);
    const Dds::Header header = HeaderOf(copy);
    EXPECT_EQ(header.dwWidth, 2u);
    EXPECT_EQ(header.dwHeight, 2u);
    EXPECT_EQ(header.dwMipMapCount, 2u);
    EXPECT_EQ(header.dwPitchOrLinearSize, 8u);
    EXPECT_TRUE(std::equal(copy.begin() + 128, copy.end(), source.begin() + 128 + 40));
}

TEST_F(TruncateDdsTest, UncompressedPitchAndThinLevels)
{
    // 64 x 4 RGBA with a row pitch: levels 64x4, 32x2, 16x1, 8x1, ...; size 8 keeps 8x1 on.
    Dds::Header header = MakeHeader(64, 4, 7);
    header.dwFlags |= Dds::kFlagPitch;
    header.dwPitchOrLinearSize = 256;
    header.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    // Pixel counts per level, times 4 bytes per RGBA pixel.
    const uint64_t chain = (256 + 64 + 16 + 8 + 4 + 2 + 1) * 4;
    const std::vector<uint8_t> source = MakeFile(header, nullptr, chain);
    Write(source);
    std::string printed;
    EXPECT_EQ(Truncate(8, &printed), "");
    const std::vector<uint8_t> copy = ReadOut();
    const uint64_t skip = (256 + 64 + 16) * 4;
    ASSERT_EQ(copy.size(), source.size() - skip);
    const Dds::Header after = HeaderOf(copy);
    EXPECT_EQ(after.dwWidth, 8u);
    EXPECT_EQ(after.dwHeight, 1u);
    EXPECT_EQ(after.dwMipMapCount, 4u);
    // The pitch is recomputed for the new top level: 8 pixels * 4 bytes. The four levels left are
    // 8x1, 4x1, 2x1 and 1x1.
    EXPECT_EQ(after.dwPitchOrLinearSize, 32u);
}

// For each refusal, the returned text is the printed message up to its semicolon. Size 20 fails
// because it is not one of the widths 64, 32, ..., 1. The last case's chain is one byte shorter
// than the files above.
TEST_F(TruncateDdsTest, RefusalsWriteNothing)
{
    struct Case {
        std::vector<uint8_t> source;
        int32_t size;
        const char* printed;
        const char* text;
    } cases[] = {
        {MakeFile(MakeBc1Header(64, 64, 7), nullptr, 2736), 0, "Invalid <truncated_size> argument; Must be > 0",
         "Invalid <truncated_size> argument"},
        {MakeFile(MakeBc1Header(64, 64, 7), nullptr, 2736), 20,
         "Invalid <truncated_size> argument; Must be the width of a mip level", "Invalid <truncated_size> argument"},
        {std::vector<uint8_t>(300, 'x'), 16, "Invalid dds magic; Is this file dds?", "Invalid dds magic"},
        {MakeFile(MakeBc1Header(64, 64, 1), nullptr, 2048), 32,
         "Unexpected end of file while looking for mipmaps; Does this dds have mipmaps?",
         "Unexpected end of file while looking for mipmaps"},
        {MakeFile(MakeBc1Header(64, 64, 7), nullptr, 2735), 16,
         "Unexpected end of file while looking for mipmaps; Does this dds have mipmaps?",
         "Unexpected end of file while looking for mipmaps"},
    };
    for (const Case& c : cases) {
        Write(c.source);
        std::string printed;
        EXPECT_EQ(Truncate(c.size, &printed), c.text) << c.size;
        EXPECT_EQ(printed, c.printed);
        // in.dds is overwritten for each case, and a refusal must leave no out.dds behind.
        EXPECT_FALSE(OutExists());
    }
}

TEST_F(TruncateDdsTest, ShortFileGivesTheReadFailure)
{
    // The file stops partway into the header: the result reports a failure, but nothing is
    // printed.
    Write({'D', 'D', 'S', ' ', 124, 0});
    std::string printed;
    EXPECT_NE(Truncate(16, &printed), "");
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(OutExists());
}

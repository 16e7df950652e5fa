#include "fs/FileErrors.h"
#include "fs/FileWriteStream.h"
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

class FileWriteStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FS::UnmountAll();
        RefPtr<FS::CWinFS> native(new FS::CWinFS("", true));
        FS::MountFileSystem("", "", "native", native.Get(), 0x30000, {});
    }
    void TearDown() override { FS::UnmountAll(); }

    TempFolder temp;
};

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

TEST_F(FileWriteStreamTest, WritesAFileByteForByte)
{
    const std::string data = Pattern(4 * 131072 + 77);
    RefPtr<VEK::BlockPersistStreamWrite> stream;
    ASSERT_EQ(OpenFileForWrite(&stream, (temp / "out.dds").c_str()), nullptr);
    size_t at = 0;
    for (size_t piece : {4u, 124u, 20u, 131069u, 131072u, 131073u, 1u}) {
        ASSERT_EQ(stream->AppendBytes(data.data() + at, piece), nullptr);
        at += piece;
    }
    ASSERT_EQ(stream->AppendBytes(data.data() + at, data.size() - at), nullptr);
    ASSERT_EQ(stream->Flush(false), nullptr);
    EXPECT_EQ(stream->Tell(), data.size());
    stream.Reset();
    EXPECT_TRUE(temp.ReadFile("out.dds") == data);
}

// Every piece size around the buffer's size (and around its half, where the cursor rule acts):
// the pieces straddle the buffer's end at every offset the sizes give, and the file comes back
// byte for byte.
TEST_F(FileWriteStreamTest, PiecesOfEverySizeAroundTheBuffer)
{
    const size_t limit = size_t(VEK::BlockPersistStreamWrite::kBufferSize);
    const std::string data = Pattern(3 * limit + 1234);
    for (size_t base : {limit, limit / 2}) {
        for (size_t piece = base - 3; piece <= base + 3; ++piece) {
            SCOPED_TRACE(piece);
            const std::string name = "out-" + std::to_string(piece);
            const std::string path = temp / name;
            RefPtr<VEK::BlockPersistStreamWrite> stream;
            ASSERT_EQ(OpenFileForWrite(&stream, path.c_str()), nullptr);
            for (size_t at = 0; at < data.size(); at += piece)
                ASSERT_EQ(stream->AppendBytes(data.data() + at, std::min(piece, data.size() - at)), nullptr);
            ASSERT_EQ(stream->Flush(false), nullptr);
            EXPECT_EQ(stream->Tell(), data.size());
            stream.Reset();
            EXPECT_TRUE(temp.ReadFile(name) == data);
        }
    }
}

TEST_F(FileWriteStreamTest, ExistingFileIsEmptiedAndReleaseWritesTheRest)
{
    temp.WriteFile("out.png", std::string(1000, 'o'));
    RefPtr<VEK::BlockPersistStreamWrite> stream;
    ASSERT_EQ(OpenFileForWrite(&stream, (temp / "out.png").c_str()), nullptr);
    EXPECT_EQ(temp.ReadFile("out.png"), "");
    ASSERT_EQ(stream->AppendBytes("new", 3), nullptr);
    stream.Reset();
    EXPECT_EQ(temp.ReadFile("out.png"), "new");
}

TEST_F(FileWriteStreamTest, OpenFailures)
{
    RefPtr<VEK::BlockPersistStreamWrite> stream;
    EXPECT_EQ(OpenFileForWrite(&stream, (temp / "nofolder/out.dds").c_str()), Errors::PathNotFound);
    EXPECT_EQ(OpenFileForWrite(&stream, (temp / "bad|name").c_str()), Errors::PathNotFound);
    EXPECT_EQ(OpenFileForWrite(&stream, (temp / "aux.dds").c_str()), Errors::ReservedWinName);
    EXPECT_FALSE(stream);

    FS::UnmountAll();
    EXPECT_EQ(OpenFileForWrite(&stream, (temp / "out.dds").c_str()), Errors::PathNotFound);
}

TEST_F(FileWriteStreamTest, SourceHeldForReadingIsNotTruncated)
{
    // texmill a.png a.png: the source is open for reading when the destination is created.
    temp.WriteFile("a.png", "source");
    RefPtr<VEK::IBlock> source;
    ASSERT_EQ(FS::OpenFile(&source, (temp / "a.png").c_str(), FS::OpenFlags::Read), nullptr);
    RefPtr<VEK::BlockPersistStreamWrite> stream;
    EXPECT_EQ(OpenFileForWrite(&stream, (temp / "a.png").c_str()), Errors::SharingViolation);
    EXPECT_FALSE(stream);
    EXPECT_EQ(temp.ReadFile("a.png"), "source");
    char bytes[6];
    EXPECT_EQ(source->Read(0, bytes, 6), nullptr);
}

TEST_F(FileWriteStreamTest, FailingFileReportsThroughFlushAndStaysFailed)
{
    // A device cannot be resized, so the first hand-over to the block fails.
    RefPtr<VEK::BlockPersistStreamWrite> stream;
    if (OpenFileForWrite(&stream, "/dev/full") != nullptr)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(stream->AppendBytes("abc", 3), nullptr);
    const ErrorKind failure = stream->Flush(true);
    EXPECT_EQ(failure, Errors::FileSystemError);
    EXPECT_STREQ(GetThreadErrorText(), "File System Error -> SetEndOfFile failed on /dev/full");
    EXPECT_EQ(stream->Flush(false), failure);
    char big[200000] = {};
    EXPECT_EQ(stream->AppendBytes(big, sizeof big), failure);
}

// A write given up empties and removes its file while the stream still holds it: the file the
// path names, through a symbolic link too (the link stays). Anything but a regular file is never
// removed.
TEST_F(FileWriteStreamTest, DiscardRemovesTheWrittenFileOnly)
{
    namespace fsys = std::filesystem;
    struct Case {
        const char* path;  // opened for writing
        const char* gone;  // removed by the discard
        const char* kept;  // still there afterwards, or null
    };
    const Case cases[] = {
        {"out.dds", "out.dds", nullptr},
        {"link.dds", "target.dds", "link.dds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        temp.WriteFile("target.dds", "an earlier output");
        fsys::remove(temp / "link.dds");
        fsys::create_symlink(temp / "target.dds", temp / "link.dds");
        RefPtr<VEK::BlockPersistStreamWrite> stream;
        ASSERT_EQ(OpenFileForWrite(&stream, (temp / c.path).c_str()), nullptr);
        ASSERT_EQ(stream->AppendBytes("header", 6), nullptr);
        EXPECT_EQ(DiscardFileWrite(&stream), nullptr);
        EXPECT_FALSE(stream);
        EXPECT_FALSE(fsys::exists(fsys::symlink_status(temp / c.gone)));
        if (c.kept) {
            EXPECT_TRUE(fsys::is_symlink(temp / c.kept));
        }
    }

    // Another hard link keeps nothing of the output: neither what reached the file nor what the
    // stream still buffered when it was given up.
    {
        temp.WriteFile("linked.dds", "an earlier output");
        fsys::create_hard_link(temp / "linked.dds", temp / "other.dds");
        RefPtr<VEK::BlockPersistStreamWrite> stream;
        ASSERT_EQ(OpenFileForWrite(&stream, (temp / "linked.dds").c_str()), nullptr);
        const std::string level(VEK::BlockPersistStreamWrite::kBufferSize * 2, 'x');
        ASSERT_EQ(stream->AppendBytes(level.data(), level.size()), nullptr);
        ASSERT_EQ(stream->AppendBytes("header", 6), nullptr);
        EXPECT_EQ(DiscardFileWrite(&stream), nullptr);
        EXPECT_FALSE(fsys::exists(temp / "linked.dds"));
        EXPECT_EQ(temp.ReadFile("other.dds"), "");
    }

    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    RefPtr<VEK::BlockPersistStreamWrite> stream;
    ASSERT_EQ(OpenFileForWrite(&stream, (temp / "fifo").c_str()), nullptr);
    EXPECT_EQ(DiscardFileWrite(&stream), Errors::AccessDenied);
    EXPECT_FALSE(stream);
    EXPECT_TRUE(fsys::is_fifo(temp / "fifo"));
}

} // namespace

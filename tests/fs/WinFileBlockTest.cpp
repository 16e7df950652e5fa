/*
 * Tests the blocks that CWinFS::Open returns. It covers reads and writes at byte offsets, bounds
 * checked against the current file size, write protection on blocks opened without Write, offsets
 * past 32 bits, several threads reading one block, and the ErrorKinds that platform failures map
 * to. The fixture's Open helper records a test failure instead of aborting when an open fails.
 * Pattern gives reproducible file contents that a read can be compared against byte for byte.
 */
#include "fs/FileErrors.h"
#include "fs/WinFS.h"
#include "fs/WinFileBlock.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using FS::OpenFlags::Create;
using FS::OpenFlags::Raw;
using FS::OpenFlags::Read;
using FS::OpenFlags::Truncate;
using FS::OpenFlags::Write;

// Returns the same bytes each time for a given size and seed. Each byte is the top 8 bits of a
// 32-bit state stepped by a multiply-add that wraps modulo 2^32. The seed only sets the starting
// state.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

class WinFileBlockTest : public ::testing::Test {
protected:
    WinFileBlockTest() : fs(new FS::CWinFS("", true)) {}

    // A failed open is reported through EXPECT, so the test goes on and the helper returns a null
    // block.
    RefPtr<VEK::IBlock> Open(const std::string& name, uint32_t flags)
    {
        RefPtr<VEK::IBlock> block;
        ErrorKind e = fs->Open(&block, (temp / name).c_str(), flags);
        EXPECT_EQ(e, nullptr) << name;
        return block;
    }
    std::string Detail() const { return GetThreadErrorText() ? GetThreadErrorText() : ""; }

    TempFolder temp;
    RefPtr<FS::CWinFS> fs;
};

TEST_F(WinFileBlockTest, ReadsAndWritesAtOffsetsOnEveryReadPath)
{
    // 5 MiB + 17 bytes spans two full 2 MiB pieces plus a tail of 1 MiB + 17, so the unlocked read
    // path has to handle a piece that is not full.
    const std::string data = Pattern(5 * 1024 * 1024 + 17, 1);
    temp.WriteFile("data.bin", data);
    // 0x01 reads without a lock in 2 MiB pieces; 0x11, 0x41 and writable blocks take the lock.
    for (uint32_t flags : {0u, Read, Read | FS::OpenFlags::NoReadSharing, Read | Raw, Read | Write}) {
        SCOPED_TRACE(flags);
        RefPtr<VEK::IBlock> block = Open("data.bin", flags);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->GetSize(), data.size());
        std::string all(data.size(), '\0');
        ASSERT_EQ(block->Read(0, all.data(), all.size()), nullptr);
        EXPECT_TRUE(all == data);
        char piece[100];
        // The offset 3 MiB + 5 falls inside the second 2 MiB piece, away from any piece boundary.
        ASSERT_EQ(block->Read(3 * 1024 * 1024 + 5, piece, sizeof piece), nullptr);
        EXPECT_EQ(std::memcmp(piece, data.data() + 3 * 1024 * 1024 + 5, sizeof piece), 0);
    }

    RefPtr<VEK::IBlock> block = Open("data.bin", Read | Write);
    const std::string patch = "patched bytes";
    ASSERT_EQ(block->Write(1000, patch.data(), patch.size()), nullptr);
    // A write that ends exactly at the file size is within bounds.
    ASSERT_EQ(block->Write(data.size() - patch.size(), patch.data(), patch.size()), nullptr);
    std::string back(patch.size(), '\0');
    ASSERT_EQ(block->Read(1000, back.data(), back.size()), nullptr);
    EXPECT_EQ(back, patch);
    block.Reset();
    const std::string onDisk = temp.ReadFile("data.bin");
    EXPECT_EQ(onDisk.substr(1000, patch.size()), patch);
    EXPECT_EQ(onDisk.substr(data.size() - patch.size()), patch);
    // The bytes before the first patch must match the original data.
    EXPECT_EQ(onDisk.substr(0, 1000), data.substr(0, 1000));
}

TEST_F(WinFileBlockTest, BoundsAreCheckedAgainstTheFileSize)
{
    temp.WriteFile("ten.bin", "0123456789");
    const std::string name = temp / "ten.bin";
    for (uint32_t flags : {Read, Read | Write}) {
        SCOPED_TRACE(flags);
        RefPtr<VEK::IBlock> block = Open("ten.bin", flags);
        char buffer[16];
        // A zero-length read at offset 10, the file size, is allowed. The same read at 11 fails,
        // so the offset itself must be no greater than the size.
        EXPECT_EQ(block->Read(10, buffer, 0), nullptr);
        EXPECT_EQ(block->Read(6, buffer, 4), nullptr);
        EXPECT_EQ(block->Read(11, buffer, 0), Errors::FileSystemError);
        EXPECT_EQ(Detail(), "File System Error -> Bounding check error on " + name);
        // 7 + 4 = 11 goes past the 10-byte size.
        EXPECT_EQ(block->Read(7, buffer, 4), Errors::FileSystemError);
        EXPECT_EQ(block->Read(0, buffer, 11), Errors::FileSystemError);
        // Added naively, UINT64_MAX + 2 would wrap to 1 and pass; it must still be refused.
        EXPECT_EQ(block->Read(UINT64_MAX, buffer, 2), Errors::FileSystemError);
        EXPECT_EQ(block->Write(8, "abc", 3), Errors::FileSystemError);  // bounds before protection
    }

    RefPtr<VEK::IBlock> block = Open("ten.bin", Read | Write);
    EXPECT_EQ(block->Write(8, "abc", 3), Errors::FileSystemError);
    // Growing the file to 11 bytes makes 8 + 3 = 11 fit, so the write that just failed now
    // succeeds.
    ASSERT_EQ(block->SetSize(11), nullptr);
    EXPECT_EQ(block->Write(8, "abc", 3), nullptr);
    ASSERT_EQ(block->SetSize(4), nullptr);
    EXPECT_EQ(block->GetSize(), 4u);
    block.Reset();
    // Shrinking to 4 bytes cuts the file on disk and drops the "abc" written at offset 8.
    EXPECT_EQ(temp.ReadFile("ten.bin"), "0123");
}

TEST_F(WinFileBlockTest, ReadOnlyBlocksAreWriteProtectedAndFlushDoesNothing)
{
    temp.WriteFile("ro.bin", "abcd");
    const std::string name = temp / "ro.bin";
    for (uint32_t flags : {Read, Read | Raw}) {
        RefPtr<VEK::IBlock> block = Open("ro.bin", flags);
        EXPECT_EQ(block->Write(0, "x", 1), Errors::WriteProtect);
        EXPECT_EQ(Detail(), "Write Protect -> " + name + " is write protected");
        EXPECT_EQ(block->SetSize(1), Errors::WriteProtect);
        // On a block opened without Write, both kinds of Flush succeed and do nothing.
        EXPECT_EQ(block->Flush(true), nullptr);
        EXPECT_EQ(block->Flush(false), nullptr);
    }
    RefPtr<VEK::IBlock> block = Open("ro.bin", Read | Write);
    EXPECT_EQ(block->Flush(false), nullptr);
    EXPECT_EQ(block->Flush(true), nullptr);
    EXPECT_EQ(temp.ReadFile("ro.bin"), "abcd");
}

TEST_F(WinFileBlockTest, OffsetsBeyondFourGiB)
{
    const uint64_t offset = 0x1FFFFFFFFull;  // low 32 bits all ones
    RefPtr<VEK::IBlock> block = Open("big.bin", Read | Write | Create | Truncate);
    // The file becomes 0x200000007 bytes, which needs 64-bit offsets and sizes all the way
    // through.
    ASSERT_EQ(block->SetSize(offset + 8), nullptr);  // sparse
    ASSERT_EQ(block->Write(offset, "12345678", 8), nullptr);
    char back[8];
    ASSERT_EQ(block->Read(offset, back, 8), nullptr);
    EXPECT_EQ(std::memcmp(back, "12345678", 8), 0);
    block.Reset();
    RefPtr<VEK::IBlock> reader = Open("big.bin", Read);
    ASSERT_EQ(reader->Read(offset + 4, back, 4), nullptr);
    EXPECT_EQ(std::memcmp(back, "5678", 4), 0);
    ASSERT_EQ(reader->Read(offset - 4, back, 4), nullptr);
    // Bytes that were never written read back as zeros.
    EXPECT_EQ(std::memcmp(back, "\0\0\0\0", 4), 0);
}

TEST_F(WinFileBlockTest, LongNamesAreCutTo259Characters)
{
    std::string relative;
    // Folders of 40 'd' characters are added until the full path is at least 300 characters long.
    while ((temp.Path() + "/" + relative).size() < 300)
        relative += std::string(40, 'd') + "/";
    std::filesystem::create_directories(temp / relative);
    relative += "file.bin";
    temp.WriteFile(relative, "x");
    const std::string full = temp / relative;
    RefPtr<VEK::IBlock> block = Open(relative, Read);
    EXPECT_EQ(block->Write(0, "y", 1), Errors::WriteProtect);
    // The path in the error text is cut to its first 259 characters.
    EXPECT_EQ(Detail(), "Write Protect -> " + full.substr(0, 259) + " is write protected");
}

TEST_F(WinFileBlockTest, ParallelReadersOfOneReadOnlyBlock)
{
    const std::string data = Pattern(3 * 1024 * 1024, 2);
    temp.WriteFile("shared.bin", data);
    RefPtr<VEK::IBlock> block = Open("shared.bin", Read);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> buffer(65536);
            // Thread t starts at t*4096 and steps 200000 bytes, so the threads read overlapping
            // ranges of the same block at the same time.
            for (uint64_t at = static_cast<uint64_t>(t) * 4096; at + buffer.size() <= data.size(); at += 200000) {
                // A failed read and a content mismatch both count. The counter is atomic because
                // all four threads add to it.
                if (block->Read(at, buffer.data(), buffer.size()) ||
                    std::memcmp(buffer.data(), data.data() + at, buffer.size()) != 0)
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(WinFileBlock, FailedSizeQueryIsAnErrorNotAnEmptyFile)
{
    // A descriptor the process does not have: every query of it fails.
    RefPtr<FS::CWinFS::Block> block(new FS::CWinFS::Block(1 << 20, Read, "lost.bin"));
    // GetSize cannot report failure, so it returns 0 and leaves the error text set. QuerySize is
    // the call that tells a failure apart from an empty file.
    EXPECT_EQ(block->GetSize(), 0u);
    EXPECT_STREQ(GetThreadErrorText(), "File System Error -> GetFileSize failed on lost.bin");
    uint64_t size = 7;
    EXPECT_EQ(block->QuerySize(&size), Errors::FileSystemError);
    char byte;
    // Even a zero-length read fails, because its bounds check needs the size.
    EXPECT_EQ(block->Read(0, &byte, 0), Errors::FileSystemError);
    EXPECT_STREQ(GetThreadErrorText(), "File System Error -> GetFileSize failed on lost.bin");
}

TEST(PlatformFile, FullDeviceReportsDiskFull)
{
    const int fd = Platform::OpenSharedFile("/dev/full", Platform::FileAccess::Write, Platform::FileShare::Read,
                                            Platform::FileDisposition::OpenExisting);
    // Systems without /dev/full skip the test.
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    uint64_t done = 0;
    EXPECT_FALSE(Platform::WriteFileAt(fd, 0, "x", 1, &done));
    // MapLastError turns the platform error from the failed write into DiskFull.
    EXPECT_EQ(FS::MapLastError(), Errors::DiskFull);
    Platform::CloseSharedFile(fd);
}

TEST_F(WinFileBlockTest, RunningOutOfDescriptorsIsTooManyOpenFiles)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime opens a pipe to probe memory while checking object types; with no
    // descriptor left it reports every object as invalid.
    GTEST_SKIP() << "needs file descriptors of its own under the sanitizers";
#endif
    temp.WriteFile("f.bin", "f");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // With only 64 descriptors allowed, the loop of up to 100 opens runs out before it ends.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<RefPtr<VEK::IBlock>> held;
    ErrorKind failure = nullptr;
    for (int i = 0; i < 100 && !failure; ++i) {
        RefPtr<VEK::IBlock> block;
        failure = fs->Open(&block, (temp / "f.bin").c_str(), Read);
        // Each block is kept so its descriptor stays open until the limit is reached.
        if (block)
            held.push_back(block);
    }
    // The blocks are released and the old limit restored before the check, so later tests run with
    // their usual descriptors.
    held.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(failure, Errors::TooManyOpenFiles);
}

} // namespace

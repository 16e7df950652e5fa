// Whole-file reads and writes through the mount table, on the native file system and on any
// other mounted file system.
#include "kvstore/WholeFile.h"
#include "fs/FileErrors.h"
#include "fs/MountTable.h"
#include "fs/WinFileBlock.h"
#include "tests/kvstore/KVTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kvtest::ListTree;
using kvtest::ReadFile;

// The Blob points into text's buffer without owning it, so it is valid only while text lives. A
// temporary passed in lasts until the end of the caller's full expression.
Blob BlobOf(const std::string& text)
{
    return Blob{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

using WholeFileTest = kvtest::NativeMountTest;

TEST_F(WholeFileTest, WritesIntoFoldersItMakes)
{
    // Neither "out" nor "out/mips" exists yet, so the write has to create both folders.
    const std::string path = temp / "out/mips/level.dds";
    ASSERT_TRUE(WriteWholeFile(path.c_str(), BlobOf("DDS bytes")));
    EXPECT_EQ(ReadFile(path), "DDS bytes");
    std::vector<char> out;
    ASSERT_TRUE(ReadWholeFile(path.c_str(), &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "DDS bytes");
}

TEST_F(WholeFileTest, BackslashSeparatedPathIsAccepted)
{
    std::filesystem::create_directories(temp / "sub");
    // Only the separators after the temporary folder are backslashes. The file must land in the
    // "sub" folder made just above.
    const std::string path = temp.Path() + "\\sub\\file.bin";
    ASSERT_TRUE(WriteWholeFile(path.c_str(), BlobOf("x")));
    EXPECT_EQ(ReadFile(temp / "sub/file.bin"), "x");
}

TEST_F(WholeFileTest, PathsNamingNoFileAndOversizedDataAreRefused)
{
    const uint8_t byte = 1;
    // None of these names a file: a trailing separator (temp / "" ends in "/"), a dot entry, "..",
    // and an empty path.
    for (const std::string& path : {temp / "", temp / "dir/", temp / ".", temp / "..", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(WriteWholeFile(path.c_str(), BlobOf("v")));
    }
    // The declared length reaches far past the single byte the blob points at, so the call must
    // refuse the size outright.
    EXPECT_FALSE(WriteWholeFile((temp / "big").c_str(), Blob{&byte, 0x80000000ull}));
    // ListTree reports files and links only, so this shows that no file was left behind.
    EXPECT_TRUE(ListTree(temp.Path()).empty());
}

// Outputs are written in place: through a symbolic link into its target, into the same file
// (its other links see the bytes, its mode stays), longer or shorter than before.
TEST_F(WholeFileTest, InPlaceWriteKeepsTheFileItFinds)
{
    std::filesystem::create_directories(temp / "real");
    const std::string target = temp / "real/out.dds";
    const std::string link = temp / "out.dds";
    ASSERT_TRUE(WriteWholeFile(target.c_str(), BlobOf("a longer old content")));
    // The relative target is resolved against the link's own folder, so the link reaches
    // real/out.dds.
    std::filesystem::create_symlink("real/out.dds", link);
    std::filesystem::create_hard_link(target, temp / "other.dds");
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    // The shorter content comes first, then the longer one, so both truncation and growth of the
    // same file are checked.
    for (const std::string& content : {std::string("new"), std::string("a content longer than the old one")}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(WriteFileInPlace(link.c_str(), BlobOf(content)));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadFile(target), content);
        EXPECT_EQ(ReadFile(temp / "other.dds"), content);
        EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    }
    const std::string fresh = temp / "made/here.dds";
    // An empty value written to a path whose folders do not exist must still produce the file.
    ASSERT_TRUE(WriteFileInPlace(fresh.c_str(), BlobOf("")));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(ReadFile(fresh), "");
    // Unlike the WriteWholeFile check above, ".." is not in this list.
    for (const std::string& path : {temp / "", temp / "dir/", temp / ".", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(WriteFileInPlace(path.c_str(), BlobOf("v")));
    }
}

TEST_F(WholeFileTest, MissingFileReadLeavesTheOutputUntouched)
{
    // The output is pre-filled so any change made by a failed read would show.
    std::vector<char> out{'a'};
    EXPECT_FALSE(ReadWholeFile((temp / "none").c_str(), &out));
    EXPECT_FALSE(ReadWholeFile((temp / "no/folder").c_str(), &out));
    EXPECT_EQ(out, std::vector<char>{'a'});
}

TEST_F(WholeFileTest, ReadOnlyTargetIsKept)
{
    const std::string path = temp / "locked";
    kvtest::WriteFile(path, "old");
    // The file is made read-only for its owner.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    // Windows refuses to replace a read-only file; the file layer keeps that rule.
    EXPECT_FALSE(WriteWholeFile(path.c_str(), BlobOf("new")));
    EXPECT_EQ(ReadFile(path), "old");
    // The list holds only "locked", so no temporary file was left beside it.
    EXPECT_EQ(ListTree(temp.Path()), std::vector<std::string>{"locked"});
}

// A file system that is not the native one: it hands every call on to a native file system
// below a root, and notes the paths it was asked to open and move.
class ForwardingFS : public FS::IFileSystem {
public:
    explicit ForwardingFS(const std::string& root) : m_below(new FS::CWinFS(root, true)) {}

    // The path recorded is the one the file system receives, with the mount prefix already removed
    // ("ab/abc" for "mem/ab/abc").
    ErrorKind Open(RefPtr<VEK::IBlock>* out, const char* path, uint32_t openFlags) override
    {
        calls.push_back("Open " + std::string(path));
        return m_below->Open(out, path, openFlags);
    }
    bool Exists(const char* path) override { return m_below->Exists(path); }
    ErrorKind GetSize(const char* path, uint64_t* size) override { return m_below->GetSize(path, size); }
    ErrorKind Delete(const char* path) override
    {
        calls.push_back("Delete " + std::string(path));
        return m_below->Delete(path);
    }
    ErrorKind Move(const char* from, const char* to) override
    {
        calls.push_back("Move " + std::string(from) + " " + to);
        return m_below->Move(from, to);
    }
    ErrorKind GetAttributes(const char* path, int32_t* attributes) override
    {
        return m_below->GetAttributes(path, attributes);
    }
    ErrorKind SetAttributes(const char* path, int32_t set, int32_t clear) override
    {
        return m_below->SetAttributes(path, set, clear);
    }
    ErrorKind CreateDirectory(const char* path) override { return m_below->CreateDirectory(path); }
    ErrorKind GetFullPath(const char* path, std::string* fullPath) override { return m_below->GetFullPath(path, fullPath); }
    ErrorKind GetCreationTimestamp(const char* path, uint32_t* seconds) override
    {
        return m_below->GetCreationTimestamp(path, seconds);
    }
    ErrorKind GetModificationTimestamp(const char* path, uint32_t* seconds) override
    {
        return m_below->GetModificationTimestamp(path, seconds);
    }
    ErrorKind SetModificationTimestamp(const char* path, uint32_t seconds) override
    {
        return m_below->SetModificationTimestamp(path, seconds);
    }
    std::string GetDescription() override { return "forwarding"; }
    ErrorKind List(std::vector<std::string>* names, const char* path, std::vector<int32_t>* attributes,
                   std::vector<uint64_t>* sizes, std::vector<uint32_t>* creationTimes,
                   std::vector<uint32_t>* modificationTimes) override
    {
        return m_below->List(names, path, attributes, sizes, creationTimes, modificationTimes);
    }

    // Only Open, Delete and Move are recorded, in call order. The other calls pass through
    // unrecorded.
    std::vector<std::string> calls;

private:
    RefPtr<FS::CWinFS> m_below;
};

TEST_F(WholeFileTest, OtherFileSystemsGetANewFileMovedOverTheTarget)
{
    RefPtr<ForwardingFS> forwarding(new ForwardingFS(temp.Path() + "/"));
    // The forwarding file system's root is temp, so "mem/ab/abc" ends up as temp/ab/abc.
    FS::MountFileSystem("mem/", "", "forwarding", forwarding.Get(), FS::MountFlags::Writable | 1, {});

    ASSERT_TRUE(WriteWholeFile("mem/ab/abc", BlobOf("a longer first value")));
    ASSERT_TRUE(WriteWholeFile("mem/ab/abc", BlobOf("second")));
    EXPECT_EQ(ReadFile(temp / "ab/abc"), "second");
    EXPECT_EQ(ListTree(temp.Path()), std::vector<std::string>{"ab/abc"});
    // Each of the two writes makes exactly two calls: it opens a temporary name in the target's
    // folder, then moves it over the target.
    ASSERT_EQ(forwarding->calls.size(), 4u);
    for (size_t i = 0; i < 4; i += 2) {
        // rfind(prefix, 0) == 0 tests for a leading prefix. substr(5) strips "Open ", so "Open
        // ab/~~.tmp-X" must be followed by "Move ab/~~.tmp-X ab/abc".
        EXPECT_EQ(forwarding->calls[i].rfind("Open ab/~~.tmp-", 0), 0u) << forwarding->calls[i];
        EXPECT_EQ(forwarding->calls[i + 1], "Move " + forwarding->calls[i].substr(5) + " ab/abc");
    }

    forwarding->calls.clear();
    std::vector<char> out;
    ASSERT_TRUE(ReadWholeFile("mem/ab/abc", &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "second");
    // A read opens the target directly, with no temporary name involved.
    EXPECT_EQ(forwarding->calls, std::vector<std::string>{"Open ab/abc"});

    // A target the move cannot replace: the new file is deleted again.
    std::filesystem::create_directories(temp / "ab/dir");
    forwarding->calls.clear();
    EXPECT_FALSE(WriteWholeFile("mem/ab/dir", BlobOf("v")));
    // The three calls are Open of the temporary file, the Move that fails because a folder stands
    // at the target, and the Delete that removes the temporary file.
    ASSERT_EQ(forwarding->calls.size(), 3u);
    EXPECT_EQ(forwarding->calls[2].rfind("Delete ab/~~.tmp-", 0), 0u);
    EXPECT_EQ(ListTree(temp.Path()), std::vector<std::string>{"ab/abc"});
}

TEST_F(WholeFileTest, NewFileNameNeverStartsLikeTheTarget)
{
    RefPtr<ForwardingFS> forwarding(new ForwardingFS(temp.Path() + "/"));
    FS::MountFileSystem("mem/", "", "forwarding", forwarding.Get(), FS::MountFlags::Writable | 1, {});
    // The target's name already starts with "~~", so the temporary name switches to a "~!" prefix.
    ASSERT_TRUE(WriteWholeFile("mem/~~/~~key", BlobOf("v")));
    ASSERT_FALSE(forwarding->calls.empty());
    EXPECT_EQ(forwarding->calls[0].rfind("Open ~~/~!.tmp-", 0), 0u) << forwarding->calls[0];
}

// Another process makes the folder "race" between the write's look and its own creation of it,
// and every open is refused, as a restore over a file in use is.
class RacedFS : public ForwardingFS {
public:
    // m_root is expected to end in a separator (the tests pass temp plus "/") so that m_root +
    // path joins into a native path.
    explicit RacedFS(const std::string& root) : ForwardingFS(root), m_root(root) {}
    ErrorKind CreateDirectory(const char* path) override
    {
        // Makes "race" natively just before the forwarded call tries to create it, as if another
        // process had got there first.
        if (std::string(path) == "race")
            std::filesystem::create_directory(m_root + path);
        return ForwardingFS::CreateDirectory(path);
    }
    ErrorKind Open(RefPtr<VEK::IBlock>*, const char* path, uint32_t) override
    {
        // Every open fails, so the in-place write always ends in refusal after its folders are
        // made.
        return ReportError(Errors::SharingViolation, "%s is in use", path);
    }

private:
    std::string m_root;
};

// A refused in-place write takes away the folders it made for itself, and only those: a folder
// another process made meanwhile stays.
TEST_F(WholeFileTest, RefusedInPlaceWriteRemovesOnlyTheFoldersItMade)
{
    RefPtr<RacedFS> raced(new RacedFS(temp.Path() + "/"));
    FS::MountFileSystem("raced/", "", "raced", raced.Get(), FS::MountFlags::Writable | 1, {});
    EXPECT_FALSE(WriteFileInPlace("raced/race/made/out.dds", BlobOf("v")));
    // "race" was created by the other party, so it must survive. Only "race/made", which the write
    // created itself, must be removed.
    EXPECT_TRUE(std::filesystem::is_directory(temp / "race"));
    EXPECT_FALSE(std::filesystem::exists(temp / "race/made"));
}

// Opens every path as a file whose size the system cannot tell.
class LostSizeFS : public ForwardingFS {
public:
    using ForwardingFS::ForwardingFS;
    ErrorKind Open(RefPtr<VEK::IBlock>* out, const char* path, uint32_t openFlags) override
    {
        *out = RefPtr<VEK::IBlock>(new FS::CWinFS::Block(1 << 20, openFlags, path));
        // Returning no error reports the open as successful, so the failure under test has to come
        // from the later size query.
        return nullptr;
    }
};

TEST_F(WholeFileTest, FailedSizeQueryIsAFailedReadNotAnEmptyValue)
{
    RefPtr<LostSizeFS> lost(new LostSizeFS(temp.Path() + "/"));
    FS::MountFileSystem("lost/", "", "lost", lost.Get(), 1, {});
    std::vector<char> out{'a'};
    EXPECT_FALSE(ReadWholeFile("lost/ab/abc", &out));
    // The output keeps its prior content, showing the failed size query was not taken as an empty
    // value.
    EXPECT_EQ(out, std::vector<char>{'a'});
}

} // namespace

/*
 * Tests CWinFS, a file system whose results and error text follow Windows conventions, against
 * real files in a folder made fresh for each test. The WinFSTest fixture gives each test its own
 * TempFolder and an unrooted CWinFS, and P joins a name onto that folder so every call gets an
 * absolute path. Most failures are checked twice: once by the returned ErrorKind, and once by the
 * thread's error text read through Detail. That text is the error's name, " -> ", then the failing
 * call and the path.
 */
#include "fs/FileErrors.h"
#include "fs/WinFS.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

namespace fsys = std::filesystem;
using FS::OpenFlags::Create;
using FS::OpenFlags::Read;
using FS::OpenFlags::Truncate;
using FS::OpenFlags::Write;

// A new fixture is built for each TEST_F, so each test has its own folder. Because fs is declared
// after temp, fs is destroyed first, before the folder is removed.
class WinFSTest : public ::testing::Test {
protected:
    // An empty root adds nothing in front of a path, so the absolute paths from P reach the file
    // system unchanged.
    WinFSTest() : fs(new FS::CWinFS("", true)) {}

    std::string P(const std::string& name) const { return temp / name; }
    // GetThreadErrorText may give null, which a std::string must not be built from; mapping it to
    // "" lets tests compare the text with EXPECT_EQ.
    std::string Detail() const { return GetThreadErrorText() ? GetThreadErrorText() : ""; }

    TempFolder temp;
    RefPtr<FS::CWinFS> fs;
};

// The open flags decide two things: whether a missing file is made, and whether an existing file
// is emptied.
TEST_F(WinFSTest, OpenModesCreateTruncateOrRequireTheFile)
{
    RefPtr<VEK::IBlock> block;
    // 0x0F creates, and empties an existing file.
    ASSERT_EQ(fs->Open(&block, P("new.bin").c_str(), Read | Write | Create | Truncate), nullptr);
    EXPECT_EQ(block->GetSize(), 0u);
    block.Reset();
    temp.WriteFile("full.bin", "12345");
    ASSERT_EQ(fs->Open(&block, P("full.bin").c_str(), Read | Write | Create | Truncate), nullptr);
    EXPECT_EQ(block->GetSize(), 0u);
    block.Reset();

    // 0x06 opens or creates without emptying.
    temp.WriteFile("keep.bin", "abc");
    ASSERT_EQ(fs->Open(&block, P("keep.bin").c_str(), Write | Create), nullptr);
    EXPECT_EQ(block->GetSize(), 3u);
    block.Reset();
    ASSERT_EQ(fs->Open(&block, P("made.bin").c_str(), Write | Create), nullptr);
    EXPECT_TRUE(fsys::exists(P("made.bin")));
    block.Reset();

    // 0x0A empties an existing file and fails on a missing one.
    ASSERT_EQ(fs->Open(&block, P("keep.bin").c_str(), Write | Truncate), nullptr);
    EXPECT_EQ(block->GetSize(), 0u);
    block.Reset();
    // Without Create, a missing file is an error even when Truncate is set, and the block stays
    // null.
    EXPECT_EQ(fs->Open(&block, P("missing.bin").c_str(), Write | Truncate), Errors::FileNotFound);
    EXPECT_FALSE(block);

    // 0x01 on a missing file.
    const std::string missing = P("missing.bin");
    EXPECT_EQ(fs->Open(&block, missing.c_str(), Read), Errors::FileNotFound);
    // The message pairs the Windows error name with the call that failed and the full path.
    EXPECT_EQ(Detail(), "File Not Found -> CreateFile failed with file " + missing);
    // A read-only open that fails must not leave an empty file behind.
    EXPECT_FALSE(fsys::exists(missing));
}

// A name that is a symbolic link to a missing file, in a folder that exists: the modes that
// create make the file the link names, as a shell's redirection does, and the link stays.
// Reading still finds no file.
TEST_F(WinFSTest, CreatingThroughADanglingLinkMakesItsTarget)
{
    // The link's target folder exists, so only the target file is missing.
    fsys::create_directory(P("dir"));
    // Both flag sets that include Create are tried, and each starts from a freshly made dangling
    // link.
    for (uint32_t flags : {Read | Write | Create | Truncate, Write | Create}) {
        SCOPED_TRACE(flags);
        // Removing both names first undoes the previous pass; removing a name that does not exist
        // is not an error.
        fsys::remove(P("dir/target.bin"));
        fsys::remove(P("link.bin"));
        fsys::create_symlink(P("dir/target.bin"), P("link.bin"));
        RefPtr<VEK::IBlock> block;
        // Read alone never creates, so the dangling link still reports FileNotFound.
        EXPECT_EQ(fs->Open(&block, P("link.bin").c_str(), Read), Errors::FileNotFound);
        ASSERT_EQ(fs->Open(&block, P("link.bin").c_str(), flags), nullptr);
        // The size is set before writing because writes are checked against the file size: a new
        // file has size 0, so writing 3 bytes at offset 0 needs SetSize(3) first.
        ASSERT_EQ(block->SetSize(3), nullptr);
        ASSERT_EQ(block->Write(0, "abc", 3), nullptr);
        block.Reset();
        // The file is made through the link, and the name stays a symbolic link rather than being
        // replaced by a regular file.
        EXPECT_TRUE(fsys::is_symlink(P("link.bin")));
        EXPECT_EQ(temp.ReadFile("dir/target.bin"), "abc");
    }
    // A link into a folder that does not exist names no file that could be made.
    fsys::create_symlink(P("nofolder/target.bin"), P("lost.bin"));
    RefPtr<VEK::IBlock> block;
    // Through a link, a missing folder reports FileNotFound, whereas the plain path into a missing
    // folder in the next test reports PathNotFound.
    EXPECT_EQ(fs->Open(&block, P("lost.bin").c_str(), Read | Write | Create | Truncate), Errors::FileNotFound);
    EXPECT_FALSE(block);
}

TEST_F(WinFSTest, OpenFailuresGiveTheWindowsKinds)
{
    temp.WriteFile("file.txt", "x");
    fsys::create_directory(P("dir"));
    RefPtr<VEK::IBlock> block;

    struct Case {
        std::string path;
        uint32_t flags;
        ErrorKind kind;
    };
    // Each case pairs a path and open flags with the ErrorKind expected. The cases cover missing
    // folders, a directory opened as a file, emptying without write access, and names Windows
    // rejects.
    const Case cases[] = {
        {P("nofolder/x.png"), Read, Errors::PathNotFound},
        {P("nofolder/x.png"), Read | Write | Create | Truncate, Errors::PathNotFound},
        {P("file.txt/x.png"), Read, Errors::PathNotFound},
        {P("dir"), Read, Errors::AccessDenied},
        {P("dir"), Read | Write, Errors::AccessDenied},
        {P("dir"), Read | Write | Create | Truncate, Errors::AccessDenied},
        {P("file.txt"), Read | Truncate, Errors::FileSystemError},  // emptying needs write access
        {P("a:b"), Read, Errors::InvalidChar},
        {P("name."), Read | Write | Create, Errors::EndsWithDot},
        {P(" name"), Read, Errors::BeginsWithSpace},
        {P("dir/con.png"), Read | Write | Create, Errors::ReservedWinName},
    };
    // The block is never set in this loop, so every failure must leave it null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs->Open(&block, c.path.c_str(), c.flags), c.kind);
        EXPECT_FALSE(block);
    }
    // Even with Create, a reserved Windows name must not produce a file.
    EXPECT_FALSE(fsys::exists(P("dir/con.png")));
    // Read|Truncate is refused before it can empty file.txt.
    EXPECT_EQ(temp.ReadFile("file.txt"), "x");
}

TEST_F(WinFSTest, ReadOnlyFileCannotBeWrittenOrEmptied)
{
    temp.WriteFile("ro.txt", "keep");
    // SetAttributes takes the bits to set, then the bits to clear. Here ReadOnly is set and
    // nothing is cleared.
    ASSERT_EQ(fs->SetAttributes(P("ro.txt").c_str(), FS::FileAttributes::ReadOnly, 0), nullptr);
    RefPtr<VEK::IBlock> block;
    EXPECT_EQ(fs->Open(&block, P("ro.txt").c_str(), Read | Write), Errors::AccessDenied);
    EXPECT_EQ(fs->Open(&block, P("ro.txt").c_str(), Read | Write | Create | Truncate), Errors::AccessDenied);
    // A read-only file cannot be deleted either, and its bytes stay as they were.
    EXPECT_EQ(fs->Delete(P("ro.txt").c_str()), Errors::AccessDenied);
    EXPECT_EQ(temp.ReadFile("ro.txt"), "keep");
    // Opening for reading alone still works on a read-only file.
    EXPECT_EQ(fs->Open(&block, P("ro.txt").c_str(), Read), nullptr);
}

TEST_F(WinFSTest, FailedOpenLeavesTheCallersBlockButFailedValidationClearsIt)
{
    temp.WriteFile("a.txt", "a");
    RefPtr<VEK::IBlock> block;
    ASSERT_EQ(fs->Open(&block, P("a.txt").c_str(), Read), nullptr);
    // The raw pointer is kept so the test can check that the very same block survives the failed
    // open.
    VEK::IBlock* first = block.Get();
    EXPECT_EQ(fs->Open(&block, P("missing").c_str(), Read), Errors::FileNotFound);
    // A failed open of a name that passes validation does not touch the caller's block.
    EXPECT_EQ(block.Get(), first);
    EXPECT_EQ(fs->Open(&block, P("bad|name").c_str(), Read), Errors::InvalidChar);
    // A name that fails validation, here because of '|', resets the caller's block to null.
    EXPECT_FALSE(block);
}

TEST_F(WinFSTest, ExistsSizeAndDescription)
{
    temp.WriteFile("five.bin", "12345");
    fsys::create_directory(P("dir"));
    EXPECT_TRUE(fs->Exists(P("five.bin").c_str()));
    EXPECT_TRUE(fs->Exists(P("dir").c_str()));
    EXPECT_FALSE(fs->Exists(P("missing").c_str()));
    // Exists answers false for a name with an invalid character instead of raising an error.
    EXPECT_FALSE(fs->Exists(P("bad?name").c_str()));

    uint64_t size = 99;
    EXPECT_EQ(fs->GetSize(P("five.bin").c_str(), &size), nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(fs->GetSize(P("dir").c_str(), &size), nullptr);
    // A directory reports a size of 0.
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(fs->GetSize(P("missing").c_str(), &size), Errors::FileNotFound);
    // On failure the out-value is left as it was, so 99 survives.
    EXPECT_EQ(size, 99u);

    EXPECT_EQ(fs->GetDescription(), "WinFS: ");
    RefPtr<FS::CWinFS> rooted(new FS::CWinFS("root/", false));
    // The description is "WinFS: " followed by the root exactly as given, trailing slash included.
    EXPECT_EQ(rooted->GetDescription(), "WinFS: root/");
}

TEST_F(WinFSTest, RootIsPutInFrontOfRelativePaths)
{
    // The root keeps its trailing slash, so "inside.txt" becomes the folder path, then "/", then
    // "inside.txt".
    RefPtr<FS::CWinFS> rooted(new FS::CWinFS(temp.Path() + "/", true));
    temp.WriteFile("inside.txt", "in");
    EXPECT_TRUE(rooted->Exists("inside.txt"));
    uint64_t size = 0;
    EXPECT_EQ(rooted->GetSize("inside.txt", &size), nullptr);
    EXPECT_EQ(size, 2u);
    // Relative paths in CreateDirectory get the root too, and the missing parent "made" is created
    // along the way.
    EXPECT_EQ(rooted->CreateDirectory("made/deeper"), nullptr);
    EXPECT_TRUE(fsys::is_directory(P("made/deeper")));
}

TEST_F(WinFSTest, AttributesFollowTheWindowsBits)
{
    temp.WriteFile("plain.txt", "p");
    temp.WriteFile(".cfg", "c");
    fsys::create_directory(P(".hidden"));
    // From the values below: a plain file reads 0, a directory 1, read-only adds 2, and a name
    // starting with a dot adds 4. So the read-only ".hidden" directory reads 1+2+4 = 7.
    ASSERT_EQ(fs->SetAttributes(P(".hidden").c_str(), FS::FileAttributes::ReadOnly, 0), nullptr);

    int32_t attributes = -1;
    EXPECT_EQ(fs->GetAttributes(P(".hidden").c_str(), &attributes), nullptr);
    EXPECT_EQ(attributes, 7);
    // A trailing slash does not change the result.
    EXPECT_EQ(fs->GetAttributes(P(".hidden/").c_str(), &attributes), nullptr);
    EXPECT_EQ(attributes, 7);
    EXPECT_EQ(fs->GetAttributes(P("plain.txt").c_str(), &attributes), nullptr);
    EXPECT_EQ(attributes, 0);
    EXPECT_EQ(fs->GetAttributes(P(".cfg").c_str(), &attributes), nullptr);
    EXPECT_EQ(attributes, 4);
    // "." is a directory but is not counted as dot-named, so it reads 1, not 5.
    EXPECT_EQ(fs->GetAttributes(P(".").c_str(), &attributes), nullptr);
    EXPECT_EQ(attributes, 1);

    attributes = -1;
    const std::string missing = P("missing");
    EXPECT_EQ(fs->GetAttributes(missing.c_str(), &attributes), Errors::FileNotFound);
    // As with GetSize, a failed query leaves the out-value untouched.
    EXPECT_EQ(attributes, -1);
    EXPECT_EQ(Detail(), "File Not Found -> GetFileAttributes failed for " + missing);
}

TEST_F(WinFSTest, SetAttributesClearWinsAndOtherBitsAreRefused)
{
    const std::string file = P("f.txt");
    temp.WriteFile("f.txt", "f");
    int32_t attributes = 0;
    ASSERT_EQ(fs->SetAttributes(file.c_str(), FS::FileAttributes::ReadOnly, 0), nullptr);
    fs->GetAttributes(file.c_str(), &attributes);
    // ReadOnly reads back as 2 on a plain file.
    EXPECT_EQ(attributes, 2);

    // When the same bit is both set and cleared, clearing wins, so 2 drops back to 0.
    EXPECT_EQ(fs->SetAttributes(file.c_str(), 2, 2), nullptr);
    fs->GetAttributes(file.c_str(), &attributes);
    EXPECT_EQ(attributes, 0);

    ASSERT_EQ(fs->SetAttributes(file.c_str(), 2, 0), nullptr);
    // Asking to set 1, the value a directory reads as, is refused as a whole, and the read-only
    // bit is neither cleared nor changed.
    EXPECT_EQ(fs->SetAttributes(file.c_str(), 1, 2), Errors::FileSystemError);
    EXPECT_EQ(Detail(), "File System Error -> not supported attribs on " + file);
    fs->GetAttributes(file.c_str(), &attributes);
    EXPECT_EQ(attributes, 2);  // untouched

    // Setting attributes on a missing name gives FileNotFound.
    EXPECT_EQ(fs->SetAttributes(P("missing").c_str(), 2, 0), Errors::FileNotFound);
}

TEST_F(WinFSTest, CreateDirectoryMakesParentsSplittingOnlyAtSlash)
{
    fsys::create_directory(P("a"));
    EXPECT_EQ(fs->CreateDirectory(P("a/b/c").c_str()), nullptr);
    EXPECT_TRUE(fsys::is_directory(P("a/b/c")));
    // Creating a directory that already exists succeeds.
    EXPECT_EQ(fs->CreateDirectory(P("a/b/c").c_str()), nullptr);
    // A trailing slash leaves an empty last part, which is accepted.
    EXPECT_EQ(fs->CreateDirectory(P("a/x/y/").c_str()), nullptr);
    EXPECT_TRUE(fsys::is_directory(P("a/x/y")));

    const std::string mixed = P("a/n\\m");
    // The backslash is not split on, so "n\m" is handled as a single part and the call fails with
    // PathNotFound. No "a/n" directory is left behind.
    EXPECT_EQ(fs->CreateDirectory(mixed.c_str()), Errors::PathNotFound);
    EXPECT_EQ(Detail(), "Path Not Found -> CreateDirectory failed for " + mixed);
    EXPECT_FALSE(fsys::exists(P("a/n")));

    temp.WriteFile("a/file", "f");
    // A known marker is placed in the thread's error text, so the next check can show that
    // SameNameFileExists leaves the text alone.
    ReportError(Errors::NotImplemented, "marker");
    EXPECT_EQ(fs->CreateDirectory(P("a/file").c_str()), Errors::SameNameFileExists);
    EXPECT_EQ(Detail(), "Not Implemented -> marker");  // returned without details
    // The parent step meets the file.
    EXPECT_EQ(fs->CreateDirectory(P("a/file/sub").c_str()), Errors::SameNameFileExists);
}

TEST_F(WinFSTest, DeleteAndMove)
{
    fsys::create_directories(P("full/inner"));
    const std::string full = P("full");
    // A directory that still has contents cannot be deleted; the message names RemoveDirectory.
    EXPECT_EQ(fs->Delete(full.c_str()), Errors::FileSystemError);
    EXPECT_EQ(Detail(), "File System Error -> RemoveDirectory failed for " + full);
    EXPECT_EQ(fs->Delete(P("full/inner").c_str()), nullptr);
    EXPECT_FALSE(fsys::exists(P("full/inner")));
    EXPECT_EQ(fs->Delete(P("missing").c_str()), Errors::FileNotFound);

    temp.WriteFile("from.txt", "new");
    temp.WriteFile("to.txt", "old");
    // Moving onto an existing file replaces it: "to.txt" ends up holding "new".
    EXPECT_EQ(fs->Move(P("from.txt").c_str(), P("to.txt").c_str()), nullptr);
    EXPECT_EQ(temp.ReadFile("to.txt"), "new");
    EXPECT_FALSE(fsys::exists(P("from.txt")));
    EXPECT_EQ(fs->Delete(P("to.txt").c_str()), nullptr);
    EXPECT_FALSE(fsys::exists(P("to.txt")));

    const std::string from = P("gone.txt");
    const std::string to = P("there.txt");
    EXPECT_EQ(fs->Move(from.c_str(), to.c_str()), Errors::FileNotFound);
    // The message names both the source and the destination.
    EXPECT_EQ(Detail(), "File Not Found -> MoveFile failed to move " + from + " to " + to);

    temp.WriteFile("file.txt", "f");
    // Moving a file onto a directory is refused, and the file keeps its contents.
    EXPECT_EQ(fs->Move(P("file.txt").c_str(), full.c_str()), Errors::AccessDenied);
    EXPECT_EQ(temp.ReadFile("file.txt"), "f");
}

TEST_F(WinFSTest, TimestampsAreUnixSeconds)
{
    const std::string file = P("t.txt");
    temp.WriteFile("t.txt", "t");
    struct utimbuf times {};
    times.actime = 100;
    times.modtime = 100;
    // Both access and modification times are set to 100 seconds, so the test can later see which
    // one Set changes.
    ASSERT_EQ(::utime(file.c_str(), &times), 0);

    uint32_t seconds = 7;
    EXPECT_EQ(fs->GetModificationTimestamp(file.c_str(), &seconds), nullptr);
    EXPECT_EQ(seconds, 100u);
    EXPECT_EQ(fs->SetModificationTimestamp(file.c_str(), 0), nullptr);
    EXPECT_EQ(fs->GetModificationTimestamp(file.c_str(), &seconds), nullptr);
    EXPECT_EQ(seconds, 0u);
    // A value near the top of the 32-bit range comes back unchanged.
    EXPECT_EQ(fs->SetModificationTimestamp(file.c_str(), 0xFFFFFFF0u), nullptr);
    EXPECT_EQ(fs->GetModificationTimestamp(file.c_str(), &seconds), nullptr);
    EXPECT_EQ(seconds, 0xFFFFFFF0u);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // SetModificationTimestamp changes only the modification time; the access time stays at 100.
    EXPECT_EQ(st.st_atime, 100);  // access time untouched

    EXPECT_EQ(fs->GetCreationTimestamp(file.c_str(), &seconds), nullptr);
    // Only a nonzero creation time is checked, because its exact value depends on the file system.
    EXPECT_NE(seconds, 0u);

    const std::string missing = P("missing");
    seconds = 7;
    EXPECT_EQ(fs->GetModificationTimestamp(missing.c_str(), &seconds), Errors::FileNotFound);
    // Unlike GetSize and GetAttributes, a failed timestamp query sets its out-value to 0.
    EXPECT_EQ(seconds, 0u);
    EXPECT_EQ(Detail(), "File Not Found -> GetModificationTimestamp failed for " + missing);
    EXPECT_EQ(fs->GetCreationTimestamp(missing.c_str(), &seconds), Errors::FileNotFound);
    EXPECT_EQ(Detail(), "File Not Found -> GetCreationTimestamp failed for " + missing);

    fsys::create_directory(P("dir"));
    // Setting the modification time of a directory is refused with AccessDenied.
    EXPECT_EQ(fs->SetModificationTimestamp(P("dir").c_str(), 5), Errors::AccessDenied);
}

TEST_F(WinFSTest, ListAppendsEntriesWithTheirDetails)
{
    fsys::create_directory(P("dir"));
    fsys::create_directory(P("empty"));
    std::vector<std::string> names{"kept"};
    // Each detail vector may be null. Names are appended to the vector, never replacing it, so
    // "kept" stays and an empty folder adds nothing.
    EXPECT_EQ(fs->List(&names, P("empty").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});

    temp.WriteFile("dir/b.bin", "12345");
    temp.WriteFile("dir/.cfg", "c");
    fsys::create_directory(P("dir/sub"));
    const std::string file = P("dir/b.bin");
    struct utimbuf times {};
    times.actime = 100;
    times.modtime = 100;
    ASSERT_EQ(::utime(file.c_str(), &times), 0);

    std::vector<std::string> plain;
    std::vector<std::string> slashed;
    std::vector<int32_t> attributes;
    std::vector<uint64_t> sizes;
    std::vector<uint32_t> created;
    std::vector<uint32_t> modified;
    EXPECT_EQ(fs->List(&plain, P("dir").c_str(), &attributes, &sizes, &created, &modified), nullptr);
    EXPECT_EQ(fs->List(&slashed, P("dir/").c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    // "." and ".." are not listed. A trailing slash on the folder gives the same list.
    EXPECT_EQ(plain, (std::vector<std::string>{".cfg", "b.bin", "sub"}));
    EXPECT_EQ(slashed, plain);
    // The detail vectors run in the same order as the names. Attributes follow GetAttributes:
    // ".cfg" is dot-named (4), "b.bin" is plain (0) and "sub" is a directory (1).
    EXPECT_EQ(attributes, (std::vector<int32_t>{4, 0, 1}));
    EXPECT_EQ(sizes, (std::vector<uint64_t>{1, 5, 0}));
    // Index 1 is "b.bin", whose modification time was set to 100.
    EXPECT_EQ(modified[1], 100u);
    // Only the count of creation times is checked: one per entry.
    EXPECT_EQ(created.size(), 3u);

    const std::string missing = P("missing");
    EXPECT_EQ(fs->List(&plain, missing.c_str(), nullptr, nullptr, nullptr, nullptr), Errors::PathNotFound);
    // A missing folder gives PathNotFound, and the message names FindFirstFileW.
    EXPECT_EQ(Detail(), "Path Not Found -> FindFirstFileW failed for " + missing);
    EXPECT_EQ(fs->List(&plain, P("bad<").c_str(), nullptr, nullptr, nullptr, nullptr), Errors::InvalidChar);
}

TEST_F(WinFSTest, FullPathIsAbsoluteAndNormalised)
{
    std::string full;
    // The "." and ".." parts are resolved without touching the disk: a/./b/../c becomes a/c.
    EXPECT_EQ(fs->GetFullPath(P("a/./b/../c").c_str(), &full), nullptr);
    EXPECT_EQ(full, P("a/c"));
    // A relative path is resolved against the current directory, and its backslash comes back as a
    // slash.
    EXPECT_EQ(fs->GetFullPath("x\\y", &full), nullptr);
    EXPECT_EQ(full, fsys::current_path().string() + "/x/y");
}

TEST(SplitPath, SplitsAtTheLastSlashElseTheLastBackslash)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    // Each case gives a path and the directory and name expected from it. A slash anywhere wins
    // over a later backslash, so "a/b\c" splits into "a" and "b\c". A leading slash gives an empty
    // directory.
    const Case cases[] = {
        {"", "", ""},
        {"name.txt", "", "name.txt"},
        {"a/b/", "a/b", ""},
        {"a/b\\c", "a", "b\\c"},
        {"a\\b\\c", "a\\b", "c"},
        {"/x", "", "x"},
        {"dir/sub/file.dds", "dir/sub", "file.dds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Both outputs start as "stale", so the checks prove each one is overwritten, even with an
        // empty string.
        std::string directory = "stale";
        std::string name = "stale";
        FS::SplitPath(c.path, &directory, &name);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(name, c.name);
    }
}

} // namespace

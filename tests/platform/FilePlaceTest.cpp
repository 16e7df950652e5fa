// Where an open file sits, found from the path it was opened by: through symbolic links to the
// file they lead to, relative and absolute, in chains across folders; out of place when it or
// its folder is removed, another file takes its name, or it, its folder or a folder above moves
// away from the path, also behind links the system cannot follow; a folder on the way that may
// not be searched tells of no move. Clearing a failed output empties it before its name goes, so
// other hard links keep nothing, leaves a file moved away as it is, and leaves links, other files
// and anything but a regular file alone. The pending outputs of a process are cleared all at once,
// as a signal or a crash does, except those already closed; a closed output kept pending is
// cleared too, unless another process has changed it since.
#include "platform/FileError.h"
#include "platform/FilePlace.h"
#include "platform/PendingOutputs.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fsys = std::filesystem;
using Platform::FilePlace;

int OpenForWriting(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

uint64_t SizeOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : ~uint64_t(0);
}

} // namespace

TEST(FilePlace, FoundThroughLinksAndClearedThere)
{
    struct Case {
        const char* name;
        const char* opened;  // the path opened, relative to the folder
        const char* file;    // where the file itself lies
        // Links to make before the open, "link -> target", targets as given.
        std::vector<std::pair<std::string, std::string>> links;
    };
    TempFolder folder;
    const Case cases[] = {
        {"the file itself", "f", "f", {}},
        {"in a sub-folder", "sub/f", "sub/f", {}},
        {"a relative link", "l", "f", {{"l", "f"}}},
        {"an absolute link", "l", "sub/f", {{"l", "<abs>/sub/f"}}},
        {"a chain across folders", "l", "target/f", {{"l", "other/l2"}, {"other/l2", "../target/f"}}},
        {"a link to a file not made yet", "l", "made/new", {{"l", "made/new"}}},
        {"a path through ..", "sub/../f", "f", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = folder / c.name;
        for (const char* sub : {"", "/sub", "/other", "/target", "/made"})
            fsys::create_directories(root + sub);
        if (c.links.empty() || std::string(c.name) != "a link to a file not made yet")
            std::ofstream(root + "/" + c.file) << "partial output";
        for (const auto& [link, target] : c.links) {
            std::string to = target;
            if (to.rfind("<abs>", 0) == 0)
                to.replace(0, 5, root);
            fsys::create_symlink(to, root + "/" + link);
        }
        const int fd = OpenForWriting(root + "/" + c.opened);
        ASSERT_GE(fd, 0);
        FilePlace place;
        ASSERT_TRUE(Platform::LocateOpenFile((root + "/" + c.opened).c_str(), fd, &place));
        EXPECT_EQ(std::string(place.name), fsys::path(c.file).filename().string());
        EXPECT_TRUE(Platform::IsInPlace(place));

        EXPECT_EQ(Platform::ClearOutputAtPlace(fd, place), Platform::FileError::Success);
        EXPECT_EQ(SizeOf(fd), 0u);
        EXPECT_FALSE(fsys::exists(fsys::symlink_status(root + "/" + c.file)));
        EXPECT_FALSE(Platform::IsInPlace(place));
        for (const auto& link : c.links)
            EXPECT_TRUE(fsys::is_symlink(root + "/" + link.first));
        Platform::ForgetFilePlace(&place);
        EXPECT_EQ(place.folder, -1);
        ::close(fd);
    }
}

// A relative path is found from the working folder, whatever its absolute path, and is followed
// from there: once its folder has moved, the path no longer leads to the file, though the folder
// kept at the open still holds it.
TEST(FilePlace, RelativePathFromTheWorkingFolder)
{
    TempFolder folder;
    fsys::create_directories(folder / "a/b");
    const std::string before = fsys::current_path();
    ASSERT_EQ(::chdir((folder / "a").c_str()), 0);
    const int fd = OpenForWriting("b/f");
    (void)!::write(fd, "partial", 7);
    FilePlace place;
    const bool located = Platform::LocateOpenFile("b/f", fd, &place);
    const bool inPlace = Platform::IsInPlace(place);
    fsys::rename(folder / "a/b", folder / "a/moved");
    const bool movedInPlace = Platform::IsInPlace(place);
    const uint32_t cleared = Platform::ClearOutputAtPlace(fd, place);
    ASSERT_EQ(::chdir(before.c_str()), 0);
    ASSERT_TRUE(located);
    EXPECT_TRUE(inPlace);
    EXPECT_FALSE(movedInPlace);
    EXPECT_EQ(cleared, Platform::FileError::FileNotFound);
    EXPECT_EQ(folder.ReadFile("a/moved/f"), "partial");
    Platform::ForgetFilePlace(&place);
    ::close(fd);
}

// The file opened as top/sub/f, then taken from there in every way: a file still linked
// somewhere the run was not told to write is left as it is, one with no name left is emptied,
// and whatever took the name is never touched.
TEST(FilePlace, OutOfPlaceOnceRemovedMovedOrReplaced)
{
    TempFolder folder;
    struct Case {
        const char* name;
        void (*act)(const TempFolder& folder);
        uint32_t cleared;   // what clearing answers afterwards
        const char* left;   // what the file holds afterwards
        const char* taker;  // the file that took the name, which clearing leaves alone ("" for none)
    };
    const Case cases[] = {
        {"file removed", [](const TempFolder& f) { fsys::remove(f / "top/sub/f"); }, Platform::FileError::Success, "",
         ""},
        {"folder removed", [](const TempFolder& f) { fsys::remove_all(f / "top/sub"); }, Platform::FileError::Success,
         "", ""},
        {"another file under its name",
         [](const TempFolder& f) {
             f.WriteFile("top/sub/g", "someone else's");
             fsys::rename(f / "top/sub/g", f / "top/sub/f");
         },
         Platform::FileError::Success, "", "top/sub/f"},
        {"another file under its name, itself under another",
         [](const TempFolder& f) {
             fsys::create_hard_link(f / "top/sub/f", f / "top/sub/kept");
             f.WriteFile("top/sub/g", "someone else's");
             fsys::rename(f / "top/sub/g", f / "top/sub/f");
         },
         Platform::FileError::FileNotFound, "partial", "top/sub/f"},
        {"moved away within the folder", [](const TempFolder& f) { fsys::rename(f / "top/sub/f", f / "top/sub/kept"); },
         Platform::FileError::FileNotFound, "partial", ""},
        {"folder moved", [](const TempFolder& f) { fsys::rename(f / "top/sub", f / "top/moved"); },
         Platform::FileError::FileNotFound, "partial", ""},
        {"a folder above moved", [](const TempFolder& f) { fsys::rename(f / "top", f / "moved"); },
         Platform::FileError::FileNotFound, "partial", ""},
        {"folder moved and made again",
         [](const TempFolder& f) {
             fsys::rename(f / "top/sub", f / "top/moved");
             fsys::create_directory(f / "top/sub");
         },
         Platform::FileError::FileNotFound, "partial", ""},
        {"folder swapped for a link to another",
         [](const TempFolder& f) {
             fsys::rename(f / "top/sub", f / "top/moved");
             fsys::create_directory(f / "other");
             f.WriteFile("other/f", "someone else's");
             fsys::create_directory_symlink(f / "other", f / "top/sub");
         },
         Platform::FileError::FileNotFound, "partial", "other/f"},
        // The path then leads nowhere the system can follow: no look tells that the file is there.
        {"folder swapped for a link to itself",
         [](const TempFolder& f) {
             fsys::rename(f / "top/sub", f / "top/moved");
             fsys::create_directory_symlink("sub", f / "top/sub");
         },
         Platform::FileError::FileNotFound, "partial", ""},
        {"folder swapped for a chain of 47 links to where it went",
         [](const TempFolder& f) {
             fsys::rename(f / "top/sub", f / "top/moved");
             auto link = [](int i) { return std::string(1, 'l').append(std::to_string(i)); };
             fsys::create_directory_symlink(link(1), f / "top/sub");
             for (int i = 1; i < 46; ++i)
                 fsys::create_directory_symlink(link(i + 1), fsys::path(f / "top") / link(i));
             fsys::create_directory_symlink("moved", fsys::path(f / "top") / link(46));
         },
         Platform::FileError::FileNotFound, "partial", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fsys::create_directories(folder / "top/sub");
        const int fd = OpenForWriting(folder / "top/sub/f");
        (void)!::write(fd, "partial", 7);
        FilePlace place;
        ASSERT_TRUE(Platform::LocateOpenFile((folder / "top/sub/f").c_str(), fd, &place));
        c.act(folder);
        EXPECT_FALSE(Platform::IsInPlace(place));
        EXPECT_EQ(Platform::ClearOutputAtPlace(fd, place), c.cleared);
        EXPECT_EQ(SizeOf(fd), std::string(c.left).size());
        if (*c.taker) {
            EXPECT_EQ(folder.ReadFile(c.taker), "someone else's");
        }
        Platform::ForgetFilePlace(&place);
        ::close(fd);
        for (const char* made : {"top", "moved", "other"})
            fsys::remove_all(folder / made);
    }
}

TEST(FilePlace, ClearingEmptiesOtherHardLinksAndLeavesOtherKindsAlone)
{
    TempFolder folder;
    folder.WriteFile("out.dds", "DDS partial output");
    fsys::create_hard_link(folder / "out.dds", folder / "other.dds");
    int fd = OpenForWriting(folder / "out.dds");
    FilePlace place;
    ASSERT_TRUE(Platform::LocateOpenFile((folder / "out.dds").c_str(), fd, &place));
    EXPECT_EQ(Platform::ClearOutputAtPlace(fd, place), Platform::FileError::Success);
    EXPECT_FALSE(fsys::exists(folder / "out.dds"));
    EXPECT_EQ(folder.ReadFile("other.dds"), "");
    Platform::ForgetFilePlace(&place);
    ::close(fd);

    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    fd = ::open((folder / "fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(Platform::LocateOpenFile((folder / "fifo").c_str(), fd, &place));
    EXPECT_EQ(Platform::ClearOutputAtPlace(fd, place), Platform::FileError::AccessDenied);
    EXPECT_TRUE(fsys::is_fifo(folder / "fifo"));
    Platform::ForgetFilePlace(&place);
    ::close(fd);
}

namespace {

// Opens path, writes bytes and makes it a pending output: its entry, or -1. The descriptors stay
// open, as a handle's do until it is closed.
int PendingFile(const std::string& path, const std::string& bytes)
{
    const int fd = OpenForWriting(path);
    (void)!::write(fd, bytes.data(), bytes.size());
    FilePlace place;
    if (!Platform::LocateOpenFile(path.c_str(), fd, &place))
        return -1;
    return Platform::AddPendingOutput(fd, place);
}

// Runs body in a child process, since clearing the pending outputs happens once per process;
// the child's exit code (body's answer), or -1 when it did not exit.
int InChildProcess(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(PendingOutputs, DiscardClearsEveryFileStillPending)
{
    TempFolder folder;
    ASSERT_EQ(InChildProcess([&folder] {
                  int entries[3];
                  for (int i = 0; i < 3; ++i)
                      if ((entries[i] = PendingFile(folder / ("out" + std::to_string(i)), "partial")) < 0)
                          return 2;
                  // The second was finished and closed: no longer pending.
                  Platform::RemovePendingOutput(entries[1]);
                  Platform::DiscardPendingOutputs();
                  Platform::DiscardPendingOutputs();
                  return 0;
              }),
              0);
    EXPECT_FALSE(fsys::exists(folder / "out0"));
    EXPECT_EQ(folder.ReadFile("out1"), "partial");
    EXPECT_FALSE(fsys::exists(folder / "out2"));
}

// A closed output kept pending (its record not stored yet) is cleared with the others, unless it
// was changed since its close (another run writing the same file by then) or let go first.
TEST(PendingOutputs, DiscardClearsKeptOutputsNobodyChanged)
{
    TempFolder folder;
    ASSERT_EQ(InChildProcess([&folder] {
                  int entries[3];
                  for (int i = 0; i < 3; ++i) {
                      // The entry takes the descriptors over: neither is closed here.
                      entries[i] = PendingFile(folder / ("kept" + std::to_string(i)), "whole output");
                      if (entries[i] < 0 || !Platform::KeepPendingOutput(entries[i]))
                          return 2;
                  }
                  // Another writer empties the second and writes its own; the third is let go.
                  const int other = ::open((folder / "kept1").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                  (void)!::write(other, "another run's", 13);
                  ::close(other);
                  Platform::ReleaseKeptOutput(entries[2]);
                  Platform::DiscardPendingOutputs();
                  return 0;
              }),
              0);
    EXPECT_FALSE(fsys::exists(folder / "kept0"));
    EXPECT_EQ(folder.ReadFile("kept1"), "another run's");
    EXPECT_EQ(folder.ReadFile("kept2"), "whole output");
}

// A look at the path that cannot be made (a folder on the way the user may not search) tells
// nothing of a move: the file is in its place and is cleared there, through the folder kept at
// the open; when that folder itself may not be searched, the name cannot be removed either, and
// the file is left emptied. Run as a user of its own, since root passes over a folder's mode.
TEST(FilePlace, FolderThatCannotBeSearchedTellsOfNoMove)
{
    struct Case {
        const char* name;
        const char* closed;  // the folder made mode 000
        uint32_t cleared;
        bool named;  // whether f is still there afterwards (emptied)
    };
    const Case cases[] = {
        {"a folder above", "top", Platform::FileError::Success, false},
        {"its own folder", "top/sub", Platform::FileError::AccessDenied, true},
    };
    const uid_t user = 47390;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        fsys::create_directories(folder / "top/sub");
        if (::geteuid() == 0) {
            for (const char* path : {"", "top", "top/sub"})
                ASSERT_EQ(::chown((folder / path).c_str(), user, user), 0);
        }
        // Each answer is a bit of the child's exit code: in place, cleared as expected, emptied.
        const int answers = InChildProcess([&] {
            if (::geteuid() == 0 && (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0))
                return 64;
            const int fd = OpenForWriting(folder / "top/sub/f");
            (void)!::write(fd, "partial", 7);
            FilePlace place;
            if (!Platform::LocateOpenFile((folder / "top/sub/f").c_str(), fd, &place))
                return 65;
            ::chmod((folder / c.closed).c_str(), 0);
            const int inPlace = Platform::IsInPlace(place) ? 1 : 0;
            const int cleared = Platform::ClearOutputAtPlace(fd, place) == c.cleared ? 2 : 0;
            const int emptied = SizeOf(fd) == 0 ? 4 : 0;
            ::chmod((folder / c.closed).c_str(), 0755);
            return inPlace | cleared | emptied;
        });
        EXPECT_EQ(answers, 7);
        EXPECT_EQ(fsys::exists(folder / "top/sub/f"), c.named);
    }
}

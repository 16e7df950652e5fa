// Open files keep the Windows share modes, whether this process or another holds them: a
// conflicting open fails with "Sharing Violation" before it can empty the file, and a file the
// process holds open cannot be deleted or moved.
#include "fs/FileErrors.h"
#include "fs/WinFS.h"
#include "tests/fs/OtherProgramLock.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FS::OpenFlags::Create;
using FS::OpenFlags::NoReadSharing;
using FS::OpenFlags::Read;
using FS::OpenFlags::ShareWrite;
using FS::OpenFlags::Truncate;
using FS::OpenFlags::Write;

struct Case {
    uint32_t held;
    uint32_t next;
    bool allowed;
};

const Case kCases[] = {
    {Read, Read, true},
    {Read, Read | Write | Create, false},
    {Read, Read | Write | Create | Truncate, false},  // texmill a.png a.png
    {Read, Read | Write, false},
    {Read | ShareWrite, Read | Write | ShareWrite, true},
    {Read | ShareWrite, Read | Write, true},
    {Read | NoReadSharing, Read, false},
    {Read, Read | NoReadSharing, false},  // the new handle would deny the held reader
    {Read | Write | Create | Truncate, Read, false},
    {Read | Write | Create | Truncate, Read | ShareWrite, true},
    {Read | Write | ShareWrite, Read | Write | ShareWrite, true},
    {0, Read | Write | Create | Truncate, true},  // a handle without access holds nothing back
};

// The second open of a case, with the first held: allowed, or refused without touching the file.
void ExpectSecondOpen(FS::CWinFS* fs, TempFolder& temp, const Case& c)
{
    const std::string path = temp / "a.png";
    const std::string before = temp.ReadFile("a.png");
    RefPtr<VEK::IBlock> next;
    const ErrorKind result = fs->Open(&next, path.c_str(), c.next);
    if (c.allowed) {
        EXPECT_EQ(result, nullptr);
    } else {
        EXPECT_EQ(result, Errors::SharingViolation);
        EXPECT_STREQ(GetThreadErrorText(), ("Sharing Violation -> CreateFile failed with file " + path).c_str());
        EXPECT_FALSE(next);
        EXPECT_EQ(temp.ReadFile("a.png"), before);
    }
}

TEST(Sharing, ConflictingOpensFailWithoutTouchingTheFile)
{
    TempFolder temp;
    RefPtr<FS::CWinFS> fs(new FS::CWinFS("", true));
    const std::string path = temp / "a.png";
    const std::string other = temp / "link.png";

    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.held << " then " << c.next);
        temp.WriteFile("a.png", "source bytes");
        RefPtr<VEK::IBlock> held;
        ASSERT_EQ(fs->Open(&held, path.c_str(), c.held), nullptr);
        ExpectSecondOpen(fs.Get(), temp, c);
    }

    // The same file under another name is the same file.
    temp.WriteFile("a.png", "source bytes");
    std::filesystem::create_hard_link(path, other);
    RefPtr<VEK::IBlock> held;
    ASSERT_EQ(fs->Open(&held, path.c_str(), Read), nullptr);
    RefPtr<VEK::IBlock> next;
    EXPECT_EQ(fs->Open(&next, other.c_str(), Read | Write | Create | Truncate), Errors::SharingViolation);

    // Once released, the file opens for writing.
    held.Reset();
    EXPECT_EQ(fs->Open(&next, other.c_str(), Read | Write | Create | Truncate), nullptr);
}

// Another process's handles hold the file back the same way: the first open of each case is
// made, and held, by a child process.
TEST(Sharing, HandlesOfOtherProcessesAreWeighedAlike)
{
    TempFolder temp;
    RefPtr<FS::CWinFS> fs(new FS::CWinFS("", true));
    const std::string path = temp / "a.png";
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.held << " then " << c.next);
        temp.WriteFile("a.png", "source bytes");
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RefPtr<VEK::IBlock> held;
            const char opened = fs->Open(&held, path.c_str(), c.held) ? 'n' : 'y';
            char go = 0;
            if (::write(ready[1], &opened, 1) != 1 || ::read(done[0], &go, 1) != 1)
                ::_exit(2);
            held.Reset();
            ::_exit(0);
        }
        char opened = 0;
        ASSERT_EQ(::read(ready[0], &opened, 1), 1);
        EXPECT_EQ(opened, 'y');
        ExpectSecondOpen(fs.Get(), temp, c);
        const char go = 1;
        EXPECT_EQ(::write(done[1], &go, 1), 1);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            ::close(fd);
        // Once the other process has let go, every open succeeds.
        RefPtr<VEK::IBlock> after;
        EXPECT_EQ(fs->Open(&after, path.c_str(), c.next), nullptr);
    }
}

TEST(Sharing, OpenFilesCannotBeDeletedOrMoved)
{
    TempFolder temp;
    RefPtr<FS::CWinFS> fs(new FS::CWinFS("", true));
    temp.WriteFile("open.txt", "o");
    temp.WriteFile("target.txt", "t");
    const std::string open = temp / "open.txt";
    RefPtr<VEK::IBlock> held;
    ASSERT_EQ(fs->Open(&held, open.c_str(), Read), nullptr);

    EXPECT_EQ(fs->Delete(open.c_str()), Errors::SharingViolation);
    EXPECT_EQ(fs->Move(open.c_str(), (temp / "moved.txt").c_str()), Errors::SharingViolation);
    EXPECT_EQ(fs->Move((temp / "target.txt").c_str(), open.c_str()), Errors::SharingViolation);
    EXPECT_EQ(temp.ReadFile("open.txt"), "o");

    held.Reset();
    EXPECT_EQ(fs->Move(open.c_str(), (temp / "moved.txt").c_str()), nullptr);
    EXPECT_EQ(fs->Delete((temp / "moved.txt").c_str()), nullptr);
}

const LockKind kEveryLock[] = {LockKind::FlockShared, LockKind::RecordShared,   LockKind::OfdShared,
                               LockKind::FlockExclusive, LockKind::RecordExclusive, LockKind::OfdExclusive};

// Locks other programs take on a file neither make an open wait nor refuse it: the sharing
// marks of this program are kept apart from the file.
TEST(Sharing, OtherProgramsLocksNeitherStallNorRefuseAnOpen)
{
    TempFolder temp;
    RefPtr<FS::CWinFS> fs(new FS::CWinFS("", true));
    const std::string path = temp / "a.png";
    for (LockKind kind : kEveryLock) {
        for (uint32_t flags : {Read, Read | Write | Create | Truncate}) {
            SCOPED_TRACE(testing::Message() << LockKindName(kind) << ", open flags " << flags);
            temp.WriteFile("a.png", "source bytes");
            std::optional<OtherProgramLock> lock(std::in_place, path, kind);
            ASSERT_TRUE(lock->Held());
            auto opened = std::async(std::launch::async, [&] {
                RefPtr<VEK::IBlock> block;
                return fs->Open(&block, path.c_str(), flags);
            });
            const bool prompt = opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            EXPECT_TRUE(prompt) << "the open waits for the other program's lock";
            lock.reset();  // lets a waiting open go on, so the test ends either way
            EXPECT_EQ(opened.get(), nullptr);
        }
    }
}

// The other way round: while this program holds a file, whatever it does with it, another
// program's whole-file locks, exclusive ones included, are granted at once.
TEST(Sharing, OtherProgramsLockFilesThatAreHeld)
{
    TempFolder temp;
    RefPtr<FS::CWinFS> fs(new FS::CWinFS("", true));
    const std::string path = temp / "a.png";
    for (uint32_t flags : {Read, Read | NoReadSharing, Read | Write | Create | Truncate}) {
        temp.WriteFile("a.png", "source bytes");
        RefPtr<VEK::IBlock> held;
        ASSERT_EQ(fs->Open(&held, path.c_str(), flags), nullptr);
        for (LockKind kind : kEveryLock) {
            SCOPED_TRACE(testing::Message() << LockKindName(kind) << ", open flags " << flags);
            EXPECT_TRUE(OtherProgramLock(path, kind).Held());
        }
    }
}

} // namespace

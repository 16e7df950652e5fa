// The marks by which the runs of one user exclude each other on a file, where another user or a
// stuck process could switch them off or stall them: a mark folder that is not the user's alone
// is a warning and the runs go on; a mark file planted by another user is replaced, never waited
// for; a mark file or folder held too long is a warning after a bounded wait; and the mark files
// of killed runs are swept.
#include "platform/PrivateFolder.h"
#include "platform/ShareMarks.h"
#include "tests/fs/OtherProgramLock.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/MarkFiles.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace TexmillTest;

namespace {

namespace fsys = std::filesystem;

const char kNeedsRoot[] = "files of another user and runs as another user need root";

std::string Warning(const std::string& folder)
{
    return "texmill: warning: cannot keep share marks in " + folder + ": runs of this user do not exclude each other\n";
}

const std::string kHeld = "texmill: error: failed to open output file: out.dds with error: Sharing Violation\n";

// A conversion slow enough to be caught holding its files.
const std::vector<std::string> kSlowly = {"--compression", "BC7", "--profile", "slow", "--mips", "0", "--force"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool Present(const std::string& path)
{
    return fsys::exists(fsys::symlink_status(path));
}

void Chown(const std::string& path, uid_t uid)
{
    EXPECT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
}

// Flocks held by other processes, let go newest first: each holder inherited the pipes by which
// the older ones are told to let go, and must be gone before they hear it.
class HeldLocks {
public:
    ~HeldLocks()
    {
        while (!m_locks.empty())
            m_locks.pop_back();
    }
    void Hold(const std::string& path)
    {
        m_locks.push_back(std::make_unique<OtherProgramLock>(path, LockKind::FlockExclusive));
        EXPECT_TRUE(m_locks.back()->Held()) << path;
    }
    size_t Count() const { return m_locks.size(); }

private:
    std::vector<std::unique_ptr<OtherProgramLock>> m_locks;
};

// Waits until a run has printed its progress line: from then on it holds its source and its
// destination.
bool ReachesConverting(const CliProcess& run, const std::string& progress)
{
    for (int waited = 0; run.OutputSoFar() != progress && waited < 60000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return run.OutputSoFar() == progress;
}

// Two runs of one user on one destination: while the first writes it, the second is refused.
void ExpectExclusion(const CliFolder& folder, const std::vector<std::string>& launcher = {})
{
    CliProcess writing = folder.Start(With({"in.png", "out.dds"}, kSlowly), {}, launcher);
    ASSERT_TRUE(ReachesConverting(writing, Converting("in.png", "out.dds")));
    ExpectRefused(folder.Start({"in.png", "out.dds", "--mips", "1", "--force"}, {}, launcher).Wait(20), "", kHeld);
    writing.Stop();
}

} // namespace

// A mark folder that another user made first (open to all, or closed to the user), a symbolic
// link or a plain file under its name: every run of the user that opens a file says so once,
// naming the folder, and converts; the folder's name is left as it was.
TEST(ShareMarksCli, MarkFolderNotTheUsersAloneIsAWarning)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    struct Case {
        const char* name;
        void (*make)(const std::string& marks, uid_t runner, uid_t other, const std::string& spare);
    };
    const Case cases[] = {
        {"another user's folder open to all",
         [](const std::string& marks, uid_t, uid_t other, const std::string&) {
             fsys::create_directory(marks);
             Chown(marks, other);
             fsys::permissions(marks, fsys::perms::all);
         }},
        {"another user's private folder",
         [](const std::string& marks, uid_t, uid_t other, const std::string&) {
             fsys::create_directory(marks);
             Chown(marks, other);
             fsys::permissions(marks, fsys::perms::owner_all);
         }},
        {"symbolic link to a private folder of the user",
         [](const std::string& marks, uid_t runner, uid_t, const std::string& spare) {
             fsys::create_directory(spare);
             Chown(spare, runner);
             fsys::permissions(spare, fsys::perms::owner_all);
             fsys::create_symlink(spare, marks);
         }},
        {"plain file", [](const std::string& marks, uid_t, uid_t other, const std::string&) { WriteOwned(marks, other); }},
    };
    const std::string png = EncodePng(16, 16, 4, Gradient(16, 16, 4));
    uid_t runner = 47210;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uid_t other = runner + 100;
        const std::string marks = Platform::ShareMarkFolder(runner);
        fsys::remove_all(marks);
        CliFolder folder;
        folder.WriteFile("in.png", png);
        const std::string spare = folder.BasePath() + "/spare";
        c.make(marks, runner, other, spare);
        struct stat before = {};
        ASSERT_EQ(::lstat(marks.c_str(), &before), 0);
        GiveTo(folder, runner);

        for (const char* destination : {"out.dds", "out.png"}) {
            SCOPED_TRACE(destination);
            const CliResult r = folder.Start({"in.png", destination, "--mips", "1"}, {}, AsUser(runner)).Wait(60);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(MaskHashes(r.out), Converting("in.png", destination) + kRecordedLine);
            EXPECT_EQ(r.err, Warning(marks));
        }
        struct stat after = {};
        ASSERT_EQ(::lstat(marks.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (fsys::exists(spare)) {
            EXPECT_TRUE(fsys::is_empty(spare));
        }
        fsys::remove_all(marks);
        ++runner;
    }
}

// The user's own mark folder, without the user's own access to it (mode 500, 300 or 000: a
// slip of chmod, a tool that copied it badly): it is the user's, so a run gives it back (mode
// 700) and uses it without a word, and two runs on one destination exclude each other again;
// also without /proc (a build jail: here a private mount namespace with /proc covered).
TEST(ShareMarksCli, OwnMarkFolderWithoutAccessIsPutRight)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a run as another user is needed: root passes over a folder's mode";
    const std::string png = EncodePng(1024, 1024, 4, Gradient(1024, 1024, 4));
    std::vector<bool> procs = {true};
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reads /proc as the process starts: the release build runs these.
    if (std::system("unshare -m true >/dev/null 2>&1") == 0)
        procs.push_back(false);
#endif
    uid_t runner = 47280;
    for (bool proc : procs) {
        for (int mode : {0500, 0300, 0}) {
            SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode << (proc ? "" : ", without /proc"));
            const std::string marks = Platform::ShareMarkFolder(runner);
            fsys::remove_all(marks);
            fsys::create_directory(marks);
            Chown(marks, runner);
            ASSERT_EQ(::chmod(marks.c_str(), mode), 0);
            CliFolder folder;
            folder.WriteFile("in.png", png);
            GiveTo(folder, runner);
            std::vector<std::string> launcher;
            if (!proc)
                launcher = {"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
            for (const std::string& part : AsUser(runner))
                launcher.push_back(part);

            const CliResult r = folder.Start({"in.png", "out.png", "--mips", "1"}, {}, launcher).Wait(60);
            ExpectConverted(r, "in.png", "out.png");
            struct stat st = {};
            ASSERT_EQ(::lstat(marks.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(st.st_uid, runner);
            ExpectExclusion(folder, launcher);
            fsys::remove_all(marks);
            ++runner;
        }
    }
}

// Entries another user left under the names of a run's mark files (while the folder was once
// open to others): a file whose flock its owner holds, a link to one, a folder. The run neither
// waits for them nor marks in them: it converts at once, without a word, and leaves no mark
// file behind; and with such entries planted again, two runs on one destination still exclude
// each other.
TEST(ShareMarksCli, MarkFilesOfAnotherUserNeverStallARun)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    enum class Planted { HeldFile, LinkToHeldFile, Folder };
    const uid_t other = 47230;
    const std::string png = EncodePng(1024, 1024, 4, Gradient(1024, 1024, 4));
    ASSERT_TRUE(Platform::EnsurePrivateFolder(Platform::ShareMarkFolder(::geteuid()).c_str()));
    for (Planted planted : {Planted::HeldFile, Planted::LinkToHeldFile, Planted::Folder}) {
        SCOPED_TRACE(testing::Message() << "planted " << int(planted));
        CliFolder folder;
        folder.WriteFile("in.png", png);
        folder.WriteFile("out.dds", "an earlier output");
        HeldLocks locks;
        const auto plant = [&](const std::string& name) {
            const std::string mark = MarkOf(folder.Path() + "/" + name);
            const std::string held = folder.BasePath() + "/held-" + name + "-" + std::to_string(locks.Count());
            fsys::remove_all(mark);  // a killed run's leftover under a reused inode's name
            switch (planted) {
            case Planted::HeldFile:
                WriteOwned(mark, other);
                locks.Hold(mark);
                break;
            case Planted::LinkToHeldFile:
                WriteOwned(held, other);
                locks.Hold(held);
                fsys::create_symlink(held, mark);
                Chown(mark, other);
                break;
            case Planted::Folder:
                fsys::create_directory(mark);
                Chown(mark, other);
                break;
            }
            return mark;
        };
        const std::vector<std::string> marks = {plant("in.png"), plant("out.dds")};

        const CliResult r = folder.Start({"in.png", "out.dds", "--mips", "1"}).Wait(20);
        ExpectConverted(r, "in.png", "out.dds");
        for (const std::string& mark : marks) {
            EXPECT_FALSE(Present(mark)) << mark;
        }

        plant("in.png");
        plant("out.dds");
        ExpectExclusion(folder);
        // The stopped run had no time to take its mark files away.
        for (const std::string& mark : marks)
            fsys::remove(mark);
    }
}

// A mark file held past all patience, or another user's entry under its name while the folder's
// own flock is held: the run waits a bounded time, says once that it cannot keep its marks, and
// converts. Once the holder lets go, a run is quiet and leaves no mark file.
void ExpectBoundedWaitThenWarning(const CliFolder& folder, const std::vector<std::string>& launcher,
                                  std::unique_ptr<OtherProgramLock> lock, const std::string& folderPath,
                                  const std::string& mark)
{
    ASSERT_TRUE(lock->Held());
    const CliResult held = folder.Start({"in.png", "out.dds", "--mips", "1"}, {}, launcher).Wait(20);
    EXPECT_EQ(held.signal, 0) << "the run waits for the holder";
    EXPECT_EQ(held.exitCode, 0);
    EXPECT_EQ(MaskHashes(held.out), Converting("in.png", "out.dds") + kRecordedLine);
    EXPECT_EQ(held.err, Warning(folderPath));

    lock.reset();
    const CliResult free = folder.Start({"in.png", "out.dds", "--mips", "1", "--force"}, {}, launcher).Wait(20);
    ExpectConverted(free, "in.png", "out.dds");
    EXPECT_FALSE(Present(mark));
}

TEST(ShareMarksCli, HeldMarkFileIsAWarningAfterABoundedWait)
{
    const std::string folderPath = Platform::ShareMarkFolder(::geteuid());
    ASSERT_TRUE(Platform::EnsurePrivateFolder(folderPath.c_str()));
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(16, 16, 4, Gradient(16, 16, 4)));
    const std::string mark = MarkOf(folder.Path() + "/in.png");
    WriteOwned(mark, ::geteuid());
    ExpectBoundedWaitThenWarning(folder, {}, std::make_unique<OtherProgramLock>(mark, LockKind::FlockExclusive),
                                 folderPath, mark);
}

// The folder's flock is taken in the folder of a user of this test's own, so that runs of other
// tests are not held back.
TEST(ShareMarksCli, HeldMarkFolderIsAWarningAfterABoundedWait)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const uid_t runner = 47240;
    const std::string folderPath = Platform::ShareMarkFolder(runner);
    fsys::remove_all(folderPath);
    fsys::create_directory(folderPath);
    Chown(folderPath, runner);
    fsys::permissions(folderPath, fsys::perms::owner_all);
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(16, 16, 4, Gradient(16, 16, 4)));
    const std::string mark = MarkOf(folder.Path() + "/in.png", runner);
    WriteOwned(mark, runner + 100);
    GiveTo(folder, runner);
    ExpectBoundedWaitThenWarning(folder, AsUser(runner),
                                 std::make_unique<OtherProgramLock>(folderPath, LockKind::FlockExclusive), folderPath,
                                 mark);
    fsys::remove_all(folderPath);
}

// Runs killed with SIGKILL leave their mark files behind. A crowded folder is swept by the next
// run: the leftovers of killed runs go, and so does another user's entry, but the mark files of
// a run still writing stay, and it still excludes a second run on its destination. With root,
// the runs are those of a user of this test's own: in a folder shared with other tests' runs,
// one of them may list the folder before the leftovers are all made and sweep it while the run
// under test finds the sweep taken.
TEST(ShareMarksCli, LeftoversOfKilledRunsAreSwept)
{
    const bool root = ::geteuid() == 0;
    const uid_t runner = root ? 47260 : ::geteuid();
    const std::vector<std::string> launcher = root ? AsUser(runner) : std::vector<std::string>{};
    const std::string folderPath = Platform::ShareMarkFolder(runner);
    if (root) {
        fsys::remove_all(folderPath);
        fsys::create_directory(folderPath);
        Chown(folderPath, runner);
        fsys::permissions(folderPath, fsys::perms::owner_all);
    } else {
        ASSERT_TRUE(Platform::EnsurePrivateFolder(folderPath.c_str()));
    }
    CliFolder folder;
    const std::string png = EncodePng(1024, 1024, 4, Gradient(1024, 1024, 4));
    folder.WriteFile("killed.png", png);
    folder.WriteFile("in.png", png);
    folder.WriteFile("small.png", EncodePng(16, 16, 4, Gradient(16, 16, 4)));
    if (root)
        GiveTo(folder, runner);
    const auto start = [&](const std::vector<std::string>& args) { return folder.Start(args, {}, launcher); };

    // Two runs killed mid-conversion, and a run still writing.
    std::vector<std::string> leftovers;
    for (const char* destination : {"killed1.dds", "killed2.dds"}) {
        CliProcess killed = start({"killed.png", destination, "--compression", "BC7", "--profile", "slow", "--mips",
                                   "0", "--local_cache", "cache"});
        ASSERT_TRUE(ReachesConverting(killed, Converting("killed.png", destination)));
        killed.Stop();
        leftovers.push_back(MarkOf(folder.Path() + "/" + destination, runner));
        EXPECT_TRUE(Present(leftovers.back())) << destination;
    }
    leftovers.push_back(MarkOf(folder.Path() + "/killed.png", runner));
    EXPECT_TRUE(Present(leftovers.back()));
    CliProcess writing = start(With({"in.png", "out.dds"}, kSlowly));
    ASSERT_TRUE(ReachesConverting(writing, Converting("in.png", "out.dds")));
    const std::vector<std::string> live = {MarkOf(folder.Path() + "/in.png", runner),
                                           MarkOf(folder.Path() + "/out.dds", runner)};

    // More leftovers than a folder holds before it counts as crowded (the first mark of each
    // run sweeps a crowded folder, so they come after the runs above have started).
    for (int i = 0; i < 100; ++i) {
        const std::string name = "stale" + std::to_string(i);
        folder.WriteFile(name, "");
        leftovers.push_back(MarkOf(folder.Path() + "/" + name, runner));
        WriteOwned(leftovers.back(), runner);
    }
    if (root) {
        folder.WriteFile("planted", "");
        leftovers.push_back(MarkOf(folder.Path() + "/planted", runner));
        WriteOwned(leftovers.back(), 47250);
    }

    ExpectConverted(start({"small.png", "small.dds", "--mips", "1"}).Wait(60), "small.png", "small.dds");
    size_t left = 0;
    for (const std::string& leftover : leftovers)
        left += Present(leftover);
    EXPECT_EQ(left, 0u) << "of " << leftovers.size();
    for (const std::string& mark : live) {
        EXPECT_TRUE(Present(mark)) << mark;
    }
    ExpectRefused(start({"in.png", "out.dds", "--mips", "1", "--force"}).Wait(20), "", kHeld);
    writing.Stop();
    if (root)
        fsys::remove_all(folderPath);
    else
        for (const std::string& mark : live)
            fsys::remove(mark);
}

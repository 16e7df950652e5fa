// How a run ends around its files when something outside it ends it or pulls a file away: a
// signal (a cancelled build) or a crash takes the output the run had created or emptied with it,
// and the process still ends as the signal or the crash ends it; a reader of standard output
// that has gone ends nothing; a destination removed or moved away while it is written is a
// failed write, while a folder above it that the run may not search moves nothing; a failed
// output is emptied before its name goes, so another hard link keeps no partial file; and the
// failed output is found without /proc and however deep its folder lies.
#include "tests/kvstore/TestHttpServer.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/MarkFiles.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace TexmillTest;

namespace {

namespace fsys = std::filesystem;

const std::string kEarlierOutput = "an earlier output";

// A conversion that runs for seconds (a noisy 1024 x 1024 image, BC7 at the slow profile), so
// that it is still encoding when the test acts on it.
const std::vector<std::string> kSlowConversion = {"in.png", "out.dds", "--compression", "BC7", "--profile", "slow",
                                                  "--mips", "0", "--local_cache", "cache"};

void WriteSlowSource(const CliFolder& folder)
{
    folder.WriteFile("in.png", EncodePng(1024, 1024, 4, Gradient(1024, 1024, 4)));
}

// Waits until the run has printed its progress line: it has opened its destination and is
// encoding.
void WaitUntilEncoding(const CliProcess& run, const std::string& destination = "out.dds")
{
    const std::string progress = Converting("in.png", destination);
    for (int waited = 0; run.OutputSoFar() != progress && waited < 120000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(run.OutputSoFar(), progress);
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& more)
{
    args.push_back(more);
    return args;
}

// Runs sh with a script that ends by running texmill with its arguments ("$0" "$@").
std::vector<std::string> Shell(const std::string& script)
{
    return {"/bin/sh", "-c", script + "exec \"$0\" \"$@\""};
}

} // namespace

// A run ended by a signal that ends a process by default (Ctrl-C, a build tool's cancel, a lost
// terminal, a sandbox's refused system call, a resource limit, a real-time signal of some
// supervisor, ...) leaves nothing at a destination that held an earlier output, and ends with
// that signal; a destination given as a link keeps its link, and the file behind it goes.
// Nothing is recorded. Every such signal a run can catch is sent; the first few also to a
// destination given as a link.
TEST(RunEndsCli, SignalTakesTheRunsOutputWithIt)
{
    std::vector<int> signals = {SIGTERM,   SIGINT,  SIGHUP,    SIGQUIT, SIGUSR1, SIGALRM, SIGUSR2, SIGTRAP,
                                SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    for (size_t i = 0; i < signals.size(); ++i) {
        const int signal = signals[i];
        for (bool linked : {false, true}) {
            if (linked && i >= 6)
                continue;
            SCOPED_TRACE(testing::Message() << signal << " " << strsignal(signal)
                                            << (linked ? ", destination a link" : ""));
            CliFolder folder;
            WriteSlowSource(folder);
            folder.WriteFile(linked ? "target.dds" : "out.dds", kEarlierOutput);
            if (linked)
                fsys::create_symlink("target.dds", folder.Path() + "/out.dds");
            CliProcess run = folder.Start(kSlowConversion);
            WaitUntilEncoding(run);
            run.Signal(signal);
            const CliResult r = run.Wait(120);
            EXPECT_EQ(r.signal, signal);
            EXPECT_EQ(r.out, Converting("in.png", "out.dds"));
            EXPECT_EQ(r.err, "");
            EXPECT_FALSE(folder.Exists("target.dds"));
            EXPECT_EQ(fsys::is_symlink(folder.Path() + "/out.dds"), linked);
            EXPECT_EQ(fsys::exists(fsys::symlink_status(folder.Path() + "/out.dds")), linked);
            EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
        }
    }
}

// An output is done once the local store holds its record: from then on another run may answer
// "up to date" for it, and that answer must stay true. A signal while the record goes on to a
// remote store (here one slow to take it) ends the run as the signal does, and leaves the whole
// output; the next run finds it up to date.
TEST(RunEndsCli, SignalWhileTheRecordGoesToTheRemoteStoreLeavesTheOutput)
{
    kvtest::TestHttpServer server;
    ASSERT_FALSE(server.Url().empty());
    server.AnswerPostsSlowly(120000);
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(64, 64, 4, Gradient(64, 64, 4)));
    folder.WriteFile("out.png", kEarlierOutput);
    const std::vector<std::string> args = {"in.png", "out.png", "--mips", "1", "--local_cache", "cache"};
    const CliResult reference = folder.Run({"in.png", "reference.png", "--mips", "1"}, {"JU_KVSTORE=DISABLED"});
    ASSERT_EQ(reference.exitCode, 0);
    const std::string whole = folder.ReadFile("reference.png");
    CliProcess run = folder.Start(With(With(args, "--remote_cache"), server.Url()));
    // The record goes to the local store first, then to the remote one, which holds it.
    auto posted = [&server] {
        for (const auto& request : server.Requests())
            if (request.method == "POST")
                return true;
        return false;
    };
    for (int waited = 0; !posted() && waited < 60000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(posted());
    const CliResult answered = folder.Run(args);
    EXPECT_EQ(answered.exitCode, 0);
    EXPECT_NE(answered.out.find("texmill: File up to date. Exiting."), std::string::npos) << answered.out;
    run.Signal(SIGTERM);
    const CliResult r = run.Wait(60);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), whole);
    const CliResult again = folder.Run(args);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("texmill: File up to date. Exiting."), std::string::npos) << again.out;
    EXPECT_EQ(again.err, "");
}

// A crash of the main thread ends the run with 255 and its report, and takes the output the
// same way.
TEST(RunEndsCli, CrashTakesTheRunsOutputWithIt)
{
    CliFolder folder;
    WriteSlowSource(folder);
    folder.WriteFile("out.dds", kEarlierOutput);
    CliProcess run = folder.Start(kSlowConversion);
    WaitUntilEncoding(run);
    run.Signal(SIGSEGV);
    const CliResult r = run.Wait(120);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.err.find("[ CRASH ]"), std::string::npos) << r.err;
    EXPECT_FALSE(folder.Exists("out.dds"));
    EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
}

// A signal the run was started with ignored (nohup, a background job) stays ignored: the run
// converts and records as if nothing had been sent.
TEST(RunEndsCli, IgnoredSignalStaysIgnored)
{
    CliFolder folder;
    WriteSlowSource(folder);
    CliProcess run = folder.Start(kSlowConversion, {}, Shell("trap '' HUP; "));
    WaitUntilEncoding(run);
    run.Signal(SIGHUP);
    ExpectConverted(run.Wait(120), "in.png", "out.dds");
    EXPECT_FALSE(FilesUnder(folder.Path() + "/cache").empty());
}

// Standard output a pipe whose reader has gone (`texmill ... | true`): the messages are lost, the
// conversion is not. The run ends 0 with its whole output, recorded, as a run that printed.
TEST(RunEndsCli, ClosedStandardOutputEndsNothing)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(64, 64, 4, Gradient(64, 64, 4)));
    const std::vector<std::string> args = {"in.png", "out.dds", "--mips", "0", "--local_cache", "cache"};
    const CliResult printed = folder.Run(With(args, "--force"));
    ExpectConverted(printed, "in.png", "out.dds");
    const std::string expected = folder.ReadFile("out.dds");
    ASSERT_FALSE(expected.empty());
    std::filesystem::remove_all(folder.Path() + "/cache");
    std::filesystem::remove(folder.Path() + "/out.dds");

    const CliResult r = folder.StartWithClosedOutput(args).Wait(60);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.dds"), expected);
    // Recorded: the next run is answered from the cache.
    const CliResult again = folder.Run(args);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("texmill: File up to date. Exiting."), std::string::npos) << again.out;
}

// A destination removed or moved away while the run writes it (the file, its folder, or a folder
// above, also when a link to itself takes the folder's name) is a lost output: on Windows the removal or the move is refused; here the run, a
// conversion or a truncation, ends 1 naming the destination and records nothing. A file that
// moved is left as it is, the whole output in it: no path the run was given leads there any
// more. Each run is held at its destination's open (by the guard of its mark) while the test
// acts, so the act always falls between the open and the first byte written.
TEST(RunEndsCli, DestinationTakenAwayDuringTheRunIsAFailedWrite)
{
    struct Case {
        const char* name;
        void (*act)(const std::string& root);
        const char* movedTo;  // where the written file is afterwards, "" when it was removed
    };
    const Case cases[] = {
        {"file removed", [](const std::string& root) { fsys::remove(root + "/p/sub/out.dds"); }, ""},
        {"file moved", [](const std::string& root) { fsys::rename(root + "/p/sub/out.dds", root + "/p/sub/moved.dds"); },
         "p/sub/moved.dds"},
        {"folder removed", [](const std::string& root) { fsys::remove_all(root + "/p/sub"); }, ""},
        {"folder moved", [](const std::string& root) { fsys::rename(root + "/p/sub", root + "/p/moved"); },
         "p/moved/out.dds"},
        {"a folder above moved", [](const std::string& root) { fsys::rename(root + "/p", root + "/q"); },
         "q/sub/out.dds"},
        {"folder moved and made again",
         [](const std::string& root) {
             fsys::rename(root + "/p/sub", root + "/p/moved");
             fsys::create_directory(root + "/p/sub");
         },
         "p/moved/out.dds"},
        {"folder swapped for a link",
         [](const std::string& root) {
             fsys::rename(root + "/p/sub", root + "/p/moved");
             fsys::create_directory(root + "/other");
             fsys::create_directory_symlink("../other", root + "/p/sub");
         },
         "p/moved/out.dds"},
        {"folder swapped for a link to itself",
         [](const std::string& root) {
             fsys::rename(root + "/p/sub", root + "/p/moved");
             fsys::create_directory_symlink("sub", root + "/p/sub");
         },
         "p/moved/out.dds"},
    };
    struct Mode {
        const char* name;
        std::vector<std::string> args;  // the destination is p/sub/out.dds
        std::string out, err;
    };
    const Mode modes[] = {
        {"conversion",
         {"in.png", "p/sub/out.dds", "--mips", "1", "--local_cache", "cache"},
         Converting("in.png", "p/sub/out.dds"),
         "texmill: error: failed to write output file: p/sub/out.dds with error: File Not Found\n"},
        {"truncation",
         {"in.dds", "p/sub/out.dds", "--truncate", "32"},
         "",
         "texmill: error: Something went wrong while trying to truncate in.dds err: File Not Found\n"},
    };
    for (const Mode& mode : modes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << mode.name << ", " << c.name);
            CliFolder folder;
            folder.WriteFile("in.png", EncodePng(64, 64, 4, Gradient(64, 64, 4)));
            ASSERT_EQ(folder.Run({"in.png", "in.dds", "--mips", "0", "--force"}, {"JU_KVSTORE=DISABLED"}).exitCode, 0);
            // What the run writes when nothing is taken away.
            std::vector<std::string> reference = mode.args;
            reference[1] = "reference.dds";
            if (reference.size() > 4)
                reference.resize(4);
            ASSERT_EQ(folder.Run(reference, {"JU_KVSTORE=DISABLED"}).exitCode, 0);
            const std::string whole = folder.ReadFile("reference.dds");
            ASSERT_FALSE(whole.empty());

            fsys::create_directories(folder.Path() + "/p/sub");
            folder.WriteFile("p/sub/out.dds", kEarlierOutput);
            MarkGuard guard(folder.Path() + "/p/sub/out.dds");
            CliProcess run = folder.Start(mode.args);
            ASSERT_TRUE(WaitUntilOpen(run, folder.Path() + "/p/sub/out.dds"));
            c.act(folder.Path());
            guard.Release();
            ExpectRefused(run.Wait(60), mode.out, mode.err);
            std::error_code unreachable;  // a loop of links cannot be looked through
            EXPECT_FALSE(fsys::exists(fsys::symlink_status(folder.Path() + "/p/sub/out.dds", unreachable)));
            if (*c.movedTo) {
                EXPECT_TRUE(folder.ReadFile(c.movedTo) == whole);
            }
            EXPECT_FALSE(fsys::exists(folder.Path() + "/other/out.dds"));
            EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
        }
    }
}

// A folder above the destination that the run cannot search (made mode 000 while the run
// writes) hides the destination from a look by its path, but moves nothing: the output stays
// where the run opened it. A run that succeeds leaves it whole; a run whose write fails, or that
// a signal ends, takes it away through the folder it kept. Each run, as a user of its own (root
// passes over a folder's mode), is held at its destination's open while the folder is closed.
TEST(RunEndsCli, FolderAboveTheDestinationThatCannotBeSearchedIsNoMove)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a run as another user is needed: root passes over a folder's mode";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> limit;  // a launcher before the user's
        int signal;                      // sent once the run encodes, or 0
        int exitCode;                    // -1 when the signal ends the run
        const char* err;
    };
    // Level 0 of BC1 takes 512 KiB, level 1 128 KiB: the file-size limit lies between them.
    const Case cases[] = {
        {"nothing fails", {"--compression", "BC1", "--mips", "1"}, {}, 0, 0, ""},
        {"the write fails", {"--compression", "BC1", "--mips", "0"}, {"prlimit", "--fsize=600000", "--"}, 0, 1,
         "Write failed. File System Error"},
        {"a signal", {"--compression", "BC7", "--profile", "slow", "--mips", "0"}, {}, SIGTERM, -1, ""},
    };
    uid_t runner = 47300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliFolder folder;
        WriteSlowSource(folder);
        fsys::create_directories(folder.Path() + "/d/sub");
        folder.WriteFile("d/sub/out.dds", kEarlierOutput);
        GiveTo(folder, runner);
        const std::string destination = folder.Path() + "/d/sub/out.dds";
        MarkGuard guard(destination, runner);
        std::vector<std::string> launcher = c.limit;
        for (const std::string& part : AsUser(runner))
            launcher.push_back(part);
        std::vector<std::string> args = {"in.png", "d/sub/out.dds", "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliProcess run = folder.Start(args, {}, launcher);
        ASSERT_TRUE(WaitUntilOpen(run, destination));
        fsys::permissions(folder.Path() + "/d", fsys::perms::none);
        guard.Release();
        if (c.signal) {
            WaitUntilEncoding(run, "d/sub/out.dds");
            run.Signal(c.signal);
        }
        const CliResult r = run.Wait(120);
        fsys::permissions(folder.Path() + "/d", fsys::perms::owner_all);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, Converting("in.png", "d/sub/out.dds"));
        EXPECT_EQ(r.err, c.err);
        if (c.exitCode == 0) {
            EXPECT_EQ(folder.ReadFile("d/sub/out.dds").size(), 128u + 20 + 512 * 1024);
        } else {
            EXPECT_FALSE(fsys::exists(fsys::symlink_status(destination)));
        }
        ++runner;
    }
}

// A failed run whose destination has another hard link: the partial output is emptied before
// its name goes, so the other name holds no file that looks like an output, whether the output
// had reached the file (the DDS header and level 0, written before a file-size limit refused
// level 1) or was still buffered (the header, before a refused profile pair ended the run).
TEST(RunEndsCli, FailedRunLeavesNoPartialOutputUnderAnotherName)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> launcher;
        const char* error;
    };
    // Level 0 of BC1 takes 512 KiB, level 1 128 KiB: the limit lies between them.
    const Case cases[] = {
        {"file-size limit", {"--compression", "BC1", "--mips", "0"}, {"prlimit", "--fsize=600000", "--"},
         "Write failed. File System Error"},
        {"refused profile pair", {"--compression", "BC7", "--profile", "veryslow"}, {},
         "texmill: error: unsupported profile.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliFolder folder;
        folder.WriteFile("in.png", EncodePng(1024, 1024, 4, Gradient(1024, 1024, 4)));
        folder.WriteFile("out.dds", kEarlierOutput);
        fsys::create_hard_link(folder.Path() + "/out.dds", folder.Path() + "/other.dds");
        std::vector<std::string> args = {"in.png", "out.dds", "--force", "--local_cache", "cache"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ExpectRefused(folder.Start(args, {}, c.launcher).Wait(60), Converting("in.png", "out.dds"), c.error);
        EXPECT_FALSE(folder.Exists("out.dds"));
        EXPECT_EQ(folder.ReadFile("other.dds"), "");
    }
}

namespace {

const std::string kDeepName(200, 'd');

// In a fresh folder, depth folders of kDeepName down: an undecodable source leaves nothing at a
// destination that held an earlier output, and a good source there still converts. The test
// walks down one folder at a time, as the launcher must: neither open(2) nor chdir(2) takes a
// path of more than 4096 bytes.
void ExpectFailedOutputFound(int depth, const std::vector<std::string>& launcher)
{
    CliFolder folder;
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdir(kDeepName.c_str(), 0755), 0);
        ASSERT_EQ(::chdir(kDeepName.c_str()), 0);
    }
    std::ofstream("in.png", std::ios::binary) << "not an image at all";
    std::ofstream("out.dds", std::ios::binary) << kEarlierOutput;
    std::ofstream("good.png", std::ios::binary) << EncodePng(8, 8, 4, Gradient(8, 8, 4));

    ExpectRefused(folder.Start({"in.png", "out.dds", "--mips", "1", "--force"}, {}, launcher).Wait(60),
                  Converting("in.png", "out.dds"), "texmill: error: unsupported format.\n");
    EXPECT_FALSE(fsys::exists("out.dds"));
    const CliResult good = folder.Start({"good.png", "good.dds", "--mips", "1", "--force"}, {}, launcher).Wait(60);
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_TRUE(fsys::exists("good.dds"));
    // Out again, one folder at a time, emptying each: the run folder's own removal cannot name
    // what lies this deep.
    for (int i = 0; i < depth; ++i) {
        for (const auto& entry : fsys::directory_iterator("."))
            if (!entry.is_directory())
                fsys::remove(entry.path().filename());
        ASSERT_EQ(::chdir(".."), 0);
        ASSERT_EQ(::rmdir(kDeepName.c_str()), 0);
    }
    ASSERT_EQ(::chdir("/"), 0);
}

} // namespace

// A failed run finds the output it must take away by what it knew when it opened it, not by
// asking the system for the file's absolute name: in a folder whose absolute path is longer
// than the system's path limit (25 folders of 200 characters), the failed output goes.
TEST(RunEndsCli, FailedOutputIsFoundDeepDown)
{
    std::string walkDown;
    for (int i = 0; i < 25; ++i)
        walkDown += "cd -P " + kDeepName + " && ";
    ExpectFailedOutputFound(25, Shell(walkDown));
}

// The same without /proc (a build jail: here a private mount namespace with /proc covered).
TEST(RunEndsCli, FailedOutputIsFoundWithoutProc)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reads /proc as the process starts; the release build runs this";
#else
    // A user without the right to make a mount namespace may still make one inside a user
    // namespace of its own.
    for (const char* unshare : {"unshare -m", "unshare -m -r"}) {
        if (std::system((std::string(unshare) + " true >/dev/null 2>&1").c_str()) == 0) {
            ExpectFailedOutputFound(0, {"/bin/sh", "-c",
                                        std::string(unshare) +
                                            " /bin/sh -c 'mount -t tmpfs none /proc && exec \"$0\" \"$@\"' "
                                            "\"$0\" \"$@\""});
            return;
        }
    }
    GTEST_SKIP() << "no mount namespace can be made here";
#endif
}

// How a run ends around its files when something outside it ends it or pulls a file away: a
// signal (a cancelled build) or a crash takes the output the run had created or emptied with it,
// and the process still ends as the signal or the crash ends it; a reader of standard output
// that has gone ends nothing; a destination removed while it is written is a failed write; a
// failed output is emptied before its name goes, so another hard link keeps no partial file; and
// the failed output is found without /proc and however deep its folder lies.
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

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
// terminal, ...) leaves nothing at a destination that held an earlier output, and ends with that
// signal; a destination given as a link keeps its link, and the file behind it goes. Nothing is
// recorded.
TEST(RunEndsCli, SignalTakesTheRunsOutputWithIt)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        for (bool linked : {false, true}) {
            SCOPED_TRACE(testing::Message() << strsignal(signal) << (linked ? ", destination a link" : ""));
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

// A destination removed while the run writes it (the file, or its folder) is a lost output: on
// Windows the removal is refused; here the run ends 1 naming the destination, and records
// nothing.
TEST(RunEndsCli, DestinationRemovedDuringTheRunIsAFailedWrite)
{
    struct Case {
        const char* name;
        const char* removed;
    };
    for (const Case& c : {Case{"the file", "sub/out.dds"}, Case{"its folder", "sub"}}) {
        SCOPED_TRACE(c.name);
        CliFolder folder;
        WriteSlowSource(folder);
        fsys::create_directory(folder.Path() + "/sub");
        std::vector<std::string> args = kSlowConversion;
        args[1] = "sub/out.dds";
        CliProcess run = folder.Start(args);
        WaitUntilEncoding(run, "sub/out.dds");
        fsys::remove_all(folder.Path() + "/" + c.removed);
        ExpectRefused(run.Wait(120), Converting("in.png", "sub/out.dds"),
                      "texmill: error: failed to write output file: sub/out.dds with error: File Not Found\n");
        EXPECT_FALSE(folder.Exists("sub/out.dds"));
        EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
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

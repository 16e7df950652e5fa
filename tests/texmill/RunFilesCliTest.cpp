// The files around a run, as a build meets them: a cache answer never writes over the run's own
// source, other programs' locks on the source or the output never stall or refuse a run, a
// destination that is a dangling link is written through, a file-size limit is a reported
// error, and a run that fails once its destination is open leaves no file there.
#include "tests/fs/OtherProgramLock.h"
#include "tests/kvstore/ReportText.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace TexmillTest;

namespace {

namespace fsys = std::filesystem;

const std::string kUpToDate = "texmill: File up to date. Exiting.";

// The two hashes of a conversion's "Writing src hash P -> dst hash D" line.
struct Recorded {
    std::string process, destination;
};

Recorded RecordedBy(const CliResult& r)
{
    const std::string head = "Writing src hash ", middle = " -> dst hash ";
    const size_t at = r.out.find(head);
    if (at == std::string::npos || r.out.size() < at + head.size() + 32 + middle.size() + 32)
        return {};
    return {r.out.substr(at + head.size(), 32), r.out.substr(at + head.size() + 32 + middle.size(), 32)};
}

// What an up-to-date answer prints for a record, with its time masked.
std::string UpToDate(const Recorded& recorded, const std::string& destination)
{
    return "BuildDepCache: Process hash " + recorded.process + ". Dst hash " + recorded.destination +
           ". Metadata dst hash " + recorded.destination + ".\n\tNew dst path " + destination + ". Old dst path " +
           destination + "\n\tCheck took N ms\n" + kUpToDate;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

// A destination that is the source itself, by its own name, a symbolic link or a hard link: the
// conversion cannot open it for writing while it reads it, and a cache answer (up to date, or
// content from the store put in its place) must end the same way instead of writing over it.
TEST(RunFilesCli, CacheAnswerNeverWritesOverItsSource)
{
    const std::string png = EncodePng(8, 8, 4, Gradient(8, 8, 4));
    struct Case {
        const char* name;
        void (*make)(const std::string& source, const std::string& destination);
        const char* destination;
    };
    const Case cases[] = {
        {"same path", [](const std::string&, const std::string&) {}, "a.png"},
        {"symbolic link", [](const std::string& s, const std::string& d) { fsys::create_symlink(s, d); }, "link.png"},
        {"hard link", [](const std::string& s, const std::string& d) { fsys::create_hard_link(s, d); }, "hard.png"},
    };
    for (bool primed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (primed ? ", cache primed" : ", empty cache"));
            CliFolder folder;
            folder.WriteFile("a.png", png);
            const std::vector<std::string> options = {"--out_width", "4", "--local_cache", "cache"};
            if (primed) {
                // The same bytes with the same options, converted once to another path.
                const CliResult first = folder.Run(With({"a.png", "b.png"}, options));
                ASSERT_EQ(first.exitCode, 0) << first.err;
            }
            c.make(folder.Path() + "/a.png", folder.Path() + "/" + c.destination);
            for (int run = 0; run < 2; ++run) {
                ExpectRefused(folder.Run(With({"a.png", c.destination}, options)), "",
                              std::string("texmill: error: failed to open output file: ") + c.destination +
                                  " with error: Sharing Violation\n");
                EXPECT_EQ(folder.ReadFile("a.png"), png);
            }
            if (std::string(c.name) == "symbolic link") {
                EXPECT_TRUE(fsys::is_symlink(folder.Path() + "/link.png"));
            }
        }
    }
}

// A destination that reaches the source only through folders that do not exist yet: the
// restore from the store makes them, and would then write over the source. The restore holds
// the source while it writes, so it is refused at the open, for every spelling of the path,
// and takes the folders it made away again: the conversion after it finds the path's folder
// missing, as it would without the cache. The source keeps its bytes, and the run folder holds
// nothing new.
TEST(RunFilesCli, CacheRestoreThroughMissingFoldersNeverWritesOverItsSource)
{
    const std::string png = EncodePng(8, 8, 4, Gradient(8, 8, 4));
    const std::vector<std::string> options = {"--mips", "1", "--local_cache", "cache"};
    for (const std::string spelling : {"missing/../a.png", "a/b/../../a.png", "<folder>/gone/../a.png"}) {
        SCOPED_TRACE(spelling);
        CliFolder folder;
        folder.WriteFile("a.png", png);
        std::string destination = spelling;
        if (destination.rfind("<folder>", 0) == 0)
            destination.replace(0, 8, folder.Path());
        const CliResult first = folder.Run(With({"a.png", "b.png"}, options));
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const Recorded recorded = RecordedBy(first);
        const std::string refused =
            "texmill: error: failed to open output file: " + destination + " with error: Path Not Found\n";

        // The missing output is not up to date; the restore is refused, then the conversion.
        for (int run = 0; run < 2; ++run) {
            const CliResult r = folder.Run(With({"a.png", destination}, options));
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(kvtest::MaskMs(r.out), "BuildDepCache: Process hash " + recorded.process + ". Dst hash " +
                                                 std::string(32, '0') + ". Metadata dst hash " +
                                                 recorded.destination + ".\n\tNew dst path " + destination +
                                                 ". Old dst path b.png\n\tHashes are different. Rebuild required.\n"
                                                 "\tCheck took N ms\n");
            EXPECT_EQ(r.err, refused);
            EXPECT_EQ(folder.ReadFile("a.png"), png);
            std::vector<std::string> entries;
            for (const auto& entry : fsys::directory_iterator(folder.Path()))
                entries.push_back(entry.path().filename().string());
            std::sort(entries.begin(), entries.end());
            EXPECT_EQ(entries, (std::vector<std::string>{"a.png", "b.png", "cache"}));
        }
    }
}

// Locks other programs hold on the source or on an up-to-date output (a build script's flock,
// lockf of a sync tool) neither make a run wait nor refuse a file: the answer stays "up to
// date", and a forced conversion writes the same bytes.
TEST(RunFilesCli, OtherProgramsLocksNeverStallOrRefuseARun)
{
    const std::string png = EncodePng(8, 8, 4, Gradient(8, 8, 4));
    const std::vector<std::string> args = {"in.png", "out.png", "--mips", "1", "--local_cache", "cache"};
    for (LockKind kind : {LockKind::FlockShared, LockKind::FlockExclusive, LockKind::RecordShared}) {
        for (const char* locked : {"in.png", "out.png"}) {
            SCOPED_TRACE(testing::Message() << LockKindName(kind) << " on " << locked);
            CliFolder folder;
            folder.WriteFile("in.png", png);
            const CliResult first = folder.Run(args);
            ExpectConverted(first, "in.png", "out.png");
            const std::string output = folder.ReadFile("out.png");
            const Recorded recorded = RecordedBy(first);

            OtherProgramLock lock(folder.Path() + "/" + locked, kind);
            ASSERT_TRUE(lock.Held());
            const CliResult answered = folder.Start(args).Wait(20);
            EXPECT_EQ(answered.signal, 0) << "the run waits for the lock";
            EXPECT_EQ(answered.exitCode, 0);
            EXPECT_EQ(kvtest::MaskMs(answered.out), UpToDate(recorded, "out.png"));
            EXPECT_EQ(answered.err, "");

            const CliResult forced = folder.Start(With(args, {"--force"})).Wait(20);
            ExpectConverted(forced, "in.png", "out.png");
            EXPECT_EQ(folder.ReadFile("out.png"), output);
        }
    }
}

// While a conversion holds its source and its destination, another program's whole-file
// exclusive locks on either are granted at once.
TEST(RunFilesCli, OtherProgramsLockFilesARunHolds)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(1024, 1024, 4, Gradient(1024, 1024, 4)));
    CliProcess run = folder.Start({"in.png", "out.dds", "--compression", "BC7", "--profile", "slow", "--mips", "0",
                                   "--local_cache", "cache"});
    const std::string progress = "texmill: Converting in.png to out.dds...\n";
    for (int waited = 0; run.OutputSoFar() != progress && waited < 60000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(run.OutputSoFar(), progress);
    for (const char* held : {"in.png", "out.dds"}) {
        for (LockKind kind : {LockKind::FlockExclusive, LockKind::RecordExclusive, LockKind::OfdExclusive}) {
            SCOPED_TRACE(testing::Message() << LockKindName(kind) << " on " << held);
            EXPECT_TRUE(OtherProgramLock(folder.Path() + "/" + held, kind).Held());
        }
    }
    // Still converting when the locks were taken: the run has recorded nothing yet.
    EXPECT_EQ(run.OutputSoFar(), progress);
    run.Stop();
}

// A destination that is a symbolic link to a file not made yet, in a folder that exists: the
// conversion writes through it, and the link stays.
TEST(RunFilesCli, DanglingLinkDestinationIsWrittenThrough)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(8, 8, 4, Gradient(8, 8, 4)));
    fsys::create_directory(folder.Path() + "/made");
    fsys::create_symlink(folder.Path() + "/made/out.png", folder.Path() + "/out.png");
    const std::vector<std::string> args = {"in.png", "out.png", "--mips", "1", "--local_cache", "cache"};
    const CliResult first = folder.Run(args);
    ExpectConverted(first, "in.png", "out.png");
    EXPECT_TRUE(fsys::is_symlink(folder.Path() + "/out.png"));
    EXPECT_EQ(DecodeFile(folder.ReadFile("made/out.png")).width, 8);
    const CliResult again = folder.Run(args);
    EXPECT_EQ(kvtest::MaskMs(again.out), UpToDate(RecordedBy(first), "out.png"));
}

// Under a file-size limit a write the system refuses is a reported error: never the signal that
// would end the run without a word, and no broken output is left.
TEST(RunFilesCli, FileSizeLimitIsAReportedError)
{
    struct Case {
        const char* destination;
        int side;
        const char* limit;
        const char* error;
    };
    const std::string refused = "texmill: error: failed to write output file: ";
    const Case cases[] = {
        {"out.dds", 256, "--fsize=100", "out.dds with error: File System Error\n"},
        {"out.dds", 256, "--fsize=4096", "out.dds with error: File System Error\n"},
        {"out.png", 256, "--fsize=100", "out.png with error: File System Error\n"},
        {"out.tga", 256, "--fsize=4096", "out.tga with error: File System Error\n"},
        // A level larger than the stream's buffer is refused as it is handed over.
        {"out.dds", 512, "--fsize=4096", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.destination << " " << c.side << " " << c.limit);
        CliFolder folder;
        folder.WriteFile("in.png", EncodePng(c.side, c.side, 4, Gradient(c.side, c.side, 4)));
        const CliResult r = folder
                                .Start({"in.png", c.destination, "--compression", "BC1", "--force", "--local_cache", "cache"},
                                       {}, {"prlimit", c.limit, "--"})
                                .Wait();
        ExpectRefused(r, Converting("in.png", c.destination),
                      c.error ? refused + c.error : std::string("Write failed. File System Error"));
        EXPECT_FALSE(folder.Exists(c.destination));
        EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
    }
}

// A run that fails once it has created or emptied its destination (an undecodable source, a
// refused profile pair, an image too large) takes that file away, so that no build takes it for
// a fresh output; an earlier good output there goes too. A destination given as a symbolic link
// keeps its link, and the file behind it goes. Nothing is recorded.
TEST(RunFilesCli, FailedRunLeavesNoOutput)
{
    const std::string png = EncodePng(8, 8, 4, Gradient(8, 8, 4));
    struct Failure {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        const char* error;
    };
    const Failure failures[] = {
        {"undecodable source", "not an image at all", {"--mips", "1"}, "texmill: error: unsupported format.\n"},
        {"refused profile pair", png, {"--compression", "BC7", "--profile", "veryslow"},
         "texmill: error: unsupported profile.\n"},
        {"image too large", png, {"--out_width", "100000", "--out_height", "100000"},
         "texmill: error: image too large: 100000 x 100000\n"},
    };
    enum class Before { Nothing, GoodOutput, LinkToGoodOutput };
    for (const Failure& f : failures) {
        for (Before before : {Before::Nothing, Before::GoodOutput, Before::LinkToGoodOutput}) {
            SCOPED_TRACE(testing::Message() << f.name << ", destination before: " << int(before));
            CliFolder folder;
            folder.WriteFile("good.png", png);
            if (before != Before::Nothing) {
                const CliResult good = folder.Run({"good.png", "made.dds", "--mips", "1", "--local_cache", "cache"});
                ASSERT_EQ(good.exitCode, 0);
                fsys::rename(folder.Path() + "/made.dds", folder.Path() + "/target.dds");
            }
            if (before == Before::GoodOutput)
                fsys::rename(folder.Path() + "/target.dds", folder.Path() + "/out.dds");
            if (before == Before::LinkToGoodOutput)
                fsys::create_symlink(folder.Path() + "/target.dds", folder.Path() + "/out.dds");
            const auto recordsBefore = FilesUnder(folder.Path() + "/cache");

            folder.WriteFile("in.png", f.source);
            ExpectRefused(folder.Run(With({"in.png", "out.dds", "--local_cache", "cache"}, f.options)),
                          Converting("in.png", "out.dds"), f.error);
            EXPECT_FALSE(folder.Exists("target.dds"));
            const bool linked = before == Before::LinkToGoodOutput;
            EXPECT_EQ(fsys::is_symlink(folder.Path() + "/out.dds"), linked);
            EXPECT_EQ(fsys::exists(fsys::symlink_status(folder.Path() + "/out.dds")), linked);
            EXPECT_EQ(FilesUnder(folder.Path() + "/cache"), recordsBefore);
        }
    }
}

// A run refused before it opens its destination leaves whatever is there alone: a destination
// it cannot open (a folder's name) and a missing source.
TEST(RunFilesCli, FailureBeforeTheDestinationOpensLeavesItAlone)
{
    CliFolder folder;
    folder.WriteFile("out.png", "an earlier output");
    ExpectRefused(folder.Run({"missing.png", "out.png", "--mips", "1"}), "",
                  "texmill: error: failed to open input file: missing.png with error: File Not Found\n");
    EXPECT_EQ(folder.ReadFile("out.png"), "an earlier output");
}

// A path that names a network share on Windows, "//" or "\\" first ("$ROOT/$f" with ROOT=/), is
// no local path: a source there is not found even when the local file of that name exists, and
// a destination's folder is not found; nothing is written.
TEST(RunFilesCli, NetworkPathsAreRefused)
{
    CliFolder folder;
    folder.WriteFile("in.png", EncodePng(8, 8, 4, Gradient(8, 8, 4)));
    std::string backslashed = folder.Path();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for (const std::string& root : {"/" + folder.Path(), "\\" + backslashed}) {
        const char separator = root[0];
        SCOPED_TRACE(root);
        const std::string source = root + separator + "in.png";
        const std::string destination = root + separator + "out.png";
        ExpectRefused(folder.Run({source, "out.png", "--mips", "1"}), "",
                      "texmill: error: failed to open input file: " + source + " with error: File Not Found\n");
        ExpectRefused(folder.Run({"in.png", destination, "--mips", "1"}), "",
                      "texmill: error: failed to open output file: " + destination + " with error: Path Not Found\n");
        EXPECT_FALSE(folder.Exists("out.png"));
    }
}

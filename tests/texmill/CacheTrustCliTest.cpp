// The cache never answers with a file that is not the conversion of the source as it is now,
// tried the way a build meets it: the same bytes read by two decoders, a source saved anew
// while it converts, many processes writing one destination and one store at once, outputs
// that users link, and the settings of JU_KVSTORE. Every output is checked against a
// conversion made without any cache.
#include "tests/kvstore/ReportText.h"
#include "tests/texmill/CacheHashes.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::MaskMs;
using TexmillTest::Hex;
using TexmillTest::ProcessHex;

const char kRawRoad[] = "raw heightmap, 16-bit grey";
const std::string kUpToDate = "texmill: File up to date. Exiting.";
const std::string kFoundReady = "texmill: File found ready in the KVStore.";

// What a run makes of source (stored under name) with args after the two paths, in a folder
// of its own with the cache switched off.
std::string Uncached(const std::string& name, const std::string& source, const std::string& destination,
                     const std::vector<std::string>& args = {})
{
    CliFolder reference;
    reference.WriteFile(name, source);
    std::vector<std::string> all = {name, destination};
    all.insert(all.end(), args.begin(), args.end());
    if (args.empty())
        all.insert(all.end(), {"--mips", "1"});
    const CliResult r = reference.Run(all, {"JU_KVSTORE=DISABLED"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return reference.ReadFile(destination);
}

std::string Converted(const std::string& source, const std::string& destination, const std::string& process,
                      const std::string& output)
{
    return "texmill: Converting " + source + " to " + destination + "...\nWriting src hash " + process +
           " -> dst hash " + Hex(output) + "\n";
}

std::string Checked(const std::string& process, const std::string& dst, const std::string& recorded,
                    const std::string& path)
{
    return "BuildDepCache: Process hash " + process + ". Dst hash " + dst + ". Metadata dst hash " + recorded +
           ".\n\tNew dst path " + path + ". Old dst path " + path + "\n" +
           (dst == recorded ? "" : "\tHashes are different. Rebuild required.\n") + "\tCheck took N ms\n";
}

// Replaces the file at path as an editor saves: a new file moved over the old one.
void SaveAs(const std::string& path, const std::string& bytes)
{
    CliFolder scratch;
    scratch.WriteFile("new", bytes);
    std::filesystem::rename(scratch.Path() + "/new", path);
}

// A PNG file padded with zeros after its end to 2 x n x n bytes: the image decoder reads the
// PNG, and as a raw file the same bytes are an n x n heightmap.
std::string PngThatIsAlsoAHeightmap()
{
    std::string png = TexmillTest::EncodePng(8, 8, 4, TexmillTest::Gradient(8, 8, 4));
    const size_t side = size_t(std::ceil(std::sqrt(double(png.size()) / 2)));
    png.resize(2 * side * side, '\0');
    return png;
}

// The first run's output is recorded under its road; the second reads the same bytes the
// other way and must convert them, never be answered with the first's output; the first,
// run again, is answered with its own output.
TEST(CacheTrust, SameBytesReadAsRawAndAsImageAreDifferentSources)
{
    const std::string bytes = PngThatIsAlsoAHeightmap();
    struct Road {
        const char* name;
        const char* tag;
    };
    const Road raw = {"h.raw", kRawRoad}, png = {"h.png", ""};
    const Road orders[][2] = {{raw, png}, {png, raw}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::string(order[0].name) + " first");
        CliFolder folder;
        folder.WriteFile("h.raw", bytes);
        folder.WriteFile("h.png", bytes);
        std::vector<std::string> outputs;
        for (const Road& road : order) {
            const std::string expected = Uncached(road.name, bytes, "out.png");
            const CliResult r = folder.Run({road.name, "out.png", "--local_cache", "cache"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, Converted(road.name, "out.png", ProcessHex("1|1|0|0|0|1|3|1", bytes, road.tag), expected));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(folder.ReadFile("out.png"), expected);
            outputs.push_back(expected);
        }
        ASSERT_NE(outputs[0], outputs[1]);
        const std::string process = ProcessHex("1|1|0|0|0|1|3|1", bytes, order[0].tag);
        const CliResult again = folder.Run({order[0].name, "out.png", "--local_cache", "cache"});
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_EQ(MaskMs(again.out), Checked(process, Hex(outputs[1]), Hex(outputs[0]), "out.png") + kFoundReady);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(folder.ReadFile("out.png"), outputs[0]);
    }
}

// The source is saved anew once the run has read it (its progress line is out): the run's
// output is the old source's, and its record must say so, so that the next run converts the
// new source instead of calling the old output up to date.
TEST(CacheTrust, SourceSavedDuringAConversionIsConvertedNextTime)
{
    const std::vector<std::string> args = {"--compression", "BC7", "--profile", "slow"};
    const std::string before = TexmillTest::EncodePng(128, 128, 4, TexmillTest::Gradient(128, 128, 4));
    std::vector<uint8_t> pixels = TexmillTest::HalfTransparentRgba(128, 128);
    const std::string after = TexmillTest::EncodePng(128, 128, 4, pixels);
    const std::string outputBefore = Uncached("in.png", before, "out.dds", args);
    const std::string outputAfter = Uncached("in.png", after, "out.dds", args);
    ASSERT_NE(outputBefore, outputAfter);
    const std::string settings = "1|0|0|0|0|3|4|1";

    CliFolder folder;
    folder.WriteFile("in.png", before);
    std::vector<std::string> all = {"in.png", "out.dds", "--local_cache", "cache"};
    all.insert(all.end(), args.begin(), args.end());
    CliProcess run = folder.Start(all);
    const std::string progress = "texmill: Converting in.png to out.dds...\n";
    for (int waited = 0; run.OutputSoFar() != progress && waited < 60000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Still running: what follows the progress line is written only at the end.
    ASSERT_EQ(run.OutputSoFar(), progress);
    SaveAs(folder.Path() + "/in.png", after);
    const CliResult first = run.Wait();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, Converted("in.png", "out.dds", ProcessHex(settings, before), outputBefore));
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(folder.ReadFile("out.dds"), outputBefore);

    const CliResult second = folder.Run(all);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, Converted("in.png", "out.dds", ProcessHex(settings, after), outputAfter));
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(folder.ReadFile("out.dds"), outputAfter);

    // The old source, saved back, is answered with its own output.
    SaveAs(folder.Path() + "/in.png", before);
    const CliResult third = folder.Run(all);
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_EQ(MaskMs(third.out),
              Checked(ProcessHex(settings, before), Hex(outputAfter), Hex(outputBefore), "out.dds") + kFoundReady);
    EXPECT_EQ(folder.ReadFile("out.dds"), outputBefore);
}

// Eight processes convert one source into one destination and one store at once, round after
// round. The destination is held as Windows holds it: while one process writes it, the others
// cannot open it and end with the sharing violation. A process records only what it wrote, or
// nothing when the file changed before it was read back: the store never holds a partial
// output, the destination ends whole, and a lost output comes back whole.
TEST(CacheTrust, ConcurrentWritersStoreOnlyWholeOutputs)
{
    const std::vector<std::string> args = {"--compression", "BC1", "--mips", "0", "--force"};
    const std::string source = TexmillTest::EncodePng(256, 256, 3, TexmillTest::Gradient(256, 256, 3));
    const std::string expected = Uncached("in.png", source, "out.dds", args);
    const std::string process = ProcessHex("1|0|0|0|0|0|3|0", source);
    const std::string progress = "texmill: Converting in.png to out.dds...\n";
    const std::string held = "texmill: error: failed to open output file: out.dds with error: Sharing Violation\n";

    CliFolder folder;
    folder.WriteFile("in.png", source);
    std::vector<std::string> all = {"in.png", "out.dds", "--local_cache", "cache"};
    all.insert(all.end(), args.begin(), args.end());
    for (int round = 0; round < 4; ++round) {
        std::vector<CliProcess> runs;
        for (int i = 0; i < 8; ++i)
            runs.push_back(folder.Start(all));
        int converted = 0;
        for (CliProcess& run : runs) {
            const CliResult r = run.Wait();
            if (r.exitCode == 1) {
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, held);
                continue;
            }
            EXPECT_EQ(r.exitCode, 0) << r.err;
            if (r.out != progress) {
                EXPECT_EQ(r.out, Converted("in.png", "out.dds", process, expected));
            }
            EXPECT_EQ(r.err, "");
            ++converted;
        }
        EXPECT_GE(converted, 1) << "round " << round;
        EXPECT_EQ(folder.ReadFile("out.dds"), expected) << "round " << round;
    }

    // Every content object is whole and the record names it.
    const std::vector<std::string> objects = FilesUnder(folder.Path() + "/cache/cas");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(std::filesystem::path(objects[0]).filename(), Hex(expected));
    EXPECT_EQ(folder.ReadFile("cache/cas//" + Hex(expected).substr(0, 2) + "/" + Hex(expected)), expected);
    EXPECT_NE(folder.ReadFile("cache/node//" + process.substr(0, 2) + "/" + process)
                  .find("\"destination_hash\": \"" + Hex(expected) + "\""),
              std::string::npos);

    std::filesystem::remove(folder.Path() + "/out.dds");
    const CliResult restored = folder.Run({"in.png", "out.dds", "--local_cache", "cache", "--compression", "BC1",
                                           "--mips", "0"});
    EXPECT_EQ(restored.exitCode, 0);
    EXPECT_EQ(MaskMs(restored.out), Checked(process, std::string(32, '0'), Hex(expected), "out.dds") + kFoundReady);
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(folder.ReadFile("out.dds"), expected);
}

// A restored output goes into the file the destination names, as a conversion writes it: a
// symbolic link stays a link and its target gets the bytes, other hard links see them, and
// the file keeps its mode.
TEST(CacheTrust, RestoreWritesThroughLinksAndKeepsTheFile)
{
    const std::string source = TexmillTest::EncodePng(16, 16, 4, TexmillTest::Gradient(16, 16, 4));
    const std::string expected = Uncached("in.png", source, "out.png");
    const std::string process = ProcessHex("1|1|0|0|0|1|3|1", source);

    CliFolder folder;
    folder.WriteFile("in.png", source);
    std::filesystem::create_directory(folder.Path() + "/real");
    const std::string target = folder.Path() + "/real/out.png";
    folder.WriteFile("real/out.png", "");
    ASSERT_EQ(::symlink("real/out.png", (folder.Path() + "/out.png").c_str()), 0);
    const std::vector<std::string> args = {"in.png", "out.png", "--local_cache", "cache"};
    const CliResult first = folder.Run(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(folder.ReadFile("real/out.png"), expected);

    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::link(target.c_str(), (folder.Path() + "/hard.png").c_str()), 0);
    struct stat before{};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    folder.WriteFile("real/out.png", "damaged");

    const CliResult r = folder.Run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(MaskMs(r.out), Checked(process, Hex("damaged"), Hex(expected), "out.png") + kFoundReady);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() + "/out.png"));
    EXPECT_EQ(std::filesystem::read_symlink(folder.Path() + "/out.png"), "real/out.png");
    EXPECT_EQ(folder.ReadFile("real/out.png"), expected);
    EXPECT_EQ(folder.ReadFile("hard.png"), expected);
    struct stat after{};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// TIMEOUT takes the next token as its value whatever it holds, read as atoi reads it, and
// never runs it as a command of its own.
TEST(CacheTrust, TimeoutTakesItsValueWhateverItHolds)
{
    const std::string source = TexmillTest::EncodePng(8, 8, 4, TexmillTest::Gradient(8, 8, 4));
    const std::string expected = Uncached("in.png", source, "out.png");
    const std::string process = ProcessHex("1|1|0|0|0|1|3|1", source);
    const std::string converted = Converted("in.png", "out.png", process, expected);
    const std::string upToDate = Checked(process, Hex(expected), Hex(expected), "out.png") + kUpToDate;
    const std::string unknown = "Unknown JU_KVSTORE command ";
    struct Case {
        const char* env;
        std::string reported;  // the configuration's lines, on every run
        bool answered;         // whether the second run is answered by the cache
    };
    const Case cases[] = {
        {"TIMEOUT;5000", "", true},
        {"TIMEOUT;5000;DISABLED", "", false},
        {"TIMEOUT;DISABLED", "", true},
        {"TIMEOUT;DISABLE;DISABLED", "", false},
        {"TIMEOUT;FORCE", "", true},
        {"TIMEOUT;VERBOSE2", "", true},
        {"TIMEOUT;-1", "", true},
        {"TIMEOUT; +500ms", "", true},
        {"TIMEOUT;-5;DISABLED", "", false},
        {"TIMEOUT;;DISABLED", "", false},
        {"TIMEOUT", unknown + "TIMEOUT\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        CliFolder folder;
        folder.WriteFile("in.png", source);
        const std::vector<std::string> args = {"in.png", "out.png", "--local_cache", "cache"};
        const std::vector<std::string> env = {std::string("JU_KVSTORE=") + c.env};
        const CliResult first = folder.Run(args, env);
        EXPECT_EQ(first.exitCode, 0) << first.err;
        EXPECT_EQ(first.out, c.reported + converted);
        EXPECT_EQ(first.err, "");
        const CliResult second = folder.Run(args, env);
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(MaskMs(second.out), c.reported + (c.answered ? upToDate : converted));
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(folder.ReadFile("out.png"), expected);
    }
}

// A temporary folder that does not exist yet is made for the default store, whose own folder
// is private to the user.
TEST(CacheTrust, MissingTemporaryFolderIsMadeForTheStore)
{
    const std::string source = TexmillTest::EncodePng(8, 8, 4, TexmillTest::Gradient(8, 8, 4));
    const std::string expected = Uncached("in.png", source, "out.png");
    const std::string process = ProcessHex("1|1|0|0|0|1|3|1", source);
    CliFolder folder;
    folder.WriteFile("in.png", source);
    const std::string temp = folder.BasePath() + "/no/such/tmp";
    const std::vector<std::string> args = {"in.png", "out.png", "--mips", "1"};
    const CliResult first = folder.Run(args, {"TMPDIR=" + temp});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, Converted("in.png", "out.png", process, expected));
    EXPECT_EQ(first.err, "");
    const CliResult second = folder.Run(args, {"TMPDIR=" + temp});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(MaskMs(second.out), Checked(process, Hex(expected), Hex(expected), "out.png") + kUpToDate);
    struct stat st{};
    ASSERT_EQ(::stat((temp + "/.builddepcache-" + std::to_string(::geteuid())).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace

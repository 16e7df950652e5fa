// The converter and the build-dependency cache together, as a build system meets them: a run
// whose output is already there ends at once, a deleted output comes back from the local
// store, every setting and switch that should make a run convert again does, and nothing is
// stored for a failed conversion or trusted from a damaged content object.
// Every run keeps its store in the run folder (--local_cache cache), never the user's.
#include "Tools/texmill/CacheCheck.h"
#include "tests/texmill/CacheHashes.h"
#include "tests/texmill/CliRunner.h"
#include "tests/kvstore/ReportText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An 8x8 RGBA PNG, made with Pillow: Image.new('RGBA', (8, 8)) with pixel (x, y) =
// (30x, 30y, 10(x + y), 255), saved with the default options.
const unsigned char kSourcePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xc4, 0x0f, 0xbe, 0x8b, 0x00, 0x00, 0x00,
    0x1e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x64, 0x60, 0x60, 0xf8, 0x2f, 0xc7, 0xc0, 0xc5, 0x80, 0x0b,
    0xb3, 0x30, 0xc8, 0x71, 0x31, 0x30, 0x30, 0xe0, 0xc6, 0xc3, 0x43, 0x01, 0x00, 0x87, 0x79, 0x05, 0x37, 0xc6,
    0xdd, 0xe6, 0xad, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

const std::string kUpToDate = "texmill: File up to date. Exiting.";
const std::string kFoundReady = "texmill: File found ready in the KVStore.";
const std::string kConverting = "texmill: Converting in.png to out.png...\n";
const std::string kZero(32, '0');

using TexmillTest::Hex;
using TexmillTest::ProcessHex;
using kvtest::MaskMs;

timespec ModificationTime(const std::string& path)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

const std::string kSettings = "1|1|0|0|0|1|3|1";  // every default, PNG output

class CacheCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.assign(reinterpret_cast<const char*>(kSourcePng), sizeof(kSourcePng));
        folder.WriteFile("in.png", source);
    }

    CliResult Run(std::vector<std::string> extraArgs = {}, const std::string& env = "")
    {
        std::vector<std::string> args = {"in.png", "out.png", "--local_cache", "cache"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return folder.Run(args, {env.empty() ? std::string("JU_KVSTORE") : "JU_KVSTORE=" + env});
    }

    // The first run: it converts and stores.
    void Convert(const std::string& env = "")
    {
        const CliResult r = Run({}, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(folder.Exists("out.png"));
        output = folder.ReadFile("out.png");
        // Printed even when the store then refuses the record (DISABLED).
        EXPECT_EQ(r.out, kConverting + "Writing src hash " + ProcessHex(kSettings, source) + " -> dst hash " +
                             Hex(output) + "\n");
        EXPECT_EQ(r.err, "");
    }

    std::string CheckLines(const std::string& dst, const std::string& old, bool same)
    {
        return "BuildDepCache: Process hash " + ProcessHex(kSettings, source) + ". Dst hash " + dst +
               ". Metadata dst hash " + old + ".\n\tNew dst path out.png. Old dst path out.png\n" +
               (same ? "" : "\tHashes are different. Rebuild required.\n") + "\tCheck took N ms\n";
    }

    std::string CasObject(const std::string& hex) { return "cache/cas//" + hex.substr(0, 2) + "/" + hex; }

    CliFolder folder;
    std::string source;
    std::string output;
};

TEST(CacheSettingsText, EightFieldsInTheirOrder)
{
    ConverterOptions options;
    EXPECT_EQ(CacheSettingsText(options), "1|0|0|0|0|1|3|1");
    options.alpha = AlphaMode_DistanceField;
    options.outputKind = OutputKind_TGA;
    options.outWidth = 512;
    options.outHeight = -7;
    options.compression = Compression_BC7;
    options.profile = Profile_UltraFast;
    options.mips = 10;
    EXPECT_EQ(CacheSettingsText(options), "3|4|512|-7|512|3|0|10");
}

// Records made by earlier versions stay valid: an ordinary image conversion is still found
// under the key it always had (its output may change as the encoders improve).
TEST_F(CacheCli, ProcessHashOfAnImageConversionIsPinned)
{
    const struct {
        const char* destination;
        const char* process;
    } cases[] = {
        {"out.png", "C27F5AD7400C81E379358109BD1E2937"},
        {"out.dds", "F35EAACBFD7EBC59976E5B10B6ABD67E"},
    };
    for (const auto& c : cases) {
        const CliResult r = folder.Run({"in.png", c.destination, "--local_cache", "cache"}, {"JU_KVSTORE"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "texmill: Converting in.png to " + std::string(c.destination) + "...\nWriting src hash " +
                             c.process + " -> dst hash " + Hex(folder.ReadFile(c.destination)) + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CacheCli, SecondRunIsUpToDateAndLeavesTheOutputAlone)
{
    Convert();
    const timespec before = ModificationTime(folder.Path() + "/out.png");
    const CliResult r = Run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(MaskMs(r.out), CheckLines(Hex(output), Hex(output), true) + kUpToDate);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
    const timespec after = ModificationTime(folder.Path() + "/out.png");
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);
}

TEST_F(CacheCli, DeletedOutputComesBackFromTheStore)
{
    Convert();
    std::filesystem::remove(folder.Path() + "/out.png");
    const CliResult r = Run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(MaskMs(r.out), CheckLines(kZero, Hex(output), false) + kFoundReady);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
}

TEST_F(CacheCli, ForceConvertsAndStoresAgain)
{
    Convert();
    const CliResult r = Run({"--force"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kConverting + "Writing src hash " + ProcessHex(kSettings, source) + " -> dst hash " +
                         Hex(output) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
}

// Each of the eight settings fields (the output kind with its own destination) names another
// record: the run converts.
TEST_F(CacheCli, ChangingAnySettingConvertsAgain)
{
    Convert();
    struct Change {
        std::vector<std::string> args;
        const char* settings;  // the settings text the run is recorded under
    };
    const Change changes[] = {
        {{"--alpha", "0"}, "0|1|0|0|0|1|3|1"},         {{"--out_width", "4"}, "1|1|4|0|4|1|3|1"},
        {{"--out_height", "4"}, "1|1|0|4|0|1|3|1"},    {{"--compression", "BC7"}, "1|1|0|0|0|3|3|1"},
        {{"--profile", "slow"}, "1|1|0|0|0|1|4|1"},    {{"--mips", "2"}, "1|1|0|0|0|1|3|2"},
    };
    for (const Change& change : changes) {
        const CliResult r = Run(change.args);
        EXPECT_EQ(r.exitCode, 0) << change.args[0] << r.err;
        // Only the converter's own lines: no report of a record, since none is stored under
        // these settings yet.
        EXPECT_EQ(r.out, kConverting + "Writing src hash " + ProcessHex(change.settings, source) + " -> dst hash " +
                             Hex(folder.ReadFile("out.png")) + "\n")
            << change.args[0];
        EXPECT_EQ(r.err, "") << change.args[0];
    }
    const CliResult bmp = folder.Run({"in.png", "out.bmp", "--local_cache", "cache"}, {"JU_KVSTORE"});
    EXPECT_EQ(bmp.exitCode, 0) << bmp.err;
    EXPECT_EQ(bmp.out, "texmill: Converting in.png to out.bmp...\nWriting src hash " +
                           ProcessHex("1|2|0|0|0|1|3|1", source) + " -> dst hash " + Hex(folder.ReadFile("out.bmp")) +
                           "\n");
    EXPECT_EQ(bmp.err, "");
    // The first settings are still answered by the cache (up to date, or restored when a
    // changed run left other bytes at out.png), without converting.
    const CliResult base = Run();
    EXPECT_EQ(base.exitCode, 0);
    EXPECT_EQ(base.out.find(kConverting), std::string::npos) << base.out;
    EXPECT_EQ(base.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
}

TEST_F(CacheCli, FailedConversionStoresNothing)
{
    folder.WriteFile("in.png", "not an image at all");
    const CliResult first = Run();
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.out.find("Writing src hash"), std::string::npos) << first.out;
    EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
    const CliResult second = Run();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, first.err);
}

// A write that fails (a full device) is a failed conversion: no record, no content.
TEST_F(CacheCli, FailedWriteStoresNothing)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(::symlink("/dev/full", (folder.Path() + "/out.png").c_str()), 0);
    const CliResult r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kConverting);
    EXPECT_EQ(r.err, "texmill: error: failed to write output file: out.png with error: File System Error\n");
    EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
    // Nothing was recorded, so the next run converts (and fails) again.
    const CliResult again = Run();
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, r.out);
    EXPECT_EQ(again.err, r.err);
}

TEST_F(CacheCli, TamperedContentIsReportedAndTheConversionRuns)
{
    Convert();
    const std::string key = Hex(output);
    ASSERT_TRUE(folder.Exists(CasObject(key)));
    const std::string tampered = output.substr(0, output.size() - 1) + "!";
    folder.WriteFile(CasObject(key), tampered);
    std::filesystem::remove(folder.Path() + "/out.png");

    const CliResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(MaskMs(r.out), CheckLines(kZero, key, false) + "KVStore Error: Hash of cas object does not match!!! Key " +
                                 key + ", Hash " + Hex(tampered) + kConverting + "Writing src hash " +
                                 ProcessHex(kSettings, source) + " -> dst hash " + key + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
    // The bad object has been replaced: the next loss is restored again.
    EXPECT_EQ(folder.ReadFile(CasObject(key)), output);
    std::filesystem::remove(folder.Path() + "/out.png");
    const CliResult again = Run();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(MaskMs(again.out), CheckLines(kZero, key, false) + kFoundReady);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
}

// A damaged object is taken out of the local store when it is met, so a run that stores no
// content does not meet it again.
TEST_F(CacheCli, TamperedContentIsRemovedEvenWhenNoContentIsStored)
{
    Convert();
    const std::string key = Hex(output);
    const std::string tampered = output.substr(0, output.size() - 1) + "!";
    folder.WriteFile(CasObject(key), tampered);
    const std::string converts = kConverting + "Writing src hash " + ProcessHex(kSettings, source) + " -> dst hash " +
                                 key + "\n";
    for (const std::string& met : {"KVStore Error: Hash of cas object does not match!!! Key " + key + ", Hash " +
                                       Hex(tampered),
                                   std::string()}) {
        SCOPED_TRACE(met.empty() ? "second run" : "first run");
        std::filesystem::remove(folder.Path() + "/out.png");
        const CliResult r = Run({}, "DONT_WRITE_CAS");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(MaskMs(r.out), CheckLines(kZero, key, false) + met + converts);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(folder.ReadFile("out.png"), output);
        EXPECT_FALSE(folder.Exists(CasObject(key)));
    }
}

// DONT_READ_CAS keeps the content store from answering; the up-to-date check still does.
TEST_F(CacheCli, DontReadCasConvertsALostOutput)
{
    Convert();
    const CliResult same = Run({}, "DONT_READ_CAS");
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(MaskMs(same.out), CheckLines(Hex(output), Hex(output), true) + kUpToDate);
    EXPECT_EQ(same.err, "");

    std::filesystem::remove(folder.Path() + "/out.png");
    const CliResult r = Run({}, "DONT_READ_CAS");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(MaskMs(r.out), CheckLines(kZero, Hex(output), false) + kConverting + "Writing src hash " +
                                 ProcessHex(kSettings, source) + " -> dst hash " + Hex(output) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
}

TEST_F(CacheCli, DontWriteCasKeepsContentOut)
{
    Convert("DONT_WRITE_CAS");
    EXPECT_FALSE(folder.Exists("cache/cas"));
    EXPECT_TRUE(folder.Exists("cache/node"));
    const CliResult same = Run();
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(MaskMs(same.out), CheckLines(Hex(output), Hex(output), true) + kUpToDate);
    EXPECT_EQ(same.err, "");
    // The record names content the store never got: the lost output is converted again, and
    // this run (without the command) stores the content.
    std::filesystem::remove(folder.Path() + "/out.png");
    const CliResult r = Run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(MaskMs(r.out), CheckLines(kZero, Hex(output), false) + kConverting + "Writing src hash " +
                                 ProcessHex(kSettings, source) + " -> dst hash " + Hex(output) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile(CasObject(Hex(output))), output);
}

TEST_F(CacheCli, DisabledStoreConvertsEveryTimeAndKeepsNothing)
{
    Convert("DISABLED");
    Convert("DISABLED");
    EXPECT_TRUE(FilesUnder(folder.Path() + "/cache").empty());
}

// A store that is switched off neither answers for a recorded build nor changes its record.
TEST_F(CacheCli, DisabledStoreIgnoresWhatIsRecorded)
{
    Convert();
    const std::vector<std::string> stored = FilesUnder(folder.Path() + "/cache");
    ASSERT_EQ(stored.size(), 2u);  // the node record and the content object
    std::vector<std::string> before;
    for (const std::string& name : stored)
        before.push_back(folder.ReadFile("cache/" + name));
    Convert("DISABLED");
    std::filesystem::remove(folder.Path() + "/out.png");
    Convert("DISABLED");
    EXPECT_EQ(FilesUnder(folder.Path() + "/cache"), stored);
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(folder.ReadFile("cache/" + stored[i]), before[i]) << stored[i];
}

// FORCE skips the up-to-date check only; the content store still answers.
TEST_F(CacheCli, ForceCommandSkipsOnlyTheUpToDateCheck)
{
    Convert();
    const CliResult r = Run({}, "FORCE");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kFoundReady);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.png"), output);
    // With content that does not match its key, FORCE converts and the store is mended.
    folder.WriteFile(CasObject(Hex(output)), "damaged");
    const CliResult converted = Run({}, "FORCE");
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_EQ(converted.out, "KVStore Error: Hash of cas object does not match!!! Key " + Hex(output) + ", Hash " +
                                 Hex("damaged") + kConverting + "Writing src hash " + ProcessHex(kSettings, source) +
                                 " -> dst hash " + Hex(output) + "\n");
    EXPECT_EQ(converted.err, "");
    EXPECT_EQ(folder.ReadFile(CasObject(Hex(output))), output);
}

TEST_F(CacheCli, Verbose2ReportsSettingsAndBothRecords)
{
    Convert();
    const CliResult r = Run({}, "VERBOSE2");
    const std::string d = Hex(output);
    const std::string record = "{\n    \"type\": \"texture\",\n    \"dbg_comment\": \"" + kSettings +
                               "\",\n    \"dbg_version\": 7,\n    \"destination_hash\": \"" + d +
                               "\",\n    \"hash_list\": [\n        {\n            \"dbg_file_name\": \"out.png\",\n"
                               "            \"hash\": \"" + d + "\"\n        }\n    ]\n}";
    EXPECT_EQ(MaskMs(r.out), "Initialized builddepcache.\n\tLocal path cache\n\tRemote path \n\tForce 0\n"
                             "\tTimeout 60000\n\tRead/Write CAS 1/1\n"
                             "BuildDepCache: Process hash " + ProcessHex(kSettings, source) + ". Dst hash " + d +
                                 ". Metadata dst hash " + d + ".\n\tNew dst path out.png. Old dst path out.png\n"
                                 "Old node:\n" + record + "\nNew node:\n" + record + "\n\tCheck took N ms\n" +
                                 kUpToDate);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

// The settings report shows what the commands before and after VERBOSE2 made of the
// converter's values; on a fresh store each run converts and records itself.
TEST_F(CacheCli, Verbose2ReportsTheCommandsEffects)
{
    struct Case {
        const char* env;
        std::vector<std::string> args;
        const char* lines;
    };
    const Case cases[] = {
        {"FORCE;VERBOSE2", {}, "\tForce 1\n\tTimeout 60000\n\tRead/Write CAS 1/1\n"},
        {"VERBOSE2", {"--force"}, "\tForce 1\n\tTimeout 60000\n\tRead/Write CAS 1/1\n"},
        {"DONT_READ_CAS;DONT_WRITE_CAS;VERBOSE2", {}, "\tForce 0\n\tTimeout 60000\n\tRead/Write CAS 0/0\n"},
        {"VERBOSE2;TIMEOUT;5000", {}, "\tForce 0\n\tTimeout 5000\n\tRead/Write CAS 1/1\n"},
        {"DONT_WRITE_CAS;VERBOSE2;DISABLED", {}, "\tForce 0\n\tTimeout 60000\n\tRead/Write CAS 1/0\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder.Path() + "/cache");
        const CliResult r = Run(c.args, c.env);
        EXPECT_EQ(r.exitCode, 0) << c.env;
        EXPECT_EQ(MaskHashes(r.out), std::string("Initialized builddepcache.\n\tLocal path cache\n\tRemote path \n") +
                                         c.lines + kConverting + kRecordedLine)
            << c.env;
        EXPECT_EQ(r.err, "") << c.env;
    }
}

// A run that ends before its build description is made (usage, names, options, truncation)
// never configures the cache: no report, no store.
TEST_F(CacheCli, RunsEndingBeforeTheDescriptionLeaveTheCacheAlone)
{
    const std::vector<std::vector<std::string>> runs = {
        {"in.png", "out.png"},
        {"in.png", "out.xyz", "--local_cache", "cache"},
        {"in.png", "out.png", "--local_cache", "cache", "--compression", "BC9"},
        {"in.dds", "out.dds", "--local_cache", "cache", "--truncate", "64"},
    };
    for (const auto& args : runs) {
        const CliResult quiet = folder.Run(args, {"JU_KVSTORE"});
        const CliResult r = folder.Run(args, {"JU_KVSTORE=VERBOSE2"});
        EXPECT_EQ(r.exitCode, 1) << args[1];
        EXPECT_EQ(r.exitCode, quiet.exitCode) << args[1];
        EXPECT_EQ(r.out, quiet.out) << args[1];
        EXPECT_EQ(r.out.find("Initialized builddepcache."), std::string::npos) << args[1];
        EXPECT_NE(r.err, "") << args[1];
        EXPECT_EQ(r.err, quiet.err) << args[1];
        EXPECT_FALSE(folder.Exists("cache")) << args[1];
    }
}

// The DDS road records itself like every other: default settings 1|0|0|0|0|1|3|1, answered
// the next time, restored when lost.
TEST_F(CacheCli, DdsOutputIsRecordedUnderTheDefaultSettings)
{
    const std::vector<std::string> args = {"in.png", "out.dds", "--local_cache", "cache"};
    const std::string process = ProcessHex("1|0|0|0|0|1|3|1", source);
    const CliResult first = folder.Run(args, {"JU_KVSTORE"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string dds = folder.ReadFile("out.dds");
    ASSERT_EQ(dds.size(), 148u + 4u * 16u);
    EXPECT_EQ(first.out, "texmill: Converting in.png to out.dds...\nWriting src hash " + process + " -> dst hash " +
                             Hex(dds) + "\n");
    EXPECT_EQ(first.err, "");

    const std::string lines = "BuildDepCache: Process hash " + process + ". Dst hash ";
    const CliResult second = folder.Run(args, {"JU_KVSTORE"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(MaskMs(second.out), lines + Hex(dds) + ". Metadata dst hash " + Hex(dds) +
                                      ".\n\tNew dst path out.dds. Old dst path out.dds\n\tCheck took N ms\n" +
                                      kUpToDate);
    EXPECT_EQ(second.err, "");

    std::filesystem::remove(folder.Path() + "/out.dds");
    const CliResult third = folder.Run(args, {"JU_KVSTORE"});
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_EQ(MaskMs(third.out), lines + kZero + ". Metadata dst hash " + Hex(dds) +
                                     ".\n\tNew dst path out.dds. Old dst path out.dds\n"
                                     "\tHashes are different. Rebuild required.\n\tCheck took N ms\n" +
                                     kFoundReady);
    EXPECT_EQ(third.err, "");
    EXPECT_EQ(folder.ReadFile("out.dds"), dds);
}

} // namespace

/*
 * Tests crash-file processing against a temporary folder. It covers marker files under
 * LatestCrash, copying the dump into the crash folder, the text report, and the helpers that build
 * folder and file names. The fixture points the process-wide CrashReportState at the temporary
 * folder. It clears that state and the crash-folder buffers before and after each test, because
 * all tests share them.
 */
#include "crash/CrashMarkers.h"
#include "crash/CrashState.h"
#include "crash/MapFileSymbolizer.h"
#include "core/SystemUtil.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Returns the names in dir without . and .., and an empty set when the folder cannot be opened.
std::set<std::string> List(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void Touch(const std::string& path, const std::string& content = "")
{
    FILE* f = std::fopen(path.c_str(), "w");
    // ASSERT_NE in a void helper returns only from Touch, so the calling test carries on.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string Read(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void RemoveTree(const std::string& path)
{
    struct stat info{};
    // lstat is used so a symbolic link is removed itself rather than followed into its target.
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        for (const std::string& name : List(path))
            RemoveTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A temporary folder standing in for the application-data folder: the marker folder is set
// to its "LatestCrash/" before first use, so the account's own folder is never touched.
struct CrashMarkersTest : testing::Test {
    std::string root;
    std::string markers;
    CrashReportState& state = GetCrashReportState();

    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place with a fresh folder name.
        char name[] = "/tmp/crash_markersXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        markers = root + "/LatestCrash/";
        // The state is reset before the folder is set, so nothing a previous test left behind
        // survives.
        ResetState();
        std::snprintf(state.latestCrashFolder, sizeof state.latestCrashFolder, "%s", markers.c_str());
    }
    void TearDown() override
    {
        ResetState();
        RemoveTree(root);
    }
    void ResetState()
    {
        state.latestCrashFolder[0] = 0;
        state.dumpPath[0] = 0;
        state.copiedLogPath[0] = 0;
        state.reportPath[0] = 0;
        state.resultCount = 0;
        state.logFile = nullptr;
        state.dumpFile = nullptr;
        // The crash-folder, default-folder and function-name buffers are separate from the state
        // and are cleared too.
        CrashFolder()[0] = 0;
        DefaultCrashFolder()[0] = 0;
        CrashFunctionName()[0] = 0;
    }
    // Every target passed here is taken to hold kCrashPathSize bytes, and longer values are cut.
    void Set(char* buffer, const std::string& value) { std::snprintf(buffer, kCrashPathSize, "%s", value.c_str()); }
};

TEST_F(CrashMarkersTest, EverythingEmptyWritesAndRemovesTheLogNameMarker)
{
    ASSERT_EQ(mkdir(markers.c_str(), 0700), 0);
    InitCrashReportState();
    ProcessCrashFiles();
    // With no log name given, logfile is used.
    EXPECT_STREQ(state.logName, "logfile");
    EXPECT_EQ(state.hasDump, 0);
    EXPECT_EQ(state.resultCount, 0);
    // The log-name marker written during processing is gone again, while LatestCrash itself stays.
    EXPECT_TRUE(List(markers).empty());
    EXPECT_EQ(List(root), std::set<std::string>{"LatestCrash"});
}

TEST_F(CrashMarkersTest, WithoutTheLatestCrashFolderNothingIsWritten)
{
    InitCrashReportState();
    ProcessCrashFiles();
    EXPECT_STREQ(state.logName, "logfile");
    // Without the LatestCrash folder, none is created and no file is written under root.
    EXPECT_TRUE(List(root).empty());
}

TEST_F(CrashMarkersTest, DumpIsCopiedAndEverythingIsCleanedUp)
{
    ASSERT_EQ(mkdir(markers.c_str(), 0700), 0);
    InitCrashReportState();
    Set(state.dumpPath, root + "/app.dmp");
    Set(state.reportPath, root + "/report.txt");
    Set(CrashFolder(), root + "/crashes");  // no trailing slash: one is added
    Touch(root + "/app.dmp", "dump bytes");
    ProcessCrashFiles();

    EXPECT_STREQ(CrashFolder(), (root + "/crashes/").c_str());
    EXPECT_EQ(state.hasDump, 1);
    ASSERT_EQ(state.resultCount, 1);
    EXPECT_STREQ(state.results[0].name, "crashlog");
    EXPECT_EQ(state.results[0].status, nullptr);
    // The log path is empty, so the copy's base name is empty too.
    const std::string copy = root + "/crashes/" + GetUserNameUtf8() + "-.dmp";
    EXPECT_EQ(Read(copy), "dump bytes");
    // No handler pending: markers and the dump are gone.
    EXPECT_TRUE(List(markers).empty());
    EXPECT_NE(access((root + "/app.dmp").c_str(), F_OK), 0);
    const std::string report = Read(root + "/report.txt");
    // The report must start with its time stamp and end exactly with the local-log and handler
    // lines.
    ASSERT_EQ(report.rfind("CrashReport time ", 0), 0u) << report;
    const size_t tail = report.find(". LocalLog no. Handlers:\ncrashlog ok\n");
    ASSERT_NE(tail, std::string::npos) << report;
    // The tail may be found anywhere, so this also checks that nothing follows it.
    EXPECT_EQ(tail + std::strlen(". LocalLog no. Handlers:\ncrashlog ok\n"), report.size());
}

TEST_F(CrashMarkersTest, ExistingCrashlogMarkerMeansDoneWithoutCopies)
{
    ASSERT_EQ(mkdir(markers.c_str(), 0700), 0);
    InitCrashReportState();
    Set(state.dumpPath, root + "/app.dmp");
    Set(CrashFolder(), root + "/crashes/");
    Touch(root + "/app.dmp");
    // A crashlog.sent marker means the handler is treated as done, with no status and nothing
    // copied.
    Touch(markers + "crashlog.sent");
    ProcessCrashFiles();
    ASSERT_EQ(state.resultCount, 1);
    EXPECT_EQ(state.results[0].status, nullptr);
    EXPECT_NE(access((root + "/crashes").c_str(), F_OK), 0);  // nothing saved
    EXPECT_TRUE(List(markers).empty());
}

TEST_F(CrashMarkersTest, FunctionNameBecomesASafeSubFolder)
{
    struct Case {
        const char* function;
        const char* folder;
    };
    // Separators and characters not allowed in file names become underscores. A name made only of
    // full stops becomes one underscore per stop, while ..x is kept.
    const Case cases[] = {
        {"Task::<lambda>", "Task___lambda_"},
        {"a/b\\c*d?e\"f|g", "a_b_c_d_e_f_g"},
        {"..", "__"},
        {".", "_"},
        {"..x", "..x"},
    };
    for (const Case& c : cases) {
        // Each pass starts from the same result count and crash folder.
        state.resultCount = 0;
        Set(CrashFolder(), root + "/crashes");
        std::snprintf(CrashFunctionName(), kCrashFunctionNameSize, "%s", c.function);
        Set(state.dumpPath, root + "/app.dmp");
        state.dumpFile = state.dumpPath;
        Touch(root + "/app.dmp", "d");
        SaveCrashFiles(&state);
        const std::string folder = root + "/crashes/" + c.folder;
        EXPECT_EQ(Read(folder + "/" + GetUserNameUtf8() + "-.dmp"), "d") << c.function;
        // The original dump stays, and nothing appears under root besides the crashes folder.
        EXPECT_EQ(List(root), (std::set<std::string>{"app.dmp", "crashes"})) << c.function;
    }
}

TEST_F(CrashMarkersTest, MarkerNamesStayInTheirFolder)
{
    // The marker path is the marker folder, the name and .sent, built in state.scratch.
    EXPECT_TRUE(BuildMarkerPath(&state, "crashlog"));
    EXPECT_EQ(std::string(state.scratch), markers + "crashlog.sent");
    for (const char* name : {"../escape", "a/b", "..\\up", "/abs"})
        EXPECT_FALSE(BuildMarkerPath(&state, name)) << name;
    // A refused name leaves scratch empty rather than holding a partial path.
    EXPECT_STREQ(state.scratch, "");
    // A marker path that does not fit the buffer is refused, not cut.
    EXPECT_FALSE(BuildMarkerPath(&state, std::string(1100, 'n').c_str()));
}

TEST_F(CrashMarkersTest, UniqueNamesCountUpAndFallBackToTheFirst)
{
    const std::string path = root + "/user-app.crash";
    // A path that does not exist yet is returned unchanged.
    EXPECT_EQ(MakeUniqueFileName(path.c_str()), path);
    Touch(path);
    EXPECT_EQ(MakeUniqueFileName(path.c_str()), root + "/user-app-0.crash");
    Touch(root + "/user-app-0.crash");
    EXPECT_EQ(MakeUniqueFileName(path.c_str()), root + "/user-app-1.crash");
    // With -0 to -999 all taken, the search gives up and returns the path it was given.
    for (int i = 1; i < 1000; ++i)
        Touch(root + "/user-app-" + std::to_string(i) + ".crash");
    EXPECT_EQ(MakeUniqueFileName(path.c_str()), path);
}

TEST_F(CrashMarkersTest, AFullStopInAFolderNameIsNoExtension)
{
    const std::string dir = root + "/v1.2";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    Touch(dir + "/crash");
    // The path's first full stop lies in the folder v1.2, before the file name, so it is not taken
    // as an extension and -0 goes at the end.
    EXPECT_EQ(MakeUniqueFileName((dir + "/crash").c_str()), dir + "/crash-0");
    // The first full stop of the whole path decides, even when the file name has its own.
    Touch(dir + "/a.b.c");
    EXPECT_EQ(MakeUniqueFileName((dir + "/a.b.c").c_str()), dir + "/a.b.c-0");
    Touch(root + "/a.b.c");
    // Here the first full stop is the file name's own, so -0 goes in front of .b.c.
    EXPECT_EQ(MakeUniqueFileName((root + "/a.b.c").c_str()), root + "/a-0.b.c");
}

TEST(FormatCrashFileName, SeparatorAndBounds)
{
    const std::string user = GetUserNameUtf8();
    char out[kCrashPathSize];
    ASSERT_TRUE(FormatCrashFileName(out, "dir", "app", ".crash"));
    EXPECT_EQ(std::string(out), "dir/" + user + "-app.crash");
    ASSERT_TRUE(FormatCrashFileName(out, "dir/", "app", ".dmp"));
    EXPECT_EQ(std::string(out), "dir/" + user + "-app.dmp");
    ASSERT_TRUE(FormatCrashFileName(out, "", "app", ".dmp"));
    // An empty folder gives a bare file name with no leading slash.
    EXPECT_EQ(std::string(out), user + "-app.dmp");
    EXPECT_FALSE(FormatCrashFileName(out, std::string(1020, 'd').c_str(), "app", ".dmp"));
    // A name that does not fit returns false and leaves the output empty.
    EXPECT_STREQ(out, "");
}

// The folder comes from the account database, which a test cannot point elsewhere. Computing
// it creates the application-data folder (not "LatestCrash"); one the test created is removed.
TEST(LatestCrashFolder, UnderTheApplicationDataFolder)
{
    CrashReportState& state = GetCrashReportState();
    state.latestCrashFolder[0] = 0;
    // The expected path uses forward slashes, as the function's result does.
    std::string expected = GetKnownFolderPath(CSIDL_APPDATA);
    for (char& c : expected)
        if (c == '\\')
            c = '/';
    const std::string appFolder = expected;
    const bool existed = access(appFolder.c_str(), F_OK) == 0;
    if (expected.back() != '/')
        expected += '/';
    expected += "LatestCrash/";
    EXPECT_EQ(std::string(GetLatestCrashFolder()), expected);
    // Computed once and kept.
    EXPECT_EQ(GetLatestCrashFolder(), state.latestCrashFolder);
    // The kept value is cleared so later tests compute their own.
    state.latestCrashFolder[0] = 0;
    struct stat info{};
    EXPECT_TRUE(stat(appFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << appFolder;
    if (!existed)
        rmdir(appFolder.c_str());
}

} // namespace

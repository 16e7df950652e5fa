// Configuration from JU_KVSTORE and the converter's options: every command rule, the choice of
// the locations, the report lines and the process-wide store.
#include "kvstore/BuildDepCacheConfig.h"
#include "kvstore/BuildDepCacheStore.h"
#include "platform/PrivateFolder.h"
#include "tests/core/ScopedEnv.h"
#include "tests/kvstore/KVTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::ReadFile;

// The settings as they are before any code of the program or of a test has run: taken during
// static initialisation, which the settings' constant initial values precede.
struct SettingsSnapshot {
    bool enabled = BuildDepCacheSettings::enabled;
    bool useRemote = BuildDepCacheSettings::useRemote;
    bool useLocal = BuildDepCacheSettings::useLocal;
    bool verbose = BuildDepCacheSettings::verbose;
    bool verbose2 = BuildDepCacheSettings::verbose2;
    bool force = BuildDepCacheSettings::force;
    bool writeCas = BuildDepCacheSettings::writeCas;
    bool readCas = BuildDepCacheSettings::readCas;
    int32_t timeoutMs = BuildDepCacheSettings::timeoutMs;
    int32_t existsTimeoutCapMs = BuildDepCacheSettings::existsTimeoutCapMs;
};
// Later tests change the live settings, so InitialValues reads this copy, not the settings
// themselves.
const SettingsSnapshot kInitialSettings;

TEST(BuildDepCacheSettingsTest, InitialValues)
{
    EXPECT_TRUE(kInitialSettings.enabled);
    EXPECT_TRUE(kInitialSettings.useRemote);
    EXPECT_TRUE(kInitialSettings.useLocal);
    EXPECT_FALSE(kInitialSettings.verbose);
    EXPECT_FALSE(kInitialSettings.verbose2);
    EXPECT_FALSE(kInitialSettings.force);
    EXPECT_TRUE(kInitialSettings.writeCas);
    EXPECT_TRUE(kInitialSettings.readCas);
    EXPECT_EQ(kInitialSettings.timeoutMs, 200);
    EXPECT_EQ(kInitialSettings.existsTimeoutCapMs, 180);
}

class BuildDepCacheConfigTest : public kvtest::NativeMountTest {
protected:
    void SetUp() override
    {
        NativeMountTest::SetUp();
        // Held in a unique_ptr so the TMPDIR override starts after the base setup and ends before
        // the base teardown. The default local folder then lands in the test's temporary folder.
        tmpdir = std::make_unique<ScopedEnv>("TMPDIR", temp.Path().c_str());
    }
    void TearDown() override
    {
        // The process-wide store is dropped first, so the next test starts with none installed.
        BuildDepCacheStore().Reset();
        tmpdir.reset();
        NativeMountTest::TearDown();
    }

    std::string DefaultFolder() const
    {
        // TMPDIR + "/.builddepcache-" + user id, with a trailing slash; tests that need the bare
        // path remove the slash with pop_back.
        return temp.Path() + "/.builddepcache-" + std::to_string(Platform::GetCurrentUserId()) + "/";
    }

    // Runs the configuration and gives what it printed.
    std::string Init(const char* environment, const std::string& remote = "", const std::string* local = nullptr)
    {
        // Sets JU_KVSTORE only for this call; a null environment leaves it unset.
        ScopedEnv env("JU_KVSTORE", environment);
        kvtest::StdoutCapture capture;
        InitBuildDepCache(remote, local);
        return capture.Text();
    }

    // Stores a value through the installed store and tells where it landed.
    bool StoresUnder(const std::string& folder)
    {
        // Fails when no store is installed or the write is refused. The expected path puts the key
        // under a subfolder named after its first two characters: node/pr/probe.
        RefPtr<VEK::KVStore> store = BuildDepCacheStore();
        if (!store)
            return false;
        RefPtr<VEK::KVStore::Namespace> ns;
        store->GetNamespace(&ns, "node", true);
        const std::string value = "probe";
        if (!ns->Set("probe", Blob{reinterpret_cast<const uint8_t*>(value.data()), value.size()}, true))
            return false;
        return ReadFile(folder + "/node/pr/probe") == value;
    }

    std::unique_ptr<ScopedEnv> tmpdir;
};

std::string SettingsReport(const std::string& local, const std::string& remote, int force, int timeout, int readCas,
                           int writeCas)
{
    // The exact report text; flags are printed as 0 or 1, and CAS is shown as read/write.
    return "Initialized builddepcache.\n\tLocal path " + local + "\n\tRemote path " + remote + "\n\tForce " +
           std::to_string(force) + "\n\tTimeout " + std::to_string(timeout) + "\n\tRead/Write CAS " +
           std::to_string(readCas) + "/" + std::to_string(writeCas) + "\n";
}

struct CommandCase {
    // A null output means the full report, built from this row's values.
    const char* environment;  // null: unset
    bool verboseBefore;       // the converter turns verbose on before the configuration
    const char* output;
    bool enabled, force, verbose, verbose2, writeCas, readCas;
    int32_t timeoutMs;
};

TEST_F(BuildDepCacheConfigTest, CommandTable)
{
    // Rules the rows show. Unknown commands are reported only while verbose: ";VERBOSE" prints the
    // empty command only if verbose was on before. "bogus;VERBOSE;other" reports only "other".
    // TIMEOUT, REMOTE and LOCAL consume the next piece as their value, so "REMOTE;FORCE" does not
    // force. Alone at the end, they are unknown. A final empty piece is ignored: "VERBOSE;" runs
    // only VERBOSE, while "a;;" gives "a" and one empty command. VERBOSE2 prints the report and
    // does not set verbose.
    const CommandCase cases[] = {
        {nullptr, true, "", true, false, true, false, true, true, 200},
        {"", true, "", true, false, true, false, true, true, 200},
        {"DISABLED", false, "", false, false, false, false, true, true, 200},
        {"DISABLE", false, "", false, false, false, false, true, true, 200},
        {"FORCE", false, "", true, true, false, false, true, true, 200},
        {"VERBOSE", false, "", true, false, true, false, true, true, 200},
        {"VERBOSE2", false, nullptr, true, false, false, true, true, true, 200},
        {"DONT_WRITE_CAS", false, "", true, false, false, false, false, true, 200},
        {"DONT_READ_CAS", false, "", true, false, false, false, true, false, 200},
        {"TIMEOUT;5000;FORCE", true, "", true, true, true, false, true, true, 5000},
        {"TIMEOUT;1;TIMEOUT;2", true, "", true, false, true, false, true, true, 2},
        {"TIMEOUT;0", true, "", true, false, true, false, true, true, 0},
        {"TIMEOUT;2147483647", true, "", true, false, true, false, true, true, 2147483647},
        // The value is read as atoi reads it, and consumed whatever it holds: never run as a
        // command of its own, never reported.
        {"TIMEOUT;-1", true, "", true, false, true, false, true, true, -1},
        {"TIMEOUT;abc", true, "", true, false, true, false, true, true, 0},
        {"TIMEOUT; 500", true, "", true, false, true, false, true, true, 500},
        {"TIMEOUT;+500", true, "", true, false, true, false, true, true, 500},
        {"TIMEOUT;500ms", true, "", true, false, true, false, true, true, 500},
        {"TIMEOUT;\t-20x", true, "", true, false, true, false, true, true, -20},
        {"TIMEOUT;2147483648", true, "", true, false, true, false, true, true, 2147483647},
        {"TIMEOUT;;FORCE", true, "", true, true, true, false, true, true, 0},
        {"TIMEOUT;FORCE", true, "", true, false, true, false, true, true, 0},
        {"TIMEOUT;DISABLED", true, "", true, false, true, false, true, true, 0},
        {"TIMEOUT;DISABLED;VERBOSE", false, "", true, false, true, false, true, true, 0},
        {"TIMEOUT;abc;DISABLED", true, "", false, false, true, false, true, true, 0},
        {"TIMEOUT", true, "Unknown JU_KVSTORE command TIMEOUT\n", true, false, true, false, true, true, 200},
        {"REMOTE", true, "Unknown JU_KVSTORE command REMOTE\n", true, false, true, false, true, true, 200},
        {"LOCAL", true, "Unknown JU_KVSTORE command LOCAL\n", true, false, true, false, true, true, 200},
        {"FORCE;REMOTE", true, "Unknown JU_KVSTORE command REMOTE\n", true, true, true, false, true, true, 200},
        // A value is consumed whatever it says.
        {"REMOTE;FORCE", true, "", true, false, true, false, true, true, 200},
        {";VERBOSE", true, "Unknown JU_KVSTORE command \n", true, false, true, false, true, true, 200},
        {";VERBOSE", false, "", true, false, true, false, true, true, 200},
        {"bogus;VERBOSE;other", false, "Unknown JU_KVSTORE command other\n", true, false, true, false, true, true, 200},
        {"verbose", true, "Unknown JU_KVSTORE command verbose\n", true, false, true, false, true, true, 200},
        {" FORCE", true, "Unknown JU_KVSTORE command  FORCE\n", true, false, true, false, true, true, 200},
        {"a;;", true, "Unknown JU_KVSTORE command a\nUnknown JU_KVSTORE command \n", true, false, true, false, true,
         true, 200},
        {"VERBOSE;", false, "", true, false, true, false, true, true, 200},
        {";", true, "Unknown JU_KVSTORE command \n", true, false, true, false, true, true, 200},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        kvtest::ResetSettings();
        // Set after the reset, standing in for the converter's own settings before the
        // configuration runs.
        BuildDepCacheSettings::verbose = c.verboseBefore;
        const std::string output = Init(c.environment);
        const std::string expected =
            c.output ? c.output : SettingsReport(DefaultFolder(), "", c.force, c.timeoutMs, c.readCas, c.writeCas);
        EXPECT_EQ(output, expected);
        EXPECT_EQ(BuildDepCacheSettings::enabled, c.enabled);
        EXPECT_EQ(BuildDepCacheSettings::force, c.force);
        EXPECT_EQ(BuildDepCacheSettings::verbose, c.verbose);
        EXPECT_EQ(BuildDepCacheSettings::verbose2, c.verbose2);
        EXPECT_EQ(BuildDepCacheSettings::writeCas, c.writeCas);
        EXPECT_EQ(BuildDepCacheSettings::readCas, c.readCas);
        EXPECT_EQ(BuildDepCacheSettings::timeoutMs, c.timeoutMs);
        // A store is installed in every case, even when disabled.
        EXPECT_TRUE(BuildDepCacheStore());
    }
}

TEST_F(BuildDepCacheConfigTest, ReportShowsTheSettingsInOrder)
{
    EXPECT_EQ(Init("FORCE;VERBOSE2"), SettingsReport(DefaultFolder(), "", 1, 200, 1, 1));
    kvtest::ResetSettings();
    EXPECT_EQ(Init("DONT_READ_CAS;DONT_WRITE_CAS;VERBOSE2"), SettingsReport(DefaultFolder(), "", 0, 200, 0, 0));
    kvtest::ResetSettings();
    // The converter's own settings come first; the environment's TIMEOUT replaces them.
    BuildDepCacheSettings::verbose = true;
    BuildDepCacheSettings::timeoutMs = 60000;
    // Without TIMEOUT in the environment, the converter's 60000 ms stays in place and is reported.
    EXPECT_EQ(Init("VERBOSE2"), SettingsReport(DefaultFolder(), "", 0, 60000, 1, 1));
    EXPECT_EQ(Init("TIMEOUT;100;VERBOSE2"), SettingsReport(DefaultFolder(), "", 0, 100, 1, 1));
}

struct LocationCase {
    const char* environment;  // "<T>" stands for the test folder
    const char* remoteOption;
    const char* localOption;  // null: not given
    const char* local;        // expected; "<default>" is the user's folder in the temporary folder
    const char* remote;
};

std::string Expand(std::string text, const std::string& folder, const std::string& defaultFolder)
{
    // Every "<T>" is replaced; "<default>" is replaced only when it is the whole text.
    for (size_t at; (at = text.find("<T>")) != std::string::npos;)
        text.replace(at, 3, folder);
    if (text == "<default>")
        return defaultFolder;
    return text;
}

TEST_F(BuildDepCacheConfigTest, OptionsWinOverTheEnvironment)
{
    // A non-empty local option wins, while an empty one falls back to the environment. The last
    // LOCAL or REMOTE wins, an empty LOCAL value gives the default folder, and a non-empty remote
    // option replaces the environment's REMOTE.
    const LocationCase cases[] = {
        {"VERBOSE2", "", nullptr, "<default>", ""},
        {"LOCAL;<T>/env;VERBOSE2", "", nullptr, "<T>/env", ""},
        {"LOCAL;<T>/env;VERBOSE2", "", "", "<T>/env", ""},
        {"LOCAL;<T>/env;VERBOSE2", "", "<T>/option", "<T>/option", ""},
        {"VERBOSE2", "", "<T>/option", "<T>/option", ""},
        {"LOCAL;<T>/first;LOCAL;<T>/second;VERBOSE2", "", nullptr, "<T>/second", ""},
        {"LOCAL;;VERBOSE2", "", nullptr, "<default>", ""},
        {"REMOTE;http://env:8080/kv;VERBOSE2", "", nullptr, "<default>", "http://env:8080/kv"},
        {"REMOTE;http://env:8080/kv;VERBOSE2", "http://option/kv", nullptr, "<default>", "http://option/kv"},
        {"VERBOSE2", "http://option/kv", nullptr, "<default>", "http://option/kv"},
        {"REMOTE;a;REMOTE;b;VERBOSE2", "", nullptr, "<default>", "b"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.environment);
        kvtest::ResetSettings();
        const std::string environment = Expand(c.environment, temp.Path(), DefaultFolder());
        const std::string localOption = c.localOption ? Expand(c.localOption, temp.Path(), DefaultFolder()) : "";
        const std::string local = Expand(c.local, temp.Path(), DefaultFolder());
        EXPECT_EQ(Init(environment.c_str(), c.remoteOption, c.localOption ? &localOption : nullptr),
                  SettingsReport(local, c.remote, 0, 200, 1, 1));
        // Writes must land under the folder the report names.
        EXPECT_TRUE(StoresUnder(local));
    }
}

TEST_F(BuildDepCacheConfigTest, DefaultFolderIsTheUsersOwnAndPrivate)
{
    EXPECT_EQ(Init(nullptr), "");
    struct stat st;
    ASSERT_EQ(::lstat(DefaultFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The default folder is created with mode 0700 and is owned by the effective user.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(StoresUnder(DefaultFolder()));
}

TEST_F(BuildDepCacheConfigTest, OwnFolderOpenToOthersIsClosed)
{
    ASSERT_EQ(::mkdir(DefaultFolder().c_str(), 0777), 0);
    // chmod makes the mode really 0777, whatever the umask did to mkdir; the configuration must
    // tighten it to 0700 and still use the folder.
    ASSERT_EQ(::chmod(DefaultFolder().c_str(), 0777), 0);
    EXPECT_EQ(Init(nullptr), "");
    struct stat st;
    ASSERT_EQ(::lstat(DefaultFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(StoresUnder(DefaultFolder()));
}

// The store a configuration without a usable local folder installs: no local level at all.
void ExpectNoLocalLevel(const std::string& victim)
{
    RefPtr<VEK::KVStore> store = BuildDepCacheStore();
    ASSERT_TRUE(store);
    RefPtr<VEK::KVStore::Namespace> ns;
    store->GetNamespace(&ns, "node", true);
    const uint8_t byte = 'v';
    // Set reports success and Exists reports false, and nothing appears in the folder under test.
    EXPECT_TRUE(ns->Set("probe", Blob{&byte, 1}, true));  // nothing to write to, nothing failed
    EXPECT_FALSE(ns->Exists("probe"));
    EXPECT_TRUE(kvtest::ListTree(victim).empty());
}

TEST_F(BuildDepCacheConfigTest, LinkInThePlaceOfTheDefaultFolderIsNotUsed)
{
    const std::string victim = temp / "elsewhere";
    std::filesystem::create_directories(victim);
    std::string link = DefaultFolder();
    link.pop_back();
    std::filesystem::create_directory_symlink(victim, link);
    // A symlink at the default path brings a warning and an empty local path in the report. The
    // link itself is left in place.
    EXPECT_EQ(Init("VERBOSE2"), "WARN: No local .builddepcache\n" + SettingsReport("", "", 0, 200, 1, 1));
    ExpectNoLocalLevel(victim);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(BuildDepCacheConfigTest, FileInThePlaceOfTheDefaultFolderIsNotUsed)
{
    std::string file = DefaultFolder();
    file.pop_back();
    kvtest::WriteFile(file, "not a folder");
    // Without VERBOSE2 only the warning is printed, and the file's contents are left unchanged.
    EXPECT_EQ(Init(nullptr), "WARN: No local .builddepcache\n");
    EXPECT_EQ(ReadFile(file), "not a folder");
}

TEST_F(BuildDepCacheConfigTest, FolderOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    std::string folder = DefaultFolder();
    folder.pop_back();
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // A made-up user id that does not belong to the effective user.
    ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    EXPECT_EQ(Init(nullptr), "WARN: No local .builddepcache\n");
    ExpectNoLocalLevel(folder);
}

TEST_F(BuildDepCacheConfigTest, OverlongTemporaryFolderGivesNoLocalFolder)
{
    // TMPDIR becomes 521 characters long: temp path + "/" + (520 - its length) x's.
    const std::string longFolder = temp.Path() + "/" + std::string(520 - temp.Path().size(), 'x');
    ScopedEnv env("TMPDIR", longFolder.c_str());
    BuildDepCacheSettings::verbose = true;
    // The warning is printed even though nothing else is reported.
    EXPECT_EQ(Init(nullptr), "WARN: No local .builddepcache\n");
    // The option or LOCAL still give one, and then there is no warning.
    const std::string option = temp / "option";
    EXPECT_EQ(Init(nullptr, "", &option), "");
}

TEST_F(BuildDepCacheConfigTest, NewConfigurationReplacesTheStore)
{
    Init(nullptr);
    RefPtr<VEK::KVStore> first = BuildDepCacheStore();
    ASSERT_TRUE(first);
    // Two references: the installed store and `first`; after the next Init replaces the store,
    // only `first` holds it.
    EXPECT_EQ(first->GetRefCount(), 2);
    Init(nullptr);
    EXPECT_NE(BuildDepCacheStore().Get(), first.Get());
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST_F(BuildDepCacheConfigTest, DisabledStoreIsStillInstalled)
{
    EXPECT_EQ(Init("DISABLED"), "");
    EXPECT_TRUE(BuildDepCacheStore());
    // DISABLED still installs a store, but a write through it does not reach the default folder.
    EXPECT_FALSE(StoresUnder(DefaultFolder()));
}

} // namespace

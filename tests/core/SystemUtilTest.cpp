/*
 * Tests standalone system helpers: integer square root against exhaustive and sampled references,
 * extension lookup in paths with either separator, and a millisecond clock. It also covers
 * known-folder paths, the user name, thread names read back as UTF-8, and file existence for UTF-8
 * paths. The folder and user-name tests put fake values in the environment through ScopedEnv, to
 * show that the results come from the account database instead. Thread-name tests set and read the
 * name from inside the named thread.
 */
#include "core/SystemUtil.h"

#include "platform/Thread.h"
#include "tests/core/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <thread>
#include <unistd.h>

TEST(IntegerSqrt, ListedValues)
{
    struct Case { uint32_t x, root; };
    // The root is the floor: 0xFFFE0001 is 65535 squared, and 0xFFFFFFFF stays at 65535 because
    // 65536 squared needs 33 bits.
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {255, 15}, {256, 16}, {1023, 31}, {1024, 32},
        {65535, 255}, {65536, 256}, {(1u << 24) - 1, 4095}, {1u << 24, 4096},
        {0xFFFE0000u, 65534}, {0xFFFE0001u, 65535}, {0xFFFFFFFFu, 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntegerSqrt(c.x), c.root) << c.x;
}

TEST(IntegerSqrt, EveryPerfectSquareAndItsNeighbours)
{
    // Stops at 65535, the largest root whose square fits in 32 bits; for r = 1 the neighbour below
    // is 0, whose root is 0.
    for (uint32_t r = 1; r <= 65535; ++r) {
        const uint32_t square = r * r;
        ASSERT_EQ(IntegerSqrt(square), r);
        ASSERT_EQ(IntegerSqrt(square - 1), r - 1);
        if (r < 65535) {
            ASSERT_EQ(IntegerSqrt(square + 1), r);
        }
    }
}

// Between the squares too: every value below 2^24 (where the table guesses are coarsest
// relative to the result) and an odd-stride sample of the rest, against a 64-bit reference.
TEST(IntegerSqrt, EveryValueBelowTwoToTheTwentyFourAndASampleAbove)
{
    uint32_t r = 0;
    for (uint32_t x = 0; x < (1u << 24); ++x) {
        // As x walks upwards, r advances exactly when x reaches the next square; the product is
        // taken in 64 bits so that (r + 1) squared cannot wrap.
        if (uint64_t(r + 1) * (r + 1) <= x)
            ++r;
        ASSERT_EQ(IntegerSqrt(x), r) << x;
    }
    // x is 64-bit so the loop ends after 0xFFFFFFFF instead of wrapping, and root resumes from the
    // previous result because x only grows.
    for (uint64_t x = 1u << 24; x <= 0xFFFFFFFFull; x += 4093) {
        uint64_t root = r;
        while ((root + 1) * (root + 1) <= x)
            ++root;
        r = uint32_t(root);
        ASSERT_EQ(IntegerSqrt(uint32_t(x)), r) << x;
    }
}

TEST(GetPathExtension, Cases)
{
    struct Case { const char* path; const char* extension; };  // null: no extension
    // An extension is the text after the last dot, but only if that dot follows the last '/' or
    // '\\'; a leading dot counts, so ".png" gives "png".
    const Case cases[] = {
        {"a/b.c", "c"},      {"a.b/c", nullptr}, {"a\\b.c", "c"},   {"a.b\\c", nullptr},
        {"abc", nullptr},    {".png", "png"},    {"dir/.png", "png"}, {"x.tar.gz", "gz"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* ext = GetPathExtension(c.path);
        if (!c.extension) {
            EXPECT_EQ(ext, nullptr) << c.path;
        } else {
            ASSERT_NE(ext, nullptr) << c.path;
            EXPECT_STREQ(ext, c.extension) << c.path;
            // The result points into the caller's string, not into a copy.
            EXPECT_EQ(ext, c.path + std::strlen(c.path) - std::strlen(c.extension));
        }
    }
    const char* trailingDot = "name.";
    // A trailing dot gives a pointer to the terminating null, an empty extension rather than none.
    EXPECT_EQ(GetPathExtension(trailingDot), trailingDot + 5);
    EXPECT_EQ(GetPathExtension(nullptr), nullptr);
}

TEST(NowMs, NeverDecreases)
{
    // Repeated reads must never go back in time, even when many fall within one millisecond.
    int64_t last = NowMs();
    for (int i = 0; i < 100000; ++i) {
        const int64_t now = NowMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

namespace {

std::string AccountHome()
{
    // Takes the home directory from the password database for the real user id, or returns empty
    // when there is none.
    passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

} // namespace

TEST(GetKnownFolderPath, UnknownFolderGivesTheSeparatorAlone)
{
    // Folder ids without a mapping still end in the separator '\\', which here is all the result
    // holds.
    EXPECT_EQ(GetKnownFolderPath(0x7F), "\\");
    EXPECT_EQ(GetKnownFolderPath(-1), "\\");
}

TEST(GetKnownFolderPath, AppDataComesFromTheAccountNotTheEnvironment)
{
    const std::string home = AccountHome();
    ASSERT_FALSE(home.empty());
    ScopedEnv fakeHome("HOME", "/fake-home-from-environment");
    ScopedEnv fakeConfig("XDG_CONFIG_HOME", "/fake-config-from-environment");
    // For a home of "/home/u" this expects "/home/u/.config\\"; the fake HOME and XDG_CONFIG_HOME
    // must have no effect.
    const std::string expected = (home.back() == '/' ? home : home + "/") + ".config\\";
    EXPECT_EQ(GetKnownFolderPath(CSIDL_APPDATA), expected);
}

TEST(GetKnownFolderPath, AppendsTheApplicationFolderNameTakenFromItsDefault)
{
    // The name starts empty and is filled from ApplicationFolderNameDefault on the first lookup
    // that needs it.
    ASSERT_TRUE(ApplicationFolderName().empty());
    ApplicationFolderNameDefault() = "Texmill";
    EXPECT_EQ(GetKnownFolderPath(0x7F), "\\Texmill");
    EXPECT_EQ(ApplicationFolderName(), "Texmill");
    ApplicationFolderNameDefault() = "Other";  // the name, once set, stays
    EXPECT_EQ(GetKnownFolderPath(0x7F), "\\Texmill");
    // Both are cleared so that later tests see the starting state again, which the last check
    // confirms.
    ApplicationFolderName().clear();
    ApplicationFolderNameDefault().clear();
    EXPECT_EQ(GetKnownFolderPath(0x7F), "\\");
}

TEST(GetUserNameUtf8, ComesFromTheAccountNotTheEnvironment)
{
    passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // USER and LOGNAME are faked below, while the expected name comes from the password database
    // entry.
    const std::string expected = pw->pw_name;
    ScopedEnv fakeUser("USER", "fake-user");
    ScopedEnv fakeLogname("LOGNAME", "fake-user");
    EXPECT_EQ(GetUserNameUtf8(), expected);
}

TEST(GetThreadNameUtf8, ReadsTheNameOfAThread)
{
    char out[16];
    std::thread([&] {
        Platform::SetCurrentThreadName("worker one");
        // Filling with 'X' means the string check only passes if the helper wrote a terminator.
        std::memset(out, 'X', sizeof out);
        EXPECT_TRUE(GetThreadNameUtf8(out, Platform::CurrentThreadId()));
    }).join();
    EXPECT_STREQ(out, "worker one");
}

TEST(GetThreadNameUtf8, NameCutInsideACharacterDropsThatCharacter)
{
    char out[16];
    std::thread([&] {
        // 14 letters and U+00E9: the system keeps 15 bytes, cutting the character in half.
        Platform::SetCurrentThreadName("abcdefghijklmn\xC3\xA9");
        std::memset(out, 'X', sizeof out);
        EXPECT_TRUE(GetThreadNameUtf8(out, Platform::CurrentThreadId()));
    }).join();
    // The half character 0xC3 left by the cut is dropped, so only the 14 letters remain and the
    // result stays valid UTF-8.
    EXPECT_STREQ(out, "abcdefghijklmn");
}

TEST(GetThreadNameUtf8, UnknownThreadGivesPlaceholder)
{
    char out[16];
    std::memset(out, 'X', sizeof out);
    // An id that names no thread makes it return false and still write the placeholder.
    EXPECT_FALSE(GetThreadNameUtf8(out, 0x7FFFFFF0u));
    EXPECT_STREQ(out, "<unknown>");
}

TEST(FileExistsUtf8, Cases)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("texmill-fileexists-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "caf\xC3\xA9.txt";
    std::ofstream(file) << "x";

    EXPECT_TRUE(FileExistsUtf8(file.c_str()));
    EXPECT_TRUE(FileExistsUtf8(dir.c_str()));
    EXPECT_FALSE(FileExistsUtf8((dir / "missing").c_str()));
    // Empty and null paths both count as not existing.
    EXPECT_FALSE(FileExistsUtf8(""));
    EXPECT_FALSE(FileExistsUtf8(nullptr));
    // A path longer than the 2048 units the conversion allows names nothing.
    std::string longPath = dir.string();
    // Appending "/." keeps naming the same directory, so the false result can only come from the
    // length.
    while (longPath.size() < 2100)
        longPath += "/.";
    EXPECT_FALSE(FileExistsUtf8(longPath.c_str()));

    std::filesystem::remove_all(dir);
}

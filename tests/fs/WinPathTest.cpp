/*
 * Tests two path routines. One checks a Windows-style path and rewrites its forward slashes as
 * backslashes. The other joins a root in front of a path, writes every backslash as a forward
 * slash and enforces a length bound. A table gives, for each path, either the expected normalised
 * output or the error kind and the exact thread error text recorded on refusal. The other tests
 * cover when the root is skipped, how paths opening with two backslashes are refused when no root
 * is given, and where the length bound falls for one-, three- and four-byte characters.
 */
#include "fs/FileErrors.h"
#include "fs/WinFS.h"
#include "fs/WinPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One row of the table: a null kind marks a path expected to pass, so only normalised is compared;
// a non-null kind means only detail is compared.
struct PathCase {
    const char* path;
    ErrorKind kind;          // null: valid
    const char* normalised;  // the output when valid
    const char* detail;      // the recorded text when refused
};

// Valid rows show that doubled and trailing separators are kept, a drive prefix passes with or
// without a separator, "." and ".." components pass, and names that only resemble device names
// pass. Refused rows show that the error text quotes the path as given, forward slashes included.
// A path opening with one backslash, or with two forward slashes, is refused with a backslash
// named as the character.
const PathCase kPathCases[] = {
    {"", nullptr, "", nullptr},
    {"a/b\\c", nullptr, "a\\b\\c", nullptr},
    {"a//b/", nullptr, "a\\\\b\\", nullptr},
    {"D:/x", nullptr, "D:\\x", nullptr},
    {"d:", nullptr, "d:", nullptr},
    {"D:x", nullptr, "D:x", nullptr},
    {"/x", nullptr, "\\x", nullptr},
    {"./x", nullptr, ".\\x", nullptr},
    {"../x", nullptr, "..\\x", nullptr},
    {".\\x", nullptr, ".\\x", nullptr},
    {"..\\x", nullptr, "..\\x", nullptr},
    {"\\\\srv\\share", nullptr, "\\\\srv\\share", nullptr},
    {"\\\\?\\UNC\\srv\\share", nullptr, "\\\\?\\UNC\\srv\\share", nullptr},
    {"a/.", nullptr, "a\\.", nullptr},
    {"a/..", nullptr, "a\\..", nullptr},
    {"a./b", nullptr, "a.\\b", nullptr},
    {"dir/COM0", nullptr, "dir\\COM0", nullptr},
    {"dir/CONSOLE", nullptr, "dir\\CONSOLE", nullptr},
    {"dir/file.con", nullptr, "dir\\file.con", nullptr},
    {"dir/.con", nullptr, "dir\\.con", nullptr},
    {"dir/COM10", nullptr, "dir\\COM10", nullptr},
    {"caf\xc3\xa9/\xe6\x97\xa5.png", nullptr, "caf\xc3\xa9\\\xe6\x97\xa5.png", nullptr},
    {"/tmp/a b/c", nullptr, "\\tmp\\a b\\c", nullptr},
    {"\\x", Errors::InvalidChar, nullptr, "Invalid Char -> file \\x, char \\"},
    {"//srv/share", Errors::InvalidChar, nullptr, "Invalid Char -> file //srv/share, char \\"},
    {"D:\\\\x", Errors::InvalidChar, nullptr, "Invalid Char -> file D:\\\\x, char \\"},
    {"\\\\?\\D:\\x", Errors::InvalidChar, nullptr, "Invalid Char -> file \\\\?\\D:\\x, char :"},
    {"a/b:c", Errors::InvalidChar, nullptr, "Invalid Char -> file a/b:c, char :"},
    {"a/b?c", Errors::InvalidChar, nullptr, "Invalid Char -> file a/b?c, char ?"},
    {"a/b|c", Errors::InvalidChar, nullptr, "Invalid Char -> file a/b|c, char |"},
    {"a/b*c", Errors::InvalidChar, nullptr, "Invalid Char -> file a/b*c, char *"},
    {"a/<b", Errors::InvalidChar, nullptr, "Invalid Char -> file a/<b, char <"},
    {"a/b>", Errors::InvalidChar, nullptr, "Invalid Char -> file a/b>, char >"},
    {"a/\"b\"", Errors::InvalidChar, nullptr, "Invalid Char -> file a/\"b\", char \""},
    {"a/b\tc", Errors::InvalidChar, nullptr, "Invalid Char -> file a/b\tc, char \t"},
    {"a/b.", Errors::EndsWithDot, nullptr, "Ends With Dot -> file a/b."},
    {"a/...", Errors::EndsWithDot, nullptr, "Ends With Dot -> file a/..."},
    {"a/ b", Errors::BeginsWithSpace, nullptr, "Begins With Space -> file a/ b"},
    {"a/b /c", Errors::BeginsWithSpace, nullptr, "Begins With Space -> file a/b /c"},
    {"dir/CON", Errors::ReservedWinName, nullptr, "Reserved Win Name -> file dir/CON"},
    {"dir/con.txt", Errors::ReservedWinName, nullptr, "Reserved Win Name -> file dir/con.txt"},
    {"dir/Lpt9.log", Errors::ReservedWinName, nullptr, "Reserved Win Name -> file dir/Lpt9.log"},
    {"CLOCK$", Errors::ReservedWinName, nullptr, "Reserved Win Name -> file CLOCK$"},
    {"a/nul/b", Errors::ReservedWinName, nullptr, "Reserved Win Name -> file a/nul/b"},
};

TEST(WinPath, ValidatesAndNormalisesEveryCase)
{
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.path);
        // Seeded with a non-empty value so the test proves a refusal empties the output rather
        // than leaving it untouched.
        std::string out = "stale";
        // Starts as a non-null kind so a valid path must actively reset it to null.
        ErrorKind error = Errors::FileSystemError;
        FS::ValidateWinPath(&out, c.path, &error);
        EXPECT_EQ(error, c.kind);
        if (c.kind) {
            EXPECT_EQ(out, "");
            // An ASSERT here ends the whole test, not just this row, if no error text was
            // recorded.
            ASSERT_NE(GetThreadErrorText(), nullptr);
            EXPECT_STREQ(GetThreadErrorText(), c.detail);
        } else {
            EXPECT_EQ(out, c.normalised);
        }
    }
}

// A component is reserved only when the part before its first dot equals a device name, in any
// letter case; COM0, COM10, LPT without a digit, CONSOLE and names with a leading dot are not.
TEST(WinPath, ReservedNamesLookOnlyBeforeTheFirstDot)
{
    struct Case {
        const char* component;
        bool reserved;
    };
    const Case cases[] = {
        {"con", true},   {"CON", true},     {"con.txt", true}, {"Com1", true},   {"lpt9", true},
        {"clock$", true}, {"AUX.x.y", true}, {"nul", true},     {"prn", true},    {"COM0", false},
        {"COM10", false}, {"CONSOLE", false}, {"x.con", false},  {".con", false},  {"LPT", false},
        {"CLOCK", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        const char* begin = c.component;
        EXPECT_EQ(FS::IsReservedWinName(begin, begin + std::strlen(begin)), c.reserved);
    }
    // The end pointer bounds the component: "con" inside "confetti".
    const char* text = "confetti";
    EXPECT_TRUE(FS::IsReservedWinName(text, text + 3));
}

// The root is joined in front unless the path opens with a drive letter and colon. Backslashes in
// both root and path come out as forward slashes, so "R\" with "x" gives "R/x". An empty path
// gives the root alone, and a doubled slash at the join is kept.
TEST(WinPath, RootIsJoinedUnlessThePathNamesADrive)
{
    struct Case {
        const char* root;
        const char* path;
        const char* native;
    };
    const Case cases[] = {
        {"R\\", "x", "R/x"},
        {"R\\", "D:\\x", "D:/x"},
        {"R\\", "", "R/"},
        {"R\\", "a", "R/a"},
        {"", "a\\b", "a/b"},
        {"/data/", "\\tmp\\x", "/data//tmp/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        ErrorKind error = Errors::FileSystemError;
        FS::CWinFS::ToWidePath(&out, c.path, &error, c.root);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(out, c.native);
    }
}

// A path that names a network share or a device on Windows (two backslashes first) is no local
// path here, where "//" is the root: it names a folder this system does not have. A root in
// front makes it a local path again.
TEST(WinPath, NetworkPathsNameNoLocalFolder)
{
    for (const char* path : {"\\\\srv\\share\\x", "\\\\tmp\\x", "\\\\?\\UNC\\srv\\share", "\\\\"}) {
        SCOPED_TRACE(path);
        std::string out;
        ErrorKind error = nullptr;
        FS::CWinFS::ToWidePath(&out, path, &error, "");
        EXPECT_EQ(error, Errors::PathNotFound);
        // On refusal the output is set to this marker string, not emptied.
        EXPECT_EQ(out, "unicode-utf8-error");
        EXPECT_EQ(std::string(GetThreadErrorText()), std::string("Path Not Found -> no network path reaches ") + path);
    }
    std::string out;
    ErrorKind error = Errors::FileSystemError;
    // With a root in front, the same kind of path is simply appended, leaving three slashes in a
    // row.
    FS::CWinFS::ToWidePath(&out, "\\\\srv\\x", &error, "/data/");
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(out, "/data///srv/x");
}

// The bound is counted in UTF-16 units after joining: 1023 units convert and 1024 do not.
TEST(WinPath, TooLongForTheConversionIsAFileSystemError)
{
    std::string out;
    ErrorKind error = nullptr;
    FS::CWinFS::ToWidePath(&out, std::string(1023, 'a'), &error, "");
    EXPECT_EQ(error, nullptr);

    // The error variable is never reset between calls, so each later success must set it back to
    // null itself. The two-character root makes this path 1025 units.
    FS::CWinFS::ToWidePath(&out, std::string(1023, 'a'), &error, "R\\");
    EXPECT_EQ(error, Errors::FileSystemError);
    EXPECT_EQ(out, "unicode-utf8-error");
    // Only the leading part of the message is compared; it begins with the joined string before
    // its backslashes are turned.
    EXPECT_EQ(std::strncmp(GetThreadErrorText(), "File System Error -> MultiByteToWideChar failed for string R\\aaa", 63), 0);

    // Three-byte characters are one UTF-16 unit each; four-byte ones are two.
    std::string threeByte;
    for (int i = 0; i < 1023; ++i)
        threeByte += "\xe6\x97\xa5";
    // 1023 three-byte characters are 3069 bytes but only 1023 units, so this passes.
    FS::CWinFS::ToWidePath(&out, threeByte, &error, "");
    EXPECT_EQ(error, nullptr);
    std::string fourByte;
    for (int i = 0; i < 512; ++i)
        fourByte += "\xf0\x9f\x98\x80";
    // 512 four-byte characters are 1024 units, one past the bound.
    FS::CWinFS::ToWidePath(&out, fourByte, &error, "");
    EXPECT_EQ(error, Errors::FileSystemError);

    // The reverse conversion has the same bound: 1023 characters pass, and 1024 fail and set the
    // marker output.
    FS::CWinFS::ToUtf8(&out, std::string(1023, 'n').c_str(), &error);
    EXPECT_EQ(error, nullptr);
    FS::CWinFS::ToUtf8(&out, std::string(1024, 'n').c_str(), &error);
    EXPECT_EQ(error, Errors::FileSystemError);
    EXPECT_EQ(out, "unicode-utf8-error");
}

} // namespace

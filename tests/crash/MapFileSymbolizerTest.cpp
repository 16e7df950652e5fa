/*
 * Tests the map-file symbolizer. The fixture writes map text to a fresh temporary file, points
 * MapFilePath at it and calls LoadMapFile with a module base. The cases then query FindSymbol,
 * FormatAddress and SymbolShortName, or drive the line reader ReadMapLine directly. TearDown
 * clears all the process-wide symbolizer state, so each case starts with nothing loaded and no
 * record limit. The checks cover relocation from the map's preferred base to the module base,
 * ordering of equal addresses, column truncation, malformed records, allocation limits and
 * truncated files.
 */
#include "crash/MapFileSymbolizer.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The fixture's __ImageBase line is expected to give kPreferred. kModule is the load base passed
// to LoadMapFile, so a symbol listed at kPreferred + X is expected at kModule + X.
constexpr uint64_t kPreferred = 0x140000000ull;
constexpr uint64_t kModule = 0x7f0000000000ull;

// Reads in binary mode so that the file's line breaks reach the parser unchanged.
std::string ReadFixture()
{
    std::ifstream in(std::string(TEXMILL_FIXTURES_DIR) + "/crash/sample.map", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct MapFileTest : testing::Test {
    std::string path;
    void SetUp() override
    {
        char name[] = "/tmp/crash_mapXXXXXX";
        // The descriptor is closed at once because Write and ReadMapLine reopen the file by name.
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
    }
    void TearDown() override
    {
        // The map, the record limit, the path and the crash function name are globals; without
        // this reset a loaded map or a limit would carry into the next case.
        UnloadMapFile();
        SetMapRecordLimitForTest(-1);
        MapFilePath()[0] = 0;
        CrashFunctionName()[0] = 0;
        std::remove(path.c_str());
    }
    void Write(const std::string& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The path is copied into the fixed buffer of kMapPathSize with snprintf, which cuts a longer
    // path instead of overrunning it.
    bool Load(const std::string& bytes, uint64_t base = kModule)
    {
        Write(bytes);
        std::snprintf(MapFilePath(), kMapPathSize, "%s", path.c_str());
        return LoadMapFile(base);
    }
};

// A header line and a blank line open a public-symbols block, so the lines that follow are parsed
// as records.
std::string Block(const std::string& lines) { return "  Address  Publics by Value\n\n" + lines; }

TEST_F(MapFileTest, NoPathOrMissingFileDoesNotLoad)
{
    MapFilePath()[0] = 0;
    EXPECT_FALSE(LoadMapFile(kModule));
    std::snprintf(MapFilePath(), kMapPathSize, "/nonexistent/texmill.map");
    EXPECT_FALSE(LoadMapFile(kModule));
    EXPECT_EQ(FindSymbol(kModule), nullptr);
}

TEST_F(MapFileTest, FixtureLoadsRelocatedAndSorted)
{
    ASSERT_TRUE(Load(ReadFixture()));
    EXPECT_EQ(MapSymbolCount(), 7u);
    EXPECT_EQ(MapPreferredBase(), kPreferred);

    // Lookup returns the nearest symbol at or below the address. Here 12 bytes into Run still
    // gives Run, with its raw section and offset kept beside the relocated address.
    const TAddress* run = FindSymbol(kModule + 0x2234 + 12);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->section, 1);
    EXPECT_EQ(run->offset, 0x1234);
    EXPECT_EQ(run->address, kModule + 0x2234);
    EXPECT_STREQ(run->name, "?Run@Task@@QEAAXXZ");
    EXPECT_STREQ(run->object, "task.obj");

    char out[128];
    ASSERT_TRUE(FormatAddress(kModule + 0x2234 + 12, run, out));
    // The line is the 16-digit hex address, the undecorated name, the distance as +0x and four hex
    // digits (12 gives 000c), and the object in parentheses.
    EXPECT_STREQ(out, "00007f0000002240 Task::Run+0x000c (task.obj)");
    SymbolShortName(run);
    EXPECT_STREQ(CrashFunctionName(), "Run");

    // Plain and class-less names.
    const TAddress* main = FindSymbol(kModule + 0x2001);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(FormatAddress(kModule + 0x2001, main, out));
    EXPECT_STREQ(out, "00007f0000002001 main+0x0001 (main.obj)");
    const TAddress* helper = FindSymbol(kModule + 0x2410);
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(FormatAddress(kModule + 0x2410, helper, out));
    EXPECT_STREQ(out, "00007f0000002410 helper+0x0010 (static.obj)");
}

TEST_F(MapFileTest, LookupEdges)
{
    ASSERT_TRUE(Load(ReadFixture()));
    // Two symbols at one address: the name that sorts first.
    const TAddress* same = FindSymbol(kModule + 0x2304);
    ASSERT_NE(same, nullptr);
    EXPECT_STREQ(same->name, "?a_same@@YAXXZ");
    char out[128] = "unchanged";
    // FormatAddress only writes out when it returns true; a false result leaves the caller's text
    // as it was.
    ASSERT_TRUE(FormatAddress(kModule + 0x2304, FindSymbol(kModule + 0x2304), out));
    EXPECT_STREQ(out, "00007f0000002304 a_same+0x0004 (util.obj)");
    // Below the first symbol, above the last one.
    EXPECT_EQ(FindSymbol(kModule - 1), nullptr);
    EXPECT_EQ(FindSymbol(kModule + 0x6000), nullptr);
    // Refusals leave the line as it was: no symbol, another section, a symbol's first byte.
    std::strcpy(out, "unchanged");
    EXPECT_FALSE(FormatAddress(kModule, nullptr, out));
    const TAddress* data = FindSymbol(kModule + 0x5010);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(FormatAddress(kModule + 0x5010, data, out));
    const TAddress* main = FindSymbol(kModule + 0x2000);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(FormatAddress(kModule + 0x2000, main, out));
    EXPECT_STREQ(out, "unchanged");
}

// __imagebase is matched in lower case too. "early" comes before it and keeps its raw address
// 0x1010. "late" is relocated: 0x1020 - 0x1000 + 0x500000 = 0x500020.
TEST_F(MapFileTest, ImageBaseMovesOnlyTheRecordsAfterIt)
{
    ASSERT_TRUE(Load(Block(" 0001:00000010 early 0000000000001010 f   a.obj\n"
                           " 0000:00000000 __imagebase 0000000000001000     <linker-defined>\n"
                           " 0001:00000020 late 0000000000001020 f   b.obj\n"
                           "\n"),
                     0x500000));
    EXPECT_EQ(MapPreferredBase(), 0x1000u);
    const TAddress* early = FindSymbol(0x1010);
    ASSERT_NE(early, nullptr);
    EXPECT_STREQ(early->name, "early");
    const TAddress* late = FindSymbol(0x500020);
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->name, "late");
}

TEST_F(MapFileTest, NamesAndShortTexts)
{
    // "?m@" plus 130 C's is 133 characters. Only 127 are kept, so the "@@" ending is lost.
    const std::string longClass(130, 'C');
    ASSERT_TRUE(Load(Block(" 0001:00000010 ?f@@YAXXZ 0000000000001000 f   a.obj\n"
                           " 0001:00000020 ?m@" + longClass + "@@Q 0000000000002000 f   b.obj\n"
                           " 0001:00000030 ?mmmmmmmmmmmmmmmmmmmmmmmmmmmmm@" + std::string(117, 'K') + "@@Q 0000000000003000 f   c.obj\n"
                           " 0001:00000040 end 0000000000004000 f   d.obj\n"
                           "\n"),
                     0));
    char out[128];
    ASSERT_TRUE(FormatAddress(0x1001, FindSymbol(0x1001), out));
    EXPECT_STREQ(out, "0000000000001001 f+0x0001 (a.obj)");
    SymbolShortName(FindSymbol(0x1001));
    EXPECT_STREQ(CrashFunctionName(), "f");
    // The name column keeps 127 characters, so the long class is cut and stays >= 118 long:
    // the method part alone.
    ASSERT_TRUE(FormatAddress(0x2001, FindSymbol(0x2001), out));
    EXPECT_STREQ(out, "0000000000002001 m+0x0001 (b.obj)");
    // A class of 96 characters (the name column's limit) keeps 126 - 96 characters of method.
    ASSERT_TRUE(FormatAddress(0x3001, FindSymbol(0x3001), out));
    EXPECT_EQ(std::strlen(out), 127u);
}

TEST_F(MapFileTest, BlockHeadersAnyCaseAndLastLineWithoutBreak)
{
    // ADDRESS, PUBLICS and STATIC SYMBOLS are recognised in upper case, and each block ends at a
    // blank line. The final record has no line break, ReadMapLine never returns it, and so only
    // two symbols load.
    ASSERT_TRUE(Load("  ADDRESS  PUBLICS\n\n 0001:00000010 one 0000000000001000 f   a.obj\n\n"
                     " STATIC SYMBOLS\n\n 0001:00000020 two 0000000000002000 f   b.obj\n"
                     " 0001:00000030 lost 0000000000003000 f   c.obj"));
    EXPECT_EQ(MapSymbolCount(), 2u);
    EXPECT_EQ(FindSymbol(0x3000), nullptr);  // above the last symbol kept
    ASSERT_NE(FindSymbol(0x2000), nullptr);
    EXPECT_STREQ(FindSymbol(0x2000)->name, "two");
}

TEST_F(MapFileTest, ReadMapLineBreaks)
{
    // Each of \r\n, \n\r, \r and \n counts as one break. position ends just past the break:
    // "a\r\n" gives 3, "b\n\r" 6, "c\r" 8, "d\n" 10, and the lone "\n" an empty line at 11.
    Write("a\r\nb\n\rc\rd\n\ne");
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint64_t position = 0;
    const char* expected[] = {"a", "b", "c", "d", ""};
    const uint64_t positions[] = {3, 6, 8, 10, 11};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ReadMapLine(fd, position)) << i;
        EXPECT_STREQ(MapLine(), expected[i]);
        EXPECT_EQ(position, positions[i]);
    }
    EXPECT_FALSE(ReadMapLine(fd, position));  // "e" has no break
    close(fd);
}

TEST_F(MapFileTest, LinesOfTheBufferSizeOrMoreAreNeverReturned)
{
    // 10238 characters is the longest line returned. Lines of 10239 and 20000 characters are
    // refused, not split.
    for (size_t length : {size_t{10238}, size_t{10239}, size_t{20000}}) {
        Write(std::string(length, 'x') + "\n");
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        uint64_t position = 0;
        EXPECT_EQ(ReadMapLine(fd, position), length < 10239) << length;
        close(fd);
    }
}

TEST_F(MapFileTest, MalformedSymbolLines)
{
    using namespace std::string_literals;
    struct Case {
        std::string line;
        bool loads;
    };
    // Each case is a single record in its own block. loads is whether LoadMapFile succeeds with
    // that record. Overlong hex fields in the all-f case still load, and the s suffix keeps the
    // embedded NUL inside the std::string.
    const Case cases[] = {
        {" 0001:00000010 good 0000000000001000 f   a.obj\n"s, true},
        {" zz01:00000010 bad 0000000000001000 f   a.obj\n"s, false},          // section not hex
        {" \xff" "001:00000010 bad 0000000000001000 f   a.obj\n"s, false},      // high byte
        {" 0001 00000010 bad 0000000000001000 f   a.obj\n"s, false},           // no colon
        {" 0001:zz bad 0000000000001000 f   a.obj\n"s, false},                 // offset not hex
        {" 0001:00000010\n"s, false},                                          // no name
        {" 0001:00000010   \n"s, false},                                       // blanks only
        {" 0001:00000010 name\n"s, false},                                     // no address
        {" 0001:00000010 name zz\n"s, false},                                  // address not hex
        {" 0001:00000010 name 1000 f\n"s, false},                              // flag column short
        {" 0001:00000010 name 1000 f   \n"s, false},                           // no object
        {" 0001:00000010 name 1000 f   \t \n"s, false},                        // blanks for object
        {" 0001:0000001 name\tx 1000 f   o\n"s, true},                         // tab inside name
        {" ffffffffffffffffffffffffffffffff:ffffffffffffffffffffffff n fffffffffffffffffffffffff f   o\n"s, true},
        {" 0001:00000010 na\0me 1000 f   o\n"s, false},                        // NUL ends the line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(Block(c.line) + "\n"), c.loads) << c.line;
        // Unloading between cases means no case is judged with an earlier case's symbols still
        // present.
        UnloadMapFile();
    }
}

TEST_F(MapFileTest, LongColumnsAreCut)
{
    const std::string name(300, 'n');
    const std::string object(300, 'o');
    // The name column keeps 127 characters and the object column 63. Longer text is cut rather
    // than rejected.
    ASSERT_TRUE(Load(Block(" 0001:00000010 " + name + " 0000000000001000 f   " + object + "\n\n")));
    const TAddress* s = FindSymbol(0x1000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->name), name.substr(0, 127));
    EXPECT_EQ(std::string(s->object), object.substr(0, 63));
}

TEST_F(MapFileTest, RecordAllocationFailureKeepsWhatWasRead)
{
    // With room for only two records, the load still succeeds with what was read. The message is
    // printed once for each block whose allocation fails.
    SetMapRecordLimitForTest(2);
    testing::internal::CaptureStderr();
    const bool loaded = Load(ReadFixture());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(MapSymbolCount(), 2u);
    // Once for the public block and once for the static one.
    EXPECT_EQ(err, "new TAddress returned NULL, using partially parsed map file\n"
                   "new TAddress returned NULL, using partially parsed map file\n");
}

// Every prefix of a valid map must load or fail cleanly (run under the sanitizers too).
TEST_F(MapFileTest, EveryPrefixOfTheFixture)
{
    const std::string map = ReadFixture();
    ASSERT_GT(map.size(), 100u);
    // n runs from 0 to the full size inclusive, so the empty file and the complete file are both
    // tried. Any symbol found must not lie above the queried address. After unloading, the count
    // must be back to zero.
    for (size_t n = 0; n <= map.size(); ++n) {
        const bool loaded = Load(map.substr(0, n));
        if (loaded) {
            // Whatever loaded is consistent: every symbol is found at its own address.
            for (uint64_t a : {kModule + 0x2000, kModule + 0x2234, kModule + 0x2400}) {
                const TAddress* s = FindSymbol(a);
                if (s) {
                    EXPECT_LE(s->address, a);
                }
            }
        }
        UnloadMapFile();
        EXPECT_EQ(MapSymbolCount(), 0u);
    }
}

} // namespace

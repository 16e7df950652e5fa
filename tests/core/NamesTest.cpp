/*
 * Tests the process-wide name table, which maps text to a 32-bit handle whose low 16 bits are a
 * page number and whose high 16 bits are an offset into that page, with 0 standing for null, empty
 * or refused text. The table is never reset, so most tests intern text made new by Unique. The
 * exact-layout and page-limit checks instead run in a fresh process through RunInFreshProcess. The
 * hash, the out-parameter overload and concurrent interning are checked as well.
 */
#include "core/Names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Unique(const char* prefix)
{
    // Only test bodies on the main thread call this, so a plain counter is enough to make each
    // result, such as "first#3", new to this process.
    static int s_counter = 0;
    return std::string(prefix) + "#" + std::to_string(++s_counter);
}

TEST(NamesTest, SameTextSameHandle)
{
    std::string text = Unique("Compressor");
    NameHandle a = InternName(text.c_str());
    // The copy lives at another address, so equal handles show that the lookup compares content,
    // not pointers.
    NameHandle b = InternName(std::string(text).c_str());
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, b);
    std::string upper = text;
    upper[0] = 'c';
    EXPECT_NE(InternName(upper.c_str()), a);  // letter case matters
}

TEST(NamesTest, OutParameterIsWrittenAndReturned)
{
    NameHandle out = 0xFFFFFFFF;
    EXPECT_EQ(InternName(&out, nullptr), &out);
    EXPECT_EQ(out, 0u);
    out = 0xFFFFFFFF;
    EXPECT_EQ(InternName(&out, ""), &out);
    EXPECT_EQ(out, 0u);
    std::string text = Unique("out");
    EXPECT_EQ(*InternName(&out, text.c_str()), InternName(text.c_str()));
}

TEST(NamesTest, ConsecutiveTextsAreStoredBackToBack)
{
    std::string first = Unique("first");
    std::string second = Unique("second");
    NameHandle a = InternName(first.c_str());
    NameHandle b = InternName(second.c_str());
    // When both land on one page, b starts right after a and its terminator: a 7-byte first at
    // offset 100 puts b at offset 108.
    if ((a & 0xFFFF) == (b & 0xFFFF))
        EXPECT_EQ(b >> 16, (a >> 16) + first.size() + 1);
    else
        EXPECT_EQ(b >> 16, 0u);  // a new page starts at offset 0
}

TEST(NamesTest, TooLongTextGivesZero)
{
    // With its terminator this text would fill a fresh 65536-byte page exactly, yet it is refused;
    // 65534 bytes is the longest length CheckFreshLayout sees accepted.
    std::string tooLong(65535, 'z');
    EXPECT_EQ(InternName(tooLong.c_str()), 0u);
}

TEST(NamesTest, HashTakesBytesAsSigned)
{
    EXPECT_EQ(NameHash(""), 5381u);
    EXPECT_EQ(NameHash("a"), (5381u * 33u) ^ 0x61u);
    // 0xE9 read as a signed char is -23, which widens to 0xFFFFFFE9 before the exclusive or.
    EXPECT_EQ(NameHash("\xE9"), (5381u * 33u) ^ 0xFFFFFFE9u);
    EXPECT_EQ(NameHash("ab"), (((5381u * 33u) ^ 0x61u) * 33u) ^ 0x62u);
}

TEST(NamesTest, ConcurrentInterningAgrees)
{
    constexpr int kThreads = 8;
    constexpr int kTexts = 300;
    std::string base = Unique("shared");
    std::vector<std::vector<NameHandle>> results(kThreads, std::vector<NameHandle>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i) {
                // Odd threads walk the indices backwards, so threads race on the same texts from
                // both ends.
                int index = (t % 2) ? kTexts - 1 - i : i;
                results[t][index] = InternName((base + "/" + std::to_string(index)).c_str());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(results[t], results[0]);
    std::vector<NameHandle> sorted = results[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), 0u), 0);
}

// The exact layout of a fresh table, checked in a fresh process (the name table lives for the
// whole process). Returns a description of the first mismatch, or empty.
std::string CheckFreshLayout()
{
    // Returns an empty string on a match, so the messages of all mismatches simply concatenate
    // into err.
    auto expect = [](const char* what, NameHandle got, NameHandle want) {
        if (got == want)
            return std::string();
        char line[128];
        std::snprintf(line, sizeof(line), "%s: got 0x%08X, want 0x%08X", what, got, want);
        return std::string(line);
    };
    std::string err;
    err += expect("null", InternName(nullptr), 0);
    // The first text lands at offset 1 of page 0, not offset 0, which keeps its handle from being
    // 0.
    err += expect("first", InternName("Compressor"), 0x00010000);
    err += expect("second", InternName("ab"), (2u + 10u) << 16);  // offset 2 + L
    err += expect("again", InternName("Compressor"), 0x00010000);
    // 15 bytes used: 65534 + 1 do not fit, so the text starts page 1 alone.
    err += expect("65534 bytes", InternName(std::string(65534, 'p').c_str()), 0x00000001);
    // page 1 has one byte left: "x" starts page 2, leaving it empty.
    err += expect("after full page", InternName("x"), 0x00000002);
    // exactly the rest of page 2.
    err += expect("exact fit", InternName(std::string(65533, 'q').c_str()), 0x00020002);
    // Refused even here, where a fresh page could hold it with its terminator.
    err += expect("65535 bytes", InternName(std::string(65535, 'r').c_str()), 0);
    // Page 2 is full to its last byte, so "y" opens page 3 at offset 0.
    err += expect("next page", InternName("y"), 0x00000003);
    return err;
}

// Fills all 512 pages; the text that needs a 513th gets 0 and the table stays usable.
std::string CheckPageLimit()
{
    std::string err;
    // Needs a fresh process: "s" takes page 0 offset 1, which leaves pages 1 to 511 for the fill
    // loop.
    if (InternName("s") != 0x00010000)
        return "seed not first";
    std::string text(65534, 'a');
    // Each 65534-byte text plus its terminator fills all but one byte of a page, so page p holds
    // exactly one; the first two letters, from page % 26 and page / 26, keep the 511 texts
    // distinct.
    for (int page = 1; page < 512; ++page) {
        text[0] = static_cast<char>('A' + page % 26);
        text[1] = static_cast<char>('A' + page / 26);
        if (InternName(text.c_str()) != static_cast<NameHandle>(page))
            return "page " + std::to_string(page) + " not where expected";
    }
    // Page 0 still has room, yet this is refused: new text only goes onto the newest page, and
    // page 511 has one byte left.
    if (InternName("does not fit") != 0)
        err += "text past the page limit was interned; ";
    if (InternName(std::string(65534, 'b').c_str()) != 0)
        err += "page past the limit was made; ";
    // 'B','A' is the pair written for page 1, so this looks up the first fill text, which must
    // still resolve after the refusals.
    text[0] = 'B';
    text[1] = 'A';
    if (InternName(text.c_str()) != 1)
        err += "existing text lost; ";
    return err;
}

// The threadsafe style runs the check in a newly started copy of the test binary, so the name
// table starts empty whatever earlier tests interned; the child prints mismatches to stderr and
// exits 1, which fails the expected exit code 0.
void RunInFreshProcess(std::string (*check)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string err = check();
            std::fprintf(stderr, "%s", err.c_str());
            std::_Exit(err.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NamesTest, FreshTableLayout)
{
    RunInFreshProcess(&CheckFreshLayout);
}

TEST(NamesTest, PageLimitFailsCleanly)
{
    RunInFreshProcess(&CheckPageLimit);
}

} // namespace

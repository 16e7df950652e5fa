/*
 * Checks the UTF-8 and UTF-16 conversions. Both return nullptr on success and
 * Errors::Utf8BufferOverflow when the output end is reached, keeping what was already written.
 * Utf8ToUtf16 also takes a limit on the code points read, where all bits set means no limit.
 */
#include "core/Utf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Utf8ToUtf16, WholeTextIncludesTheTerminator)
{
    uint16_t out[5];
    std::memset(out, 0xFF, sizeof out);
    // Four letters and the terminator fill exactly five units.
    EXPECT_EQ(Utf8ToUtf16("Main", out, out + 5, ~uint64_t{0}), nullptr);
    const uint16_t expected[5] = {'M', 'a', 'i', 'n', 0};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST(Utf8ToUtf16, TooSmallOutputReportsOverflow)
{
    uint16_t out[4];
    EXPECT_EQ(Utf8ToUtf16("Main", out, out + 4, ~uint64_t{0}), Errors::Utf8BufferOverflow);
    // Four units take the letters but leave none for the terminator.
    EXPECT_EQ(out[3], 'n');  // what fitted stays
    EXPECT_STREQ(Errors::Utf8BufferOverflow, "UTF8 buffer overflow");
}

TEST(Utf8ToUtf16, DecodesMultiByteSequences)
{
    struct Case { const char* text; std::vector<uint16_t> units; };
    const Case cases[] = {
        {"", {0}},
        {"\xC3\xA9", {0xE9, 0}},                  // U+00E9
        {"a\xE2\x82\xAC" "b", {'a', 0x20AC, 'b', 0}},  // U+20AC
        {"\xEF\xBF\xBF", {0xFFFF, 0}},
        {"\xF0\x9F\x98\x80", {0xF600, 0}},        // U+1F600 keeps its low 16 bits
    };
    for (const Case& c : cases) {
        // Two spare units filled with 0xAAAA are cut off before comparing, so only the expected
        // units and the terminator are checked.
        std::vector<uint16_t> out(c.units.size() + 2, 0xAAAA);
        EXPECT_EQ(Utf8ToUtf16(c.text, out.data(), out.data() + out.size(), ~uint64_t{0}), nullptr) << c.text;
        out.resize(c.units.size());
        EXPECT_EQ(out, c.units) << c.text;
    }
}

TEST(Utf8ToUtf16, CountLimitsTheCodePoints)
{
    uint16_t out[4] = {7, 7, 7, 7};
    // The two code points are é and x, and reaching the count ends the conversion without a
    // terminator.
    EXPECT_EQ(Utf8ToUtf16("\xC3\xA9xyz", out, out + 4, 2), nullptr);
    EXPECT_EQ(out[0], 0xE9);
    EXPECT_EQ(out[1], 'x');
    EXPECT_EQ(out[2], 7);  // nothing else, no terminator
    // A count of zero with an empty output range converts nothing and still succeeds.
    EXPECT_EQ(Utf8ToUtf16("abc", out, out, 0), nullptr);
}

TEST(Utf8ToUtf16, MalformedInputNeverReadsPastTheTerminator)
{
    // Lead bytes promising more bytes than the text holds: the conversion stops at the
    // terminator. The texts sit at the end of exactly-sized buffers so ASan sees any over-read.
    const char* cases[] = {"\xE2", "\xE2\x82", "\xF0" "ab", "\xFF", "x\xC3"};
    for (const char* text : cases) {
        std::vector<char> exact(text, text + std::strlen(text) + 1);
        uint16_t out[16];
        EXPECT_EQ(Utf8ToUtf16(exact.data(), out, out + 16, ~uint64_t{0}), nullptr);
    }
}

TEST(Utf8ToUtf16, CountBeyondTheTextStopsAtItsTerminator)
{
    const char text[] = "a\xC3\xA9";  // exactly sized: ASan sees any read past the terminator
    uint16_t out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    // Six code points are allowed but the text has only two, so the terminator is written and the
    // conversion stops there.
    EXPECT_EQ(Utf8ToUtf16(text, out, out + 8, 6), nullptr);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0xE9);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 7);  // nothing after the terminator
}

TEST(Utf16ToUtf8, TwoLettersNeedRoomForTheTerminator)
{
    const uint16_t text[] = {'o', 'k', 0};
    char small[2] = {'-', '-'};
    // The first argument counts UTF-16 units without the terminator, which still needs its own
    // byte.
    EXPECT_EQ(Utf16ToUtf8(2, text, small, small + 2), Errors::Utf8BufferOverflow);
    EXPECT_EQ(small[0], 'o');
    EXPECT_EQ(small[1], 'k');
    char fits[3] = {'-', '-', '-'};
    EXPECT_EQ(Utf16ToUtf8(2, text, fits, fits + 3), nullptr);
    EXPECT_STREQ(fits, "ok");
}

TEST(Utf16ToUtf8, EncodesOneTwoAndThreeByteUnits)
{
    struct Case { std::vector<uint16_t> units; const char* bytes; };
    // 0x7FF is the largest value that fits two bytes, as 110 11111 and 10 111111, and 0x800 is the
    // smallest that needs three.
    const Case cases[] = {
        {{0x41, 0}, "A"},
        {{0xE9, 0}, "\xC3\xA9"},
        {{0x7FF, 0}, "\xDF\xBF"},
        {{0x800, 0}, "\xE0\xA0\x80"},
        {{0x20AC, 0}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00, 0}, "\xED\xA0\xBD\xED\xB8\x80"},  // each surrogate half on its own
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, 'z', sizeof out);
        // The count leaves out the terminator that ends each units vector.
        EXPECT_EQ(Utf16ToUtf8(c.units.size() - 1, c.units.data(), out, out + sizeof out), nullptr);
        EXPECT_STREQ(out, c.bytes);
    }
}

TEST(Utf16ToUtf8, AUnitThatDoesNotFitIsNotStarted)
{
    const uint16_t text[] = {'a', 0x20AC, 0};
    char out[3] = {'-', '-', '-'};
    // After a, two bytes remain but the euro sign needs three, so none of its bytes is written.
    EXPECT_EQ(Utf16ToUtf8(2, text, out, out + 3), Errors::Utf8BufferOverflow);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], '-');
    EXPECT_EQ(out[2], '-');
}

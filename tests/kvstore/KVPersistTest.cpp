// The JSON reader and writer behind every stored record: loading, reading members of every
// kind (present, missing, null, of the wrong kind), arrays, and the writer's exact layout.
#include "kvstore/KVPersistJSONReader.h"
#include "kvstore/KVPersistJSONWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using VEK::IKVPersist;
using VEK::KVPersist_JSONReader;
using VEK::KVPersist_JSONWriter;

// The defaulted operator== (C++20) lets whole records be compared after a round trip.
struct Item {
    std::string name;
    int32_t delta = 0;
    bool operator==(const Item&) const = default;
};

struct Sample {
    uint32_t count = 0;
    std::string label;
    std::vector<Item> items;
    bool operator==(const Sample&) const = default;
};

// The same function both writes and reads; which one it does depends only on the IKVPersist it is
// given.
void PersistSample(Sample& s, IKVPersist& p)
{
    p.BeginObject();
    p.Key("count");
    p.Uint(s.count);
    p.Key("label");
    p.String(s.label);
    p.Key("items");
    // The count BeginArray returns sizes the vector before the loop. When reading, this takes the
    // stored element count, so the loop fills each element. When writing, the output in later
    // tests keeps every item, so the given count is passed back.
    s.items.resize(p.BeginArray(static_cast<uint32_t>(s.items.size())));
    for (Item& item : s.items) {
        p.BeginObject();
        p.Key("name");
        p.String(item.name);
        p.Key("delta");
        p.Int(item.delta);
        p.EndObject();
    }
    p.EndArray();
    p.EndObject();
}

std::string Write(Sample& s)
{
    KVPersist_JSONWriter writer;
    PersistSample(s, writer);
    return writer.GetText();
}

// Load accepts exactly one JSON value with optional surrounding whitespace. Trailing text, a
// second value, single quotes, a missing member value or a cut-off literal all fail, and a
// top-level array is accepted.
TEST(KVPersistReader, LoadAcceptsExactlyOneDocument)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"", false}, {"   ", false}, {"{} a", false}, {" {} ", true}, {"\t\r\n{}\n", true},
        {"{}{}", false}, {"[1,2]", true}, {"{\"a\":}", false}, {"{'a':1}", false}, {"nul", false},
    };
    for (const Case& c : cases) {
        KVPersist_JSONReader reader;
        EXPECT_EQ(reader.Load(c.text), c.ok) << '"' << c.text << '"';
    }
}

TEST(KVPersistWriter, LayoutOfEmptyAndOneMemberObjects)
{
    {
        KVPersist_JSONWriter w;
        w.BeginObject();
        w.EndObject();
        EXPECT_EQ(w.GetText(), "{}");
    }
    {
        KVPersist_JSONWriter w;
        int32_t x = -5;
        w.BeginObject();
        w.Key("x");
        w.Int(x);
        w.EndObject();
        EXPECT_EQ(w.GetText(), "{\n    \"x\": -5\n}");
    }
}

TEST(KVPersistWriter, NestedLayoutNumbersAndEscapes)
{
    Sample s{4294967295u, "a\"b\\c\n\x01\xC3\xA9", {{"one", INT_MIN}, {"", 2147483647}}};
    EXPECT_EQ(Write(s), "{\n"
                        "    \"count\": 4294967295,\n"
                        "    \"label\": \"a\\\"b\\\\c\\n\\u0001\xC3\xA9\",\n"
                        "    \"items\": [\n"
                        "        {\n"
                        "            \"name\": \"one\",\n"
                        "            \"delta\": -2147483648\n"
                        "        },\n"
                        "        {\n"
                        "            \"name\": \"\",\n"
                        "            \"delta\": 2147483647\n"
                        "        }\n"
                        "    ]\n"
                        "}");
    Sample empty;
    // An empty vector is written as "[]" on one line.
    EXPECT_EQ(Write(empty), "{\n    \"count\": 0,\n    \"label\": \"\",\n    \"items\": []\n}");
}

TEST(KVPersistWriter, StringEndsAtFirstNul)
{
    KVPersist_JSONWriter w;
    std::string text("ab\0cd", 5);
    w.String(text);
    // Output stops at the embedded NUL, so only "ab" is written.
    EXPECT_EQ(w.GetText(), "\"ab\"");
}

TEST(KVPersist, RoundTripGivesTheSameRecord)
{
    Sample s{17, "label", {{"x", -1}, {"y", 0}, {"z", 99}}};
    const std::string text = Write(s);
    KVPersist_JSONReader reader;
    ASSERT_TRUE(reader.Load(text));
    Sample back;
    PersistSample(back, reader);
    EXPECT_EQ(back, s);
}

TEST(KVPersistReader, KeysAreCaseSensitiveAndTheFirstOfTwinsWins)
{
    KVPersist_JSONReader reader;
    // "Label" and "label" are distinct keys, and "label" appears twice.
    ASSERT_TRUE(reader.Load(R"({"Label": "upper", "label": "first", "label": "second"})"));
    std::string a = "old", b;
    reader.BeginObject();
    reader.Key("LABEL");
    reader.String(a);
    reader.Key("label");
    reader.String(b);
    reader.EndObject();
    // "LABEL" matches no member, so String leaves the target as it was. The duplicate "label"
    // yields its first value.
    EXPECT_EQ(a, "old");
    EXPECT_EQ(b, "first");
}

TEST(KVPersistReader, MissingMembersKeepStringsAndGiveZeroAndNoElements)
{
    KVPersist_JSONReader reader;
    ASSERT_TRUE(reader.Load("{}"));
    // Every field starts non-default, so each check shows what a missing member does: the string
    // is kept, Uint gives 0, and BeginArray gives 0, which empties the items.
    Sample s{5, "kept", {{"gone", 1}}};
    PersistSample(s, reader);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.label, "kept");
    EXPECT_TRUE(s.items.empty());
}

TEST(KVPersistReader, ArrayCountAndOrder)
{
    KVPersist_JSONReader reader;
    ASSERT_TRUE(reader.Load(R"({"a": [10, 20, 30]})"));
    reader.BeginObject();
    reader.Key("a");
    // When reading, the count passed in is ignored and the stored count, 3, is returned. Each Uint
    // call then takes the next element in order.
    ASSERT_EQ(reader.BeginArray(0), 3u);
    uint32_t values[3] = {};
    for (uint32_t& v : values)
        reader.Uint(v);
    reader.EndArray();
    reader.EndObject();
    EXPECT_EQ(values[0], 10u);
    EXPECT_EQ(values[1], 20u);
    EXPECT_EQ(values[2], 30u);
}

TEST(KVPersistReader, KeyOnANumberOrStringFindsNothing)
{
    // Key on anything other than an object selects nothing, so the String read after it changes
    // nothing.
    for (const char* text : {"5", "\"text\"", "[1]", "null", "true"}) {
        KVPersist_JSONReader reader;
        ASSERT_TRUE(reader.Load(text));
        std::string target = "unchanged";
        reader.BeginObject();
        reader.Key("x");
        reader.String(target);
        reader.EndObject();
        EXPECT_EQ(target, "unchanged") << text;
    }
}

// Numbers of every size and values of every other kind, as Uint and Int read them.
TEST(KVPersistReader, NumbersAndWrongKinds)
{
    // Integers keep their low 32 bits, and Int reads the same bits as signed: 2147483648 is
    // 0x80000000, which is INT_MIN. Non-integer values, such as floats, strings, null, booleans,
    // objects and arrays, make Uint write 0 but leave Int's target at 77.
    struct Case {
        const char* value;
        uint32_t asUint;
        int32_t asInt;  // the target starts at 77
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"4294967295", 4294967295u, -1},
        {"4294967296", 0, 0},            // low 32 bits
        {"18446744073709551615", 4294967295u, -1},
        {"-1", 4294967295u, -1},
        {"-2147483648", 2147483648u, INT_MIN},
        {"2147483648", 2147483648u, INT_MIN},
        {"-9223372036854775808", 0, 0},
        {"99999999999999999999999", 0, 77},  // beyond 64 bits: a floating-point value
        {"1.5", 0, 77},
        {"1e3", 0, 77},
        {"\"12\"", 0, 77},
        {"null", 0, 77},
        {"true", 0, 77},
        {"{}", 0, 77},
        {"[7]", 0, 77},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("{\"n\": ") + c.value + "}";
        KVPersist_JSONReader reader;
        ASSERT_TRUE(reader.Load(text)) << text;
        // Starting u at 55 shows that the zeros in the table are written, not left over.
        uint32_t u = 55;
        int32_t i = 77;
        reader.BeginObject();
        reader.Key("n");
        reader.Uint(u);
        // The member is selected again before the second read.
        reader.Key("n");
        reader.Int(i);
        reader.EndObject();
        EXPECT_EQ(u, c.asUint) << text;
        EXPECT_EQ(i, c.asInt) << text;
    }
}

TEST(KVPersistReader, NumbersTooLargeForADoubleDoNotParse)
{
    KVPersist_JSONReader reader;
    // 1e400 is beyond the range of a double, so the whole Load fails.
    EXPECT_FALSE(reader.Load("{\"n\": 1e400}"));
}

TEST(KVPersistReader, StringStopsAtAnEscapedNul)
{
    KVPersist_JSONReader reader;
    ASSERT_TRUE(reader.Load(R"({"s": "ab\u0000cd"})"));
    std::string s;
    reader.BeginObject();
    reader.Key("s");
    reader.String(s);
    reader.EndObject();
    EXPECT_EQ(s, "ab");
}

// A persist function that pops more than it pushed reads nulls instead of leaving the stack.
TEST(KVPersistReader, UnbalancedCallsReadNulls)
{
    KVPersist_JSONReader reader;
    ASSERT_TRUE(reader.Load("{}"));
    // Both EndObject calls pop past the document root.
    reader.EndObject();
    reader.EndObject();
    std::string s = "same";
    uint32_t u = 9;
    reader.String(s);
    reader.Uint(u);
    reader.Key("x");
    EXPECT_EQ(reader.BeginArray(4), 0u);
    reader.EndArray();
    EXPECT_EQ(s, "same");
    // Once past the root, String keeps its target, Uint writes 0 and BeginArray returns 0.
    EXPECT_EQ(u, 0u);
}

// Nesting far deeper than any call stack could recurse: the parse is iterative.
TEST(KVPersistReader, DeepNestingNeitherOverflowsNorParsesWhenOpen)
{
    // A million levels of '[' with none closed must fail to load rather than exhaust the call
    // stack.
    const size_t depth = 1000000;
    KVPersist_JSONReader open;
    EXPECT_FALSE(open.Load(std::string(depth, '[')));
    KVPersist_JSONReader closed;
    // The closed form wraps all those arrays in the items member of an object.
    std::string text = "{\"items\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    ASSERT_TRUE(closed.Load(text));
    Sample s;
    PersistSample(s, closed);
    ASSERT_EQ(s.items.size(), 1u);
    // The outermost array holds one element, itself an array. Read as an Item, it has no members,
    // so the element keeps its default values.
    EXPECT_EQ(s.items[0], Item{});
}

} // namespace

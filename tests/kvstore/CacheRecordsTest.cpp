// The text form of hashes and the node record: exact written text, reading back, and records
// that arrive damaged or hostile (they may come from a remote store).
#include "kvstore/BuildNode.h"
#include "kvstore/CacheRecords.h"
#include "kvstore/HashText.h"
#include "kvstore/KVPersistJSONReader.h"
#include "kvstore/KVPersistJSONWriter.h"
#include "tests/kvstore/KVTestSupport.h"

#include <gtest/gtest.h>

namespace {

const char kCounting[] = "000102030405060708090A0B0C0D0E0F";
// XXH3-128 of "hello texmill\n" (xxhsum -H2, bytes reversed into memory order).
const char kContentHash[] = "F11B0ABC6B593784ECB4CED39291B202";

Hash128 Counting()
{
    Hash128 h{};
    for (int i = 0; i < 16; ++i)
        h.bytes[i] = static_cast<uint8_t>(i);
    return h;
}

bool SameRecord(const NodeRecord& a, const NodeRecord& b)
{
    if (a.hash_list.size() != b.hash_list.size())
        return false;
    for (size_t i = 0; i < a.hash_list.size(); ++i)
        if (a.hash_list[i].dbg_file_name != b.hash_list[i].dbg_file_name ||
            !SameHash(a.hash_list[i].hash, b.hash_list[i].hash))
            return false;
    return SameHash(a.destination_hash, b.destination_hash) && a.dbg_comment == b.dbg_comment &&
           a.type == b.type && a.dbg_version == b.dbg_version;
}

std::string WriteRecord(NodeRecord& record)
{
    VEK::KVPersist_JSONWriter writer;
    EXPECT_TRUE(PersistNodeRecord(record, writer));
    return writer.GetText();
}

// Loads text and reads it into a fresh record; false when it does not parse.
bool ReadRecord(const std::string& text, NodeRecord& record)
{
    VEK::KVPersist_JSONReader reader;
    if (!reader.Load(text))
        return false;
    return PersistNodeRecord(record, reader);
}

TEST(HashText, HexOfCountingBytes)
{
    EXPECT_EQ(HashToHex(Counting()), kCounting);
    EXPECT_EQ(HashToHex(Hash128{}), std::string(32, '0'));
}

TEST(HashText, ParsingCases)
{
    struct Case {
        std::string text;
        const char* expected;  // as text; the zero hash for refused texts
    };
    const std::string zero(32, '0');
    const Case cases[] = {
        {kCounting, kCounting},
        {"000102030405060708090a0b0c0d0e0f", kCounting},
        {"000102030405060708090A0B0C0D0E0", zero.c_str()},          // 31 characters
        {"000102030405060708090A0B0C0D0E0F1", kCounting},           // 33: the first 32 count
        {"000102030405060708090A0B0C0D0E0FZZZZ", kCounting},
        {"000102030405060708090A0B0C0D0EG0", zero.c_str()},         // a 'G' among the 32
        {"0001020304050607 8090A0B0C0D0E0F", zero.c_str()},
        {"", zero.c_str()},
        {"-00102030405060708090A0B0C0D0E0F", zero.c_str()},
        {std::string("0001020304050607\0" "8090A0B0C0D0E0F", 32), zero.c_str()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashToHex(HexToHash(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(PersistHash, MissingMemberKeepsTheHashAndBadTextGivesZero)
{
    VEK::KVPersist_JSONReader reader;
    ASSERT_TRUE(reader.Load(R"({"bad": "xyz", "num": 5})"));
    Hash128 kept = Counting(), bad = Counting(), num = Counting();
    reader.BeginObject();
    reader.Key("missing");
    PersistHash(reader, kept);
    reader.Key("bad");
    PersistHash(reader, bad);
    reader.Key("num");
    PersistHash(reader, num);
    reader.EndObject();
    EXPECT_EQ(HashToHex(kept), kCounting);
    EXPECT_TRUE(IsZeroHash(bad));
    EXPECT_EQ(HashToHex(num), kCounting);  // a number is not a string: nothing read
}

class NodeRecordFromNode : public kvtest::NativeMountTest {};

TEST_F(NodeRecordFromNode, ExactTextOfAConverterRecord)
{
    kvtest::WriteFile(temp / "out.png", "hello texmill\n");
    BuildNode node;
    node.outputs.emplace_back((temp / "out.png").c_str());
    node.settings = "1|1|0|0|0|1|3|1";
    node.type = "texture";
    node.version = 7;
    NodeRecord record("", node);
    EXPECT_EQ(HashToHex(node.destinationHash), kContentHash);
    EXPECT_EQ(WriteRecord(record), std::string("{\n"
                                               "    \"type\": \"texture\",\n"
                                               "    \"dbg_comment\": \"1|1|0|0|0|1|3|1\",\n"
                                               "    \"dbg_version\": 7,\n"
                                               "    \"destination_hash\": \"") +
                                       kContentHash +
                                       "\",\n"
                                       "    \"hash_list\": [\n"
                                       "        {\n"
                                       "            \"dbg_file_name\": \"" +
                                       temp.Path() +
                                       "/out.png\",\n"
                                       "            \"hash\": \"" +
                                       kContentHash +
                                       "\"\n"
                                       "        }\n"
                                       "    ]\n"
                                       "}");
}

TEST_F(NodeRecordFromNode, CommentWinsOverSettings)
{
    BuildNode node;
    node.settings = "s";
    node.comment = "c";
    NodeRecord record("", node);
    EXPECT_EQ(record.dbg_comment, "c");
    EXPECT_TRUE(record.hash_list.empty());
}

TEST(NodeRecordText, RoundTripKeepsEverythingInOrder)
{
    NodeRecord record;
    record.type = "texture";
    record.dbg_comment = "with \"quotes\" and \\";
    record.dbg_version = -3;
    record.destination_hash = Counting();
    record.hash_list = {{"b.dds", HexToHash(kContentHash)}, {"a.dds", Counting()}, {"", Hash128{}}};
    NodeRecord back;
    ASSERT_TRUE(ReadRecord(WriteRecord(record), back));
    EXPECT_TRUE(SameRecord(back, record));
}

TEST(NodeRecordText, EmptyListWrittenAsBracketsAndReadBack)
{
    NodeRecord record;
    const std::string text = WriteRecord(record);
    EXPECT_NE(text.find("\"hash_list\": []"), std::string::npos);
    NodeRecord back;
    back.hash_list.resize(2);
    ASSERT_TRUE(ReadRecord(text, back));
    EXPECT_TRUE(back.hash_list.empty());
}

TEST(NodeRecordText, MissingMembersKeepFreshValues)
{
    NodeRecord back;
    ASSERT_TRUE(ReadRecord(R"({"type": "texture"})", back));
    EXPECT_EQ(back.type, "texture");
    EXPECT_EQ(back.dbg_version, 0);
    EXPECT_TRUE(back.hash_list.empty());
    EXPECT_TRUE(IsZeroHash(back.destination_hash));
}

// Records as a damaged disk or a hostile server may hand them over. None may crash or abort;
// each either fails to load or reads into a record whose hashes are zero where the text gave
// no 32-digit hash.
TEST(NodeRecordText, HostileRecords)
{
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string deepObjects = [] {
        std::string s;
        for (int i = 0; i < 200000; ++i)
            s += "{\"a\":";
        s += "1";
        s += std::string(200000, '}');
        return s;
    }();
    struct Case {
        std::string text;
        bool loads;
        size_t entries;
    };
    const Case cases[] = {
        {"", false, 0},
        {"{", false, 0},
        {std::string(200000, '['), false, 0},
        {"{\"hash_list\": " + deep + "}", true, 1},
        {"{\"hash_list\": [" + deepObjects + "]}", true, 1},
        {"{\"destination_hash\": " + deep + "}", true, 0},
        {R"({"type": 5, "dbg_comment": [], "dbg_version": "7", "destination_hash": 12, "hash_list": {}})", true, 0},
        {R"({"hash_list": [1, "x", null, true, [], {"hash": 7, "dbg_file_name": {}}]})", true, 6},
        {R"({"hash_list": "not a list"})", true, 0},
        {R"({"dbg_version": 1e308, "destination_hash": "F11B0ABC6B593784ECB4CED39291B20"})", true, 0},
        {R"({"dbg_version": 1e400})", false, 0},
        {R"({"dbg_version": 123456789012345678901234567890})", true, 0},
        {R"({"dbg_version": -99999999999999999999})", true, 0},
        {R"({"type": "\ud800"})", false, 0},  // a lone surrogate
        {R"({"type": "a\u0000b", "dbg_comment": "\u0000"})", true, 0},
        {"{\"type\": \"\xFF\xFE\"}", true, 0},
        {"[\"hash_list\"]", true, 0},
        {"null", true, 0},
        {"\"text\"", true, 0},
        {std::string("{\"type\": \"texture\"}\0garbage", 27), true, 0},  // the text ends at its NUL
        {"{\"type\": \"tex\\", false, 0},
        {"{\"a\": 1,}", false, 0},
    };
    for (const Case& c : cases) {
        NodeRecord record;
        const bool loaded = ReadRecord(c.text, record);
        EXPECT_EQ(loaded, c.loads) << c.text.substr(0, 80);
        if (!loaded)
            continue;
        EXPECT_EQ(record.hash_list.size(), c.entries) << c.text.substr(0, 80);
        EXPECT_TRUE(IsZeroHash(record.destination_hash)) << c.text.substr(0, 80);
        for (const HashListEntry& e : record.hash_list)
            EXPECT_TRUE(IsZeroHash(e.hash)) << c.text.substr(0, 80);
        EXPECT_EQ(record.dbg_version, 0) << c.text.substr(0, 80);
    }
}

// Every proper prefix of a written record is truncated text: none loads.
TEST(NodeRecordText, EveryTruncationFailsToLoad)
{
    NodeRecord record;
    record.type = "texture";
    record.dbg_comment = "1|0|0|0|0|1|3|1";
    record.dbg_version = 7;
    record.destination_hash = Counting();
    record.hash_list = {{"out.dds", Counting()}, {"x", Counting()}};
    const std::string text = WriteRecord(record);
    for (size_t n = 0; n < text.size(); ++n) {
        NodeRecord back;
        EXPECT_FALSE(ReadRecord(text.substr(0, n), back)) << n;
    }
    NodeRecord back;
    EXPECT_TRUE(ReadRecord(text, back));
    EXPECT_TRUE(SameRecord(back, record));
}

} // namespace

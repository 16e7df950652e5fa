// The cache operations against a local store in a temporary folder, with an in-memory remote
// level that records what reaches it: up-to-date checks, restoring from the content store,
// storing, the report lines, and the records and content objects that must not be trusted.
#include "kvstore/BuildDepCacheStore.h"
#include "kvstore/CacheOperations.h"
#include "kvstore/FSKVStore.h"
#include "kvstore/HashText.h"
#include "kvstore/KVPersistJSONWriter.h"
#include "tests/kvstore/KVTestSupport.h"
#include "tests/kvstore/ReportText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::StdoutCapture;

const char kOutput[] = "output bytes\n";
// Same length as kOutput and one letter different, so the content hashes differ.
const char kOutputAltered[] = "output bytez\n";

// What reached the remote level. values holds its contents, and calls holds each request in order
// as "Exists", "Get" or "Set" plus the full key.
struct RemoteLog {
    std::map<std::string, std::string> values;  // "namespace/key"
    std::vector<std::string> calls;
};

// In-memory remote namespace that logs every request and answers from the shared RemoteLog.
class RemoteSpace : public VEK::KVStore::Namespace {
public:
    RemoteSpace(RemoteLog* log, std::string name) : Namespace({}, {}), m_log(log), m_name(std::move(name)) {}
    bool Exists(const char* key) override
    {
        m_log->calls.push_back("Exists " + Full(key));
        return m_log->values.count(Full(key)) != 0;
    }
    bool Get(const char* key, std::vector<char>& out) override
    {
        m_log->calls.push_back("Get " + Full(key));
        auto it = m_log->values.find(Full(key));
        if (it == m_log->values.end())
            return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    // Keeps a copy of the bytes under the full key. The third argument is ignored.
    bool Set(const char* key, const Blob& value, bool) override
    {
        m_log->calls.push_back("Set " + Full(key));
        m_log->values[Full(key)] = std::string(reinterpret_cast<const char*>(value.data), value.size);
        return true;
    }

private:
    std::string Full(const char* key) const { return m_name + "/" + key; }
    RemoteLog* m_log;
    std::string m_name;
};

// Each GetNamespace call returns a fresh RemoteSpace over the same log, so values outlive any one
// namespace object and any one operation.
class RemoteStore : public VEK::KVStore {
public:
    explicit RemoteStore(RemoteLog* log) : KVStore({}, {}), m_log(log) {}
    RefPtr<Namespace>* GetNamespace(RefPtr<Namespace>* out, const char* name, bool) override
    {
        *out = new RemoteSpace(m_log, name);
        return out;
    }

private:
    RemoteLog* m_log;
};

using kvtest::MaskMs;

class CacheOperations : public kvtest::NativeMountTest {
protected:
    // The local level is an FSKVStore under root and the remote level is the recording
    // RemoteStore. verbose makes the report lines appear so tests can compare them.
    void SetUp() override
    {
        NativeMountTest::SetUp();
        BuildDepCacheSettings::verbose = true;
        root = temp / "cache";
        BuildDepCacheStore() =
            new VEK::KVStore(RefPtr<VEK::KVStore>(new VEK::FSKVStore(root)), RefPtr<VEK::KVStore>(new RemoteStore(&remote)));
        input = temp / "in.png";
        output = temp / "out.png";
        kvtest::WriteFile(input, "source bytes");
    }
    void TearDown() override
    {
        BuildDepCacheStore().Reset();
        NativeMountTest::TearDown();
    }

    BuildNode MakeNode()
    {
        BuildNode node;
        node.inputs.emplace_back(input.c_str());
        node.outputs.emplace_back(output.c_str());
        node.settings = "1|1|0|0|0|1|3|1";
        node.type = "texture";
        node.version = 7;
        return node;
    }

    // A conversion that wrote its output, then the calls after it.
    void Build(const std::string& bytes = kOutput)
    {
        // StoreNode comes first and writes the record from the files' hashes. LoadOutputs then
        // reads the bytes that StoreOutputsInCAS needs. The capture keeps these lines out of a
        // test's own capture.
        kvtest::WriteFile(output, bytes);
        BuildNode node = MakeNode();
        StdoutCapture quiet;
        StoreNode("", node);
        ASSERT_TRUE(LoadOutputs(node));
        ASSERT_TRUE(StoreOutputsInCAS(node));
    }

    // Local paths of a content object and a record. The key's first two hex digits name the
    // subfolder, so key AB12… lands in root/cas//AB/AB12….
    std::string CasPath(const std::string& hex) { return root + "/cas//" + hex.substr(0, 2) + "/" + hex; }
    std::string NodePath(const std::string& hex) { return root + "/node//" + hex.substr(0, 2) + "/" + hex; }

    // The process hash MakeNode's node has with the fixture's input, used to plant records by
    // hand.
    std::string ProcessHex()
    {
        BuildNode node = MakeNode();
        return HashToHex(node.ComputeProcessHash(""));
    }

    std::string root, input, output;
    RemoteLog remote;
};

TEST_F(CacheOperations, NoStoreAnswersFalseAndPrintsNothing)
{
    // Removes the store SetUp installed, so every operation below runs with none.
    BuildDepCacheStore().Reset();
    kvtest::WriteFile(output, kOutput);
    BuildNode node = MakeNode();
    StdoutCapture out;
    EXPECT_FALSE(IsUpToDate("", node));
    EXPECT_FALSE(CheckCAS("", node));
    EXPECT_FALSE(RestoreOutputs(node));
    StoreNode("", node);
    EXPECT_FALSE(LoadOutputs(node));
    EXPECT_FALSE(StoreOutputsInCAS(node));
    EXPECT_EQ(out.Text(), "");
}

TEST_F(CacheOperations, NoRecordMeansNotUpToDateSilently)
{
    kvtest::WriteFile(output, kOutput);
    BuildNode node = MakeNode();
    StdoutCapture out;
    EXPECT_FALSE(IsUpToDate("", node));
    EXPECT_EQ(out.Text(), "");
}

TEST_F(CacheOperations, StoredBuildIsUpToDateWithItsReportLines)
{
    kvtest::WriteFile(output, kOutput);
    BuildNode built = MakeNode();
    {
        StdoutCapture out;
        StoreNode("", built);
        EXPECT_EQ(out.Text(), "Writing src hash " + HashToHex(built.processHash) + " -> dst hash " +
                                  HashToHex(built.destinationHash) + "\n");
    }
    const std::string p = HashToHex(built.processHash), d = HashToHex(built.destinationHash);
    // Storing a record sends exactly one Set to the remote, with no Exists or Get first, and both
    // levels hold the same bytes.
    EXPECT_EQ(remote.calls, std::vector<std::string>{"Set node/" + p});
    EXPECT_EQ(kvtest::ReadFile(NodePath(p)), remote.values["node/" + p]);

    BuildNode node = MakeNode();
    StdoutCapture out;
    EXPECT_TRUE(IsUpToDate("", node));
    // The report gives the fresh destination hash, the recorded one (Metadata dst hash) and both
    // output paths. MaskMs turns the timing into N.
    EXPECT_EQ(MaskMs(out.Text()), "BuildDepCache: Process hash " + p + ". Dst hash " + d + ". Metadata dst hash " + d +
                                      ".\n\tNew dst path " + output + ". Old dst path " + output +
                                      "\n\tCheck took N ms\n");
}

TEST_F(CacheOperations, ForceSkipsTheCheckWithoutReading)
{
    Build();
    // With force set, the check answers false before computing anything: nothing is printed and
    // processHash stays zero.
    BuildDepCacheSettings::force = true;
    BuildNode node = MakeNode();
    StdoutCapture out;
    EXPECT_FALSE(IsUpToDate("", node));
    EXPECT_EQ(out.Text(), "");
    EXPECT_TRUE(IsZeroHash(node.processHash));
}

TEST_F(CacheOperations, ChangedOutputNeedsARebuild)
{
    Build();
    kvtest::WriteFile(output, kOutputAltered);
    BuildNode node = MakeNode();
    StdoutCapture out;
    EXPECT_FALSE(IsUpToDate("", node));
    const std::string text = MaskMs(out.Text());
    // The altered output gives a new destination hash, which the record does not name.
    EXPECT_NE(text.find("\tHashes are different. Rebuild required.\n\tCheck took N ms\n"), std::string::npos) << text;
}

TEST_F(CacheOperations, DeletedOutputIsRestoredFromTheContentStore)
{
    Build();
    std::remove(output.c_str());
    BuildNode node = MakeNode();
    {
        StdoutCapture out;
        EXPECT_FALSE(IsUpToDate("", node));
        // The missing output hashes to zero, printed as thirty-two zeros, and that differs from
        // the recorded hash.
        EXPECT_NE(out.Text().find("Dst hash 00000000000000000000000000000000."), std::string::npos);
        EXPECT_NE(out.Text().find("Hashes are different"), std::string::npos);
    }
    {
        StdoutCapture out;
        // The local store still holds the content from Build, so no download line is printed.
        ASSERT_TRUE(CheckCAS("", node));
        ASSERT_TRUE(RestoreOutputs(node));
        EXPECT_EQ(out.Text(), "");
    }
    EXPECT_EQ(kvtest::ReadFile(output), kOutput);

    BuildNode again = MakeNode();
    StdoutCapture out;
    EXPECT_TRUE(IsUpToDate("", again));
    EXPECT_EQ(out.Text().find("Hashes are different"), std::string::npos);
}

// A step whose output is its own input, under any name, is never answered: its answer would
// stand for a step that cannot run without writing over what it reads.
TEST_F(CacheOperations, OutputThatIsAnInputIsNeverAnswered)
{
    Build();
    struct Case {
        const char* name;
        void (*make)(const std::string& input, const std::string& path);
    };
    // The output is the input under the same path, through a symbolic link and through a hard
    // link. make creates the link, and the first case needs nothing.
    const Case cases[] = {
        {"in.png", [](const std::string&, const std::string&) {}},
        {"link.png", [](const std::string& in, const std::string& path) { ASSERT_EQ(::symlink(in.c_str(), path.c_str()), 0); }},
        {"hard.png", [](const std::string& in, const std::string& path) { ASSERT_EQ(::link(in.c_str(), path.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / c.name;
        c.make(input, path);
        BuildNode node = MakeNode();
        // Outputs do not enter the process hash, so the record from Build is found for this path
        // too.
        node.outputs.front().path = path;
        StdoutCapture out;
        EXPECT_FALSE(IsUpToDate("", node));
        ASSERT_TRUE(CheckCAS("", node));  // the content is there
        EXPECT_FALSE(RestoreOutputs(node));
        EXPECT_EQ(out.Text(), "");
        // The input still has its own bytes, so nothing wrote over it.
        EXPECT_EQ(kvtest::ReadFile(input), "source bytes");
    }
}

TEST_F(CacheOperations, ContentIsFetchedFromTheRemoteWhenTheLocalStoreLacksIt)
{
    Build();
    // Deleting the whole local folder leaves only the remote copies of record and content.
    std::filesystem::remove_all(root);
    std::remove(output.c_str());
    BuildNode node = MakeNode();
    StdoutCapture out;
    ASSERT_TRUE(CheckCAS("", node));
    ASSERT_TRUE(RestoreOutputs(node));
    EXPECT_EQ(kvtest::ReadFile(output), kOutput);
    EXPECT_NE(out.Text().find("Downloaded key from remote : " + HashToHex(node.outputs[0].hash)), std::string::npos);
}

TEST_F(CacheOperations, RecordForOtherOutputCountFailsBeforeFetching)
{
    const std::string second = temp / "second.png";
    kvtest::WriteFile(output, kOutput);
    kvtest::WriteFile(second, "second");
    BuildNode two = MakeNode();
    two.outputs.emplace_back(second.c_str());
    StdoutCapture quiet;
    StoreNode("", two);
    // Clearing the log leaves only the calls CheckCAS makes below to examine.
    remote.calls.clear();

    BuildNode one = MakeNode();
    // The record lists two outputs and this node has one. The check fails on the count without any
    // cas/ request.
    EXPECT_FALSE(CheckCAS("", one));
    for (const std::string& call : remote.calls)
        EXPECT_EQ(call.find("cas/"), std::string::npos) << call;
}

TEST_F(CacheOperations, TamperedContentIsReportedDroppedAndReplacedByTheNextStore)
{
    Build();
    BuildNode built = MakeNode();
    built.ComputeDestinationHash("");
    const std::string key = HashToHex(built.destinationHash);
    // Both levels now hold altered bytes under the key of the real content.
    kvtest::WriteFile(CasPath(key), kOutputAltered);
    remote.values["cas/" + key] = kOutputAltered;

    std::remove(output.c_str());
    BuildNode node = MakeNode();
    {
        StdoutCapture out;
        // CheckCAS rehashes the fetched object and compares the result with its key. The report is
        // the error naming the key and the hash the bytes really have.
        EXPECT_FALSE(CheckCAS("", node));
        BuildOutputFile altered("");
        altered.data.assign(kOutputAltered, kOutputAltered + sizeof(kOutputAltered) - 1);
        altered.ComputeHash();
        EXPECT_EQ(out.Text(), "KVStore Error: Hash of cas object does not match!!! Key " + key + ", Hash " +
                                  HashToHex(altered.hash));
    }
    // The local copy is gone at once; the remote level has no delete and keeps its own.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(CasPath(key))));
    EXPECT_EQ(remote.values["cas/" + key], kOutputAltered);
    // Nothing unverified stays in the node for the hashes after the conversion.
    EXPECT_TRUE(node.outputs[0].data.empty());
    EXPECT_TRUE(IsZeroHash(node.outputs[0].hash));
    EXPECT_FALSE(RestoreOutputs(node));
    EXPECT_FALSE(std::filesystem::exists(output));

    // The conversion runs again; its store replaces the bad object here and remotely.
    kvtest::WriteFile(output, kOutput);
    StdoutCapture quiet;
    // The local object was removed, so this store writes it again and also sends it to the remote,
    // replacing the bad copy there. In ContentAlreadyPresentIsNotSentAgain, a local copy stops
    // both.
    StoreNode("", node);
    ASSERT_TRUE(LoadOutputs(node));
    ASSERT_TRUE(StoreOutputsInCAS(node));
    EXPECT_EQ(kvtest::ReadFile(CasPath(key)), kOutput);
    EXPECT_EQ(remote.values["cas/" + key], kOutput);

    std::remove(output.c_str());
    BuildNode later = MakeNode();
    EXPECT_TRUE(CheckCAS("", later));
    EXPECT_TRUE(RestoreOutputs(later));
    EXPECT_EQ(kvtest::ReadFile(output), kOutput);
}

TEST_F(CacheOperations, TamperedLocalObjectIsRemovedSoTheNextCheckFetchesItAgain)
{
    Build();
    BuildNode built = MakeNode();
    built.ComputeDestinationHash("");
    const std::string key = HashToHex(built.destinationHash);
    kvtest::WriteFile(CasPath(key), kOutputAltered);
    std::remove(output.c_str());
    // No run stores content any more, so only the removal can mend the local store.
    BuildDepCacheSettings::writeCas = false;
    {
        BuildNode node = MakeNode();
        StdoutCapture out;
        // Only the local object is bad here, and the error is the first thing printed.
        EXPECT_FALSE(CheckCAS("", node));
        EXPECT_EQ(out.Text().find("KVStore Error: Hash of cas object does not match!!! Key " + key), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(CasPath(key))));
    // The remote copy is still good.
    EXPECT_EQ(remote.values["cas/" + key], kOutput);

    BuildNode next = MakeNode();
    {
        StdoutCapture out;
        ASSERT_TRUE(CheckCAS("", next));
        // With the local copy gone, the next check fetches from the remote and prints only the
        // download line.
        EXPECT_EQ(out.Text(), "Downloaded key from remote : " + key + "\n");
    }
    ASSERT_TRUE(RestoreOutputs(next));
    EXPECT_EQ(kvtest::ReadFile(output), kOutput);
    // The fetched object is written back into the local store even though writeCas is off.
    EXPECT_EQ(kvtest::ReadFile(CasPath(key)), kOutput);
}

TEST_F(CacheOperations, ReadAndWriteSwitches)
{
    BuildDepCacheSettings::writeCas = false;
    kvtest::WriteFile(output, kOutput);
    BuildNode node = MakeNode();
    StdoutCapture quiet;
    // The record is still stored; only content storage is off, so no cas folder appears and no
    // cas/ request is sent.
    StoreNode("", node);
    ASSERT_TRUE(LoadOutputs(node));
    EXPECT_FALSE(StoreOutputsInCAS(node));
    EXPECT_FALSE(std::filesystem::exists(root + "/cas"));
    for (const std::string& call : remote.calls)
        EXPECT_EQ(call.find("cas/"), std::string::npos) << call;

    BuildDepCacheSettings::writeCas = true;
    ASSERT_TRUE(StoreOutputsInCAS(node));
    // With readCas off, the check fails although both levels hold the content.
    BuildDepCacheSettings::readCas = false;
    std::remove(output.c_str());
    BuildNode again = MakeNode();
    EXPECT_FALSE(CheckCAS("", again));
}

TEST_F(CacheOperations, ContentAlreadyPresentIsNotSentAgain)
{
    Build();
    BuildNode node = MakeNode();
    ASSERT_TRUE(LoadOutputs(node));
    const std::string path = CasPath(HashToHex(node.outputs[0].hash));
    struct stat before{}, after{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    remote.calls.clear();
    EXPECT_TRUE(StoreOutputsInCAS(node));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Same inode and modification time: the local object was not rewritten. The empty call log
    // shows nothing went to the remote either.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_TRUE(remote.calls.empty());
}

// Content goes into "cas" only under its own hash: a node whose data and hash disagree (or
// whose data was never loaded) stores nothing.
TEST_F(CacheOperations, ContentIsStoredOnlyUnderItsOwnHash)
{
    BuildNode node = MakeNode();
    node.outputs[0].data = {'x'};
    node.outputs[0].hash = HexToHash("000102030405060708090A0B0C0D0E0F");
    EXPECT_FALSE(StoreOutputsInCAS(node));
    // Empty data does not hash to this value either, so again nothing is stored.
    node.outputs[0].data.clear();
    EXPECT_FALSE(StoreOutputsInCAS(node));
    EXPECT_FALSE(std::filesystem::exists(root + "/cas"));
    EXPECT_TRUE(remote.calls.empty());
}

TEST_F(CacheOperations, RestoreNeedsFetchedData)
{
    Build();
    std::remove(output.c_str());
    BuildNode node = MakeNode();
    // No CheckCAS ran, so the output has a hash but no data, and the restore writes nothing
    // without data.
    node.ComputeProcessHash("");
    node.outputs[0].hash = HexToHash("000102030405060708090A0B0C0D0E0F");
    EXPECT_FALSE(RestoreOutputs(node));
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A restore that cannot write every output leaves the step to do the work; what it then
// writes, not the content fetched before, is what the next record names.
TEST_F(CacheOperations, FailedRestoreForgetsTheFetchedContent)
{
    const std::string second = temp / "second.png";
    kvtest::WriteFile(output, kOutput);
    kvtest::WriteFile(second, "second");
    {
        BuildNode two = MakeNode();
        two.outputs.emplace_back(second.c_str());
        StdoutCapture quiet;
        StoreNode("", two);
        ASSERT_TRUE(LoadOutputs(two));
        ASSERT_TRUE(StoreOutputsInCAS(two));
    }
    std::remove(output.c_str());
    // The same step (outputs do not enter the process hash) whose second output has no path.
    BuildNode node = MakeNode();
    // An empty path cannot be written, so the restore fails on this second output after writing
    // the first.
    node.outputs.emplace_back("");
    // The record lists two outputs, matching this node's count, so both are fetched.
    ASSERT_TRUE(CheckCAS("", node));
    EXPECT_FALSE(RestoreOutputs(node));
    EXPECT_EQ(kvtest::ReadFile(output), kOutput);  // written before the failing one
    for (const BuildOutputFile& o : node.outputs) {
        EXPECT_TRUE(o.data.empty());
        EXPECT_TRUE(IsZeroHash(o.hash));
    }
    kvtest::WriteFile(output, kOutputAltered);
    // The destination hash now comes from the file the step wrote, not from content fetched
    // earlier.
    node.ComputeDestinationHash("");
    BuildOutputFile altered("");
    altered.data.assign(kOutputAltered, kOutputAltered + sizeof(kOutputAltered) - 1);
    altered.ComputeHash();
    EXPECT_EQ(HashToHex(node.outputs[0].hash), HashToHex(altered.hash));
}

TEST_F(CacheOperations, NodeWithoutOutputs)
{
    BuildNode node;
    node.inputs.emplace_back(input.c_str());
    node.version = 7;
    // With nothing to load or store, both calls succeed.
    EXPECT_TRUE(LoadOutputs(node));
    EXPECT_TRUE(StoreOutputsInCAS(node));
    // Its destination hash is zero, "unknown": no record is stored, nothing is ever up to date.
    StoreNode("", node);
    EXPECT_FALSE(std::filesystem::exists(root + "/node"));
    EXPECT_FALSE(IsUpToDate("", node));
}

TEST_F(CacheOperations, MissingOutputIsNeverStoredNorUpToDate)
{
    BuildNode node = MakeNode();
    // The one output is missing, so the destination hash is zero, no record is written and there
    // is nothing to load.
    StoreNode("", node);
    EXPECT_FALSE(std::filesystem::exists(root + "/node"));
    EXPECT_FALSE(LoadOutputs(node));

    // One output of two missing: the pair's destination hash is not zero, but the record
    // would name unknown content for that output.
    kvtest::WriteFile(output, kOutput);
    BuildNode pair = MakeNode();
    pair.outputs.emplace_back((temp / "missing.png").c_str());
    StoreNode("", pair);
    EXPECT_FALSE(IsZeroHash(pair.destinationHash));
    EXPECT_FALSE(std::filesystem::exists(root + "/node"));
    // Removed so that the node checked below also has a zero destination hash.
    std::remove(output.c_str());

    // A record that names the zero hash, as a damaged or hostile store might hold.
    const std::string p = ProcessHex();
    std::filesystem::create_directories(root + "/node//" + p.substr(0, 2));
    // The lone entry has no hash, so it reads as zero. The node's fresh hash is zero too, and the
    // report must still call them different.
    kvtest::WriteFile(NodePath(p), "{\"hash_list\": [{}]}");
    BuildNode check = MakeNode();
    StdoutCapture out;
    EXPECT_FALSE(IsUpToDate("", check));
    EXPECT_NE(out.Text().find("Hashes are different"), std::string::npos);
    EXPECT_FALSE(CheckCAS("", check));
}

TEST_F(CacheOperations, UnreadableRecordsAreMisses)
{
    const std::string p = ProcessHex();
    std::filesystem::create_directories(root + "/node//" + p.substr(0, 2));
    kvtest::WriteFile(output, kOutput);
    // A record as this build would store it, to be cut short.
    std::string whole;
    {
        // Renders this node's record as JSON text, to be cut short below and used whole at the
        // end.
        BuildNode node = MakeNode();
        NodeRecord record("", node);
        VEK::KVPersist_JSONWriter writer;
        PersistNodeRecord(record, writer);
        whole = writer.GetText();
    }
    // 100000 objects, each nested under a "hash" key, closed by as many braces.
    std::string deepObjects = "{\"hash_list\": [";
    for (int i = 0; i < 100000; ++i)
        deepObjects += "{\"hash\": ";
    deepObjects += "1" + std::string(100000, '}') + "]}";
    StdoutCapture quiet;
    // The cases are: not JSON, 100000 open brackets, hash_list of the wrong type, arrays where
    // entries belong, and the record cut in half or short by one byte. Then come deep nesting, a
    // number past the double range, integers past 64 bits (18446744073709551616 is 2^64), members
    // of the wrong types, and empty text.
    for (const std::string& text : {std::string("not json"), std::string(100000, '['), std::string("{\"hash_list\": 5}"),
                                    std::string("{\"destination_hash\": [], \"hash_list\": [[], []]}"),
                                    whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 1), deepObjects,
                                    std::string("{\"destination_hash\": 1e400}"),
                                    std::string("{\"dbg_version\": 123456789012345678901234567890, \"hash_list\": "
                                                "[{\"hash\": 18446744073709551616}]}"),
                                    std::string("{\"type\": [], \"dbg_version\": {}, \"destination_hash\": true, "
                                                "\"hash_list\": [{\"dbg_file_name\": 5, \"hash\": [\"00\"]}]}"),
                                    std::string("")}) {
        kvtest::WriteFile(NodePath(p), text);
        BuildNode node = MakeNode();
        EXPECT_FALSE(IsUpToDate("", node)) << text.substr(0, 40);
        EXPECT_FALSE(CheckCAS("", node)) << text.substr(0, 40);
        EXPECT_FALSE(RestoreOutputs(node)) << text.substr(0, 40);
    }
    // No case restored or overwrote the output.
    EXPECT_EQ(kvtest::ReadFile(output), kOutput);
    // The whole record, for comparison, answers.
    kvtest::WriteFile(NodePath(p), whole);
    BuildNode node = MakeNode();
    EXPECT_TRUE(IsUpToDate("", node));
}

TEST_F(CacheOperations, Verbose2DumpsTheOldAndNewRecords)
{
    Build();
    BuildDepCacheSettings::verbose2 = true;
    BuildNode node = MakeNode();
    StdoutCapture out;
    EXPECT_TRUE(IsUpToDate("", node));
    const std::string p = HashToHex(node.processHash), d = HashToHex(node.destinationHash);
    // The record as stored: type, the settings as dbg_comment, version, destination hash, and one
    // entry per output with its path and hash. With one output, the entry's hash equals the
    // destination hash.
    const std::string record = "{\n    \"type\": \"texture\",\n    \"dbg_comment\": \"1|1|0|0|0|1|3|1\",\n"
                               "    \"dbg_version\": 7,\n    \"destination_hash\": \"" + d + "\",\n"
                               "    \"hash_list\": [\n        {\n            \"dbg_file_name\": \"" + output +
                               "\",\n            \"hash\": \"" + d + "\"\n        }\n    ]\n}";
    // verbose2 adds the stored record (Old node) and the one computed now (New node), the same
    // text here, before the timing line.
    EXPECT_EQ(MaskMs(out.Text()), "BuildDepCache: Process hash " + p + ". Dst hash " + d + ". Metadata dst hash " + d +
                                      ".\n\tNew dst path " + output + ". Old dst path " + output + "\nOld node:\n" +
                                      record + "\nNew node:\n" + record + "\n\tCheck took N ms\n");
}

TEST_F(CacheOperations, QuietWithoutVerbose)
{
    BuildDepCacheSettings::verbose = false;
    StdoutCapture out;
    Build();
    std::remove(output.c_str());
    BuildNode node = MakeNode();
    // With verbose off, neither the miss nor the successful check prints anything.
    EXPECT_FALSE(IsUpToDate("", node));
    EXPECT_TRUE(CheckCAS("", node));
    EXPECT_EQ(out.Text(), "");
}

} // namespace

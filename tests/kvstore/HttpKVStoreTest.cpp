// The remote level of the key-value store against a local test server: the protocol, the
// write-through of remote hits into a local store, time-outs, switching off after the first
// failure, and the report lines.
#include "kvstore/FSKVStore.h"
#include "kvstore/HttpKVStore.h"
#include "kvstore/RemoteStoreFactory.h"
#include "tests/kvstore/KVTestSupport.h"
#include "tests/kvstore/TestHttpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvtest::StdoutCapture;
using kvtest::TestHttpServer;

// The Blob points straight at the string's own bytes and copies nothing, so the string must
// outlive every use of the Blob. A temporary argument such as BlobOf("v") lasts to the end of the
// calling statement, which is long enough for one Set call.
Blob BlobOf(const std::string& text)
{
    return Blob{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Copies every byte, embedded NULs included, so binary values compare exactly against std::string
// literals.
std::string TextOf(const std::vector<char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Each test gets a fresh test server and an HttpKVStore pointed at it. Because server is declared
// before store, the store is destroyed first, while the server it talks to still exists.
class HttpKVStoreTest : public kvtest::NativeMountTest {
protected:
    void SetUp() override
    {
        NativeMountTest::SetUp();
        // An empty URL means the server did not start; the ASSERT stops SetUp before a store is
        // built on it.
        ASSERT_FALSE(server.Url().empty());
        store = new VEK::HttpKVStore(server.Url());
    }

    RefPtr<VEK::KVStore::Namespace> Space(const char* name)
    {
        RefPtr<VEK::KVStore::Namespace> space;
        // The third argument is false here, whereas the front-store tests pass true to let a
        // namespace reach its remote level.
        store->GetNamespace(&space, name, false);
        return space;
    }

    TestHttpServer server;
    RefPtr<VEK::HttpKVStore> store;
};

TEST_F(HttpKVStoreTest, KeysMapToUrlsBelowTheirNamespace)
{
    RefPtr<VEK::KVStore::Namespace> space = Space("node");
    // The static_cast is valid only because this store hands out HttpNamespace objects; it exposes
    // MakeUrl for direct checks.
    auto* http = static_cast<VEK::HttpKVStore::HttpNamespace*>(space.Get());
    // The namespace and key are joined by a double slash, and both '/' and '\\' in the key become
    // '+'. So "a/b\\c" under "node" gives "/node//a+b+c".
    EXPECT_EQ(http->MakeUrl("a/b\\c"), server.Url() + "/node//a+b+c");
    // '%' and spaces are left as they are, not escaped.
    EXPECT_EQ(http->MakeUrl("%20 x"), server.Url() + "/node//%20 x");

    EXPECT_FALSE(space->Exists("a/b\\c"));
    std::vector<char> out;
    // "../up" is sent as "..+up", so the key stays one path segment below its namespace.
    EXPECT_FALSE(space->Get("../up", out));
    const auto requests = server.Requests();
    // Exists appends "?exists" to the key's target, while Get uses the bare target.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/node//a+b+c?exists");
    EXPECT_EQ(requests[1].target, "/node//..+up");
}

TEST_F(HttpKVStoreTest, SetExistsAndGetRoundTrip)
{
    RefPtr<VEK::KVStore::Namespace> space = Space("cas");
    // The explicit length of 16 keeps the leading NUL: 1 NUL + 6 letters + CR LF + 0xFF + 6 for "
    // value" = 16 bytes.
    const std::string value("\0binary\r\n\xff value", 16);
    EXPECT_FALSE(space->Exists("0123ABCD"));
    EXPECT_TRUE(space->Set("0123ABCD", BlobOf(value), true));
    EXPECT_TRUE(space->Exists("0123ABCD"));
    // The vector starts as "old", so the check below proves Get replaces the contents rather than
    // appending.
    std::vector<char> out{'o', 'l', 'd'};
    EXPECT_TRUE(space->Get("0123ABCD", out));
    EXPECT_EQ(TextOf(out), value);

    // A zero-size Blob with null data is sent as an empty POST body, which requests[4] shows with
    // Content-Length 0.
    EXPECT_TRUE(space->Set("empty", Blob{nullptr, 0}, false));
    EXPECT_TRUE(space->Get("empty", out));
    EXPECT_TRUE(out.empty());

    const auto requests = server.Requests();
    // In order, the six requests are Exists, Set, Exists, Get, Set and Get.
    ASSERT_EQ(requests.size(), 6u);
    const TestHttpServer::Request& post = requests[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/cas//0123ABCD");
    EXPECT_EQ(post.body, value);
    EXPECT_EQ(post.Header("Content-Length"), "16");
    EXPECT_EQ(post.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(post.Header("User-Agent"), "VEK");
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_EQ(requests[3].target, "/cas//0123ABCD");
    EXPECT_EQ(requests[4].Header("Content-Length"), "0");
    EXPECT_TRUE(store->IsOnline());
}

TEST_F(HttpKVStoreTest, OtherStatusesAnswerNoAndKeepTheStoreOnline)
{
    // Verbose is on so that any report line would show; the empty capture at the end proves that
    // plain status failures print nothing.
    BuildDepCacheSettings::verbose = true;
    StdoutCapture out;
    RefPtr<VEK::KVStore::Namespace> space = Space("node");
    std::vector<char> value{'x'};
    EXPECT_FALSE(space->Exists("missing"));
    EXPECT_FALSE(space->Get("missing", value));
    // A failed Get leaves the caller's vector untouched.
    EXPECT_EQ(TextOf(value), "x");
    // Every later request is answered with status 500.
    server.AnswerWithStatus(500);
    EXPECT_FALSE(space->Set("k", BlobOf("v"), true));
    EXPECT_FALSE(space->Get("k", value));
    EXPECT_FALSE(space->Exists("k"));
    EXPECT_TRUE(store->IsOnline());
    // All five calls reached the server: a bad status never switches the store off.
    EXPECT_EQ(server.Requests().size(), 5u);
    EXPECT_EQ(out.Text(), "");
}

TEST_F(HttpKVStoreTest, ARemoteHitIsWrittenThroughToTheLocalStore)
{
    // The value is preloaded under the exact target the store will request.
    server.Store("/cas//ABCDEF", "remote bytes");
    // The front store uses a file-system level in the temp directory as the local level and this
    // HttpKVStore as the remote level.
    RefPtr<VEK::KVStore> front(
        new VEK::KVStore(RefPtr<VEK::KVStore>(new VEK::FSKVStore(temp.Path())), RefPtr<VEK::KVStore>(store.Get())));
    RefPtr<VEK::KVStore::Namespace> space;
    front->GetNamespace(&space, "cas", true);

    StdoutCapture first;
    std::vector<char> out;
    EXPECT_TRUE(space->Get("ABCDEF", out));
    EXPECT_EQ(first.Text(), "Downloaded key from remote : ABCDEF\n");
    EXPECT_EQ(TextOf(out), "remote bytes");
    // The local copy is filed under the namespace, then a folder named by the key's first two
    // characters, then the full key: "ABCDEF" lands in cas/AB/ABCDEF.
    EXPECT_EQ(kvtest::ReadFile(temp.Path() + "/cas/AB/ABCDEF"), "remote bytes");

    StdoutCapture second;
    out.clear();
    EXPECT_TRUE(space->Get("ABCDEF", out));
    EXPECT_EQ(second.Text(), "");
    EXPECT_EQ(TextOf(out), "remote bytes");
    // The second Get is served from the local copy, so the server still counts only the first
    // request.
    EXPECT_EQ(server.Requests().size(), 1u);

    // A write with the push flag reaches both levels.
    EXPECT_TRUE(space->Set("123456", BlobOf("pushed"), true));
    EXPECT_EQ(server.Value("/cas//123456"), "pushed");
    EXPECT_EQ(kvtest::ReadFile(temp.Path() + "/cas/12/123456"), "pushed");
}

TEST_F(HttpKVStoreTest, ATimeOutSwitchesTheWholeStoreOff)
{
    BuildDepCacheSettings::verbose = true;
    // From here the server holds back each answer, so the Get below fails by waiting.
    server.AnswerSlowly(10000);
    RefPtr<VEK::KVStore::Namespace> node = Space("node");
    StdoutCapture out;
    std::vector<char> value;
    EXPECT_FALSE(node->Get("K1", value));
    // One failed request switches the whole store off, not just this namespace.
    EXPECT_FALSE(store->IsOnline());
    EXPECT_EQ(server.Requests().size(), 1u);

    // Even with normal answers restored and a value present, the new "cas" namespace answers false
    // to all three calls without sending anything; the count stays at 1.
    server.AnswerNormally();
    server.Store("/cas//K2", "v");
    RefPtr<VEK::KVStore::Namespace> cas = Space("cas");
    EXPECT_FALSE(cas->Exists("K2"));
    EXPECT_FALSE(cas->Get("K2", value));
    EXPECT_FALSE(cas->Set("K3", BlobOf("v"), true));
    EXPECT_EQ(server.Requests().size(), 1u);
    // The request's own receive time-out equals the wait, so on a loaded machine the request
    // may give up first and report its own reason.
    const std::string line = out.Text();
    // Either line is accepted, because which time-out fires first depends on machine load.
    EXPECT_TRUE(line == "KVStore Remote: Get failed K1, timeout\n" ||
                line == "KVStore Remote: Get failed K1, The request has timed out.\n")
        << line;
}

TEST_F(HttpKVStoreTest, ARequestStillRunningAtTheEndOfTheWaitIsReportedAsATimeOut)
{
    BuildDepCacheSettings::verbose = true;
    // The server sends its answer in pieces, so the request is still running when the wait ends;
    // that case is reported with the plain "timeout" reason.
    server.AnswerTrickling();
    StdoutCapture out;
    EXPECT_FALSE(Space("cas")->Set("K", BlobOf("v"), true));
    EXPECT_EQ(out.Text(), "KVStore Remote: Set failed K, timeout\n");
    EXPECT_FALSE(store->IsOnline());
}

TEST_F(HttpKVStoreTest, ExistsWaitsNoLongerThanItsCapAndPrintsNothing)
{
    BuildDepCacheSettings::verbose = true;
    // The general time-out is raised to 60000, yet Exists still gives up by its own, shorter cap,
    // switches the store off and, unlike Get and Set, prints no line.
    BuildDepCacheSettings::timeoutMs = 60000;
    server.AnswerSlowly(10000);
    StdoutCapture out;
    EXPECT_FALSE(Space("node")->Exists("K"));
    EXPECT_FALSE(store->IsOnline());
    EXPECT_EQ(out.Text(), "");
}

TEST_F(HttpKVStoreTest, FailedRequestsReportTheirReasonWhenVerbose)
{
    struct Case {
        const char* name;
        bool verbose;
        bool set;
        std::string line;
    };
    const Case cases[] = {
        {"dropped get", true, false, "KVStore Remote: Get failed a/b, The connection with the server has been terminated.\n"},
        {"dropped set", true, true, "KVStore Remote: Set failed a/b, The connection with the server has been terminated.\n"},
        {"quiet", false, true, ""},
    };
    for (const Case& c : cases) {
        BuildDepCacheSettings::verbose = c.verbose;
        server.DropConnections();
        // A fresh store is built for each case because the previous case's failure switched its
        // store off for good.
        RefPtr<VEK::HttpKVStore> fresh(new VEK::HttpKVStore(server.Url()));
        RefPtr<VEK::KVStore::Namespace> space;
        fresh->GetNamespace(&space, "node", false);
        StdoutCapture out;
        std::vector<char> value;
        // The set flag picks which call is made: Set when it is true, Get when it is false.
        EXPECT_FALSE(c.set ? space->Set("a/b", BlobOf("v"), true) : space->Get("a/b", value)) << c.name;
        EXPECT_EQ(out.Text(), c.line) << c.name;
        // The quiet case also switches the store off; verbosity changes only the printing.
        EXPECT_FALSE(fresh->IsOnline()) << c.name;
    }
}

TEST_F(HttpKVStoreTest, AnOversizedValueIsRefusedAndSwitchesTheStoreOff)
{
    BuildDepCacheSettings::verbose = true;
    // 0x10000000 is 268435456 bytes (256 MiB). The answer is refused, the caller's vector stays
    // empty, and the store goes offline.
    server.AnswerOversized(0x10000000);
    StdoutCapture out;
    std::vector<char> value;
    EXPECT_FALSE(Space("cas")->Get("big", value));
    EXPECT_EQ(out.Text(), "KVStore Remote: Get failed big, Size limit exceeded.\n");
    EXPECT_TRUE(value.empty());
    EXPECT_FALSE(store->IsOnline());
}

TEST_F(HttpKVStoreTest, AnExistsAnswerOfAMebibyteIsRefused)
{
    // An Exists answer of 0x100000 bytes (1 MiB) is also refused and takes the store offline.
    server.AnswerOversized(0x100000);
    EXPECT_FALSE(Space("cas")->Exists("big"));
    EXPECT_FALSE(store->IsOnline());
}

TEST_F(HttpKVStoreTest, ANonHttpBaseUrlIsRefusedWithoutARequest)
{
    BuildDepCacheSettings::verbose = true;
    // Same host and port as the test server, but with an ftp scheme.
    RefPtr<VEK::HttpKVStore> ftp(new VEK::HttpKVStore("ftp://127.0.0.1:" + std::to_string(server.Port())));
    RefPtr<VEK::KVStore::Namespace> space;
    ftp->GetNamespace(&space, "node", false);
    StdoutCapture out;
    EXPECT_FALSE(space->Set("k", BlobOf("v"), true));
    EXPECT_EQ(out.Text(), "KVStore Remote: Set failed k, The URL scheme could not be recognized, or is not supported.\n");
    EXPECT_FALSE(ftp->IsOnline());
    // The scheme is rejected before any connection is made, yet the store is still switched off.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpKVStoreTest, AValueTooLargeForItsCountIsRefusedUnsent)
{
    // 0x80000000 is 2 GiB. The null data pointer is harmless only because the size is refused
    // before any byte is read. Unlike a failed request, this refusal leaves the store online.
    EXPECT_FALSE(Space("cas")->Set("huge", Blob{nullptr, 0x80000000ull}, true));
    EXPECT_TRUE(store->IsOnline());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpKVStoreTest, AZeroTimeOutGivesUpAtOnce)
{
    // A zero time-out fails the request at once and switches the store off.
    BuildDepCacheSettings::timeoutMs = 0;
    server.AnswerSlowly(10000);
    std::vector<char> value;
    EXPECT_FALSE(Space("cas")->Get("k", value));
    EXPECT_FALSE(store->IsOnline());
}

// -1 stands for no limit: every request waits for its answer, Exists past its cap too.
TEST_F(HttpKVStoreTest, ANegativeTimeOutWaitsWithoutLimit)
{
    BuildDepCacheSettings::timeoutMs = -1;
    server.Store("/cas//k", "value");
    // Both the Exists and the Get below must wait out this delay and still succeed.
    server.AnswerSlowly(400);
    RefPtr<VEK::KVStore::Namespace> cas = Space("cas");
    EXPECT_TRUE(cas->Exists("k"));
    std::vector<char> value;
    EXPECT_TRUE(cas->Get("k", value));
    EXPECT_EQ(std::string(value.begin(), value.end()), "value");
    EXPECT_TRUE(store->IsOnline());
}

TEST_F(HttpKVStoreTest, TheFactoryBuildsAnOnlineHttpStore)
{
    // The base URL carries its own path, "/base", which prefixes every target.
    RefPtr<VEK::KVStore> made = MakeRemoteKVStore(server.Url() + "/base");
    auto* http = dynamic_cast<VEK::HttpKVStore*>(made.Get());
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->GetBaseUrl(), server.Url() + "/base");
    EXPECT_TRUE(http->IsOnline());
    RefPtr<VEK::KVStore::Namespace> space;
    made->GetNamespace(&space, "hash", true);
    // Even with the push flag false, the value reaches the server, because this store is the HTTP
    // level itself: "hash" and "k" give "/base/hash//k".
    EXPECT_TRUE(space->Set("k", BlobOf("v"), false));
    EXPECT_EQ(server.Value("/base/hash//k"), "v");
}

} // namespace

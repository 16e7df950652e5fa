// The two-level front over in-memory levels that record every call.
#include "kvstore/KVStore.h"
#include "tests/kvstore/KVTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using kvtest::StdoutCapture;

// One level's values ("namespace/key") and a log of the calls its namespaces answered.
struct FakeLevel {
    // Keys are stored as "namespace/key", the same form the log uses.
    std::map<std::string, std::string> values;
    // Each call is logged before it is answered, so refused and failing calls appear too.
    std::vector<std::string> calls;
    int namespacesMade = 0;
    // When set, Set logs the call and returns false without storing anything.
    bool failSet = false;
};

class FakeNamespace : public VEK::KVStore::Namespace {
public:
    // The base Namespace is built with empty arguments; every operation below is overridden.
    FakeNamespace(FakeLevel* level, std::string name) : Namespace({}, {}), m_level(level), m_name(std::move(name)) {}

    bool Exists(const char* key) override
    {
        m_level->calls.push_back("Exists " + Full(key));
        return m_level->values.count(Full(key)) != 0;
    }
    bool Get(const char* key, std::vector<char>& out) override
    {
        m_level->calls.push_back("Get " + Full(key));
        auto it = m_level->values.find(Full(key));
        if (it == m_level->values.end())
            return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    bool Set(const char* key, const Blob& value, bool pushRemote) override
    {
        // The push flag is logged as "push" or "nopush", so tests can see exactly what the front
        // passed to each level.
        m_level->calls.push_back("Set " + Full(key) + (pushRemote ? " push" : " nopush"));
        if (m_level->failSet)
            return false;
        // The Blob's bytes are copied, so the stored value does not depend on the caller's buffer.
        m_level->values[Full(key)] = std::string(reinterpret_cast<const char*>(value.data), value.size);
        return true;
    }
    bool Remove(const char* key) override
    {
        m_level->calls.push_back("Remove " + Full(key));
        return m_level->values.erase(Full(key)) != 0;
    }

private:
    std::string Full(const char* key) const { return m_name + "/" + key; }
    FakeLevel* m_level;
    std::string m_name;
};

class FakeStore : public VEK::KVStore {
public:
    explicit FakeStore(FakeLevel* level) : KVStore({}, {}), m_level(level) {}
    // The flag is ignored, and every call builds a new namespace and counts it. The out pointer is
    // returned, which Open checks.
    RefPtr<Namespace>* GetNamespace(RefPtr<Namespace>* out, const char* name, bool) override
    {
        ++m_level->namespacesMade;
        *out = new FakeNamespace(m_level, name);
        return out;
    }

private:
    FakeLevel* m_level;
};

Blob BlobOf(const std::string& text)
{
    return Blob{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string TextOf(const std::vector<char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class KVStoreFront : public ::testing::Test {
protected:
    // Settings are reset before and after each test, so one test's switch flips cannot leak into
    // the next.
    void SetUp() override { kvtest::ResetSettings(); }
    void TearDown() override { kvtest::ResetSettings(); }

    // Absent levels are passed as nullptr. Only the namespace is returned; the RefPtr to the front
    // store is released when Open returns.
    RefPtr<VEK::KVStore::Namespace> Open(bool withLocal, bool withRemote, bool askRemote = true)
    {
        RefPtr<VEK::KVStore> store(new VEK::KVStore(withLocal ? RefPtr<VEK::KVStore>(new FakeStore(&local)) : nullptr,
                                                    withRemote ? RefPtr<VEK::KVStore>(new FakeStore(&remote)) : nullptr));
        RefPtr<VEK::KVStore::Namespace> ns;
        EXPECT_EQ(store->GetNamespace(&ns, "node", askRemote), &ns);
        return ns;
    }

    FakeLevel local;
    FakeLevel remote;
};

TEST_F(KVStoreFront, NamespaceIsNewAndOwnedByTheCaller)
{
    // Raw level pointers are passed straight to the front's constructor here.
    RefPtr<VEK::KVStore> store(new VEK::KVStore(new FakeStore(&local), new FakeStore(&remote)));
    RefPtr<VEK::KVStore::Namespace> a, b;
    store->GetNamespace(&a, "cas", true);
    store->GetNamespace(&b, "cas", true);
    ASSERT_TRUE(a && b);
    // Two requests for the same name give two distinct namespaces, each held only by the caller
    // (reference count 1). Each request also asks both levels anew, so each level counts 2.
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(local.namespacesMade, 2);
    EXPECT_EQ(remote.namespacesMade, 2);
}

TEST_F(KVStoreFront, RemoteHitIsPrintedAndWrittenThroughOnce)
{
    remote.values["node/k1"] = "remote bytes";
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    std::vector<char> out;
    {
        StdoutCapture capture;
        ASSERT_TRUE(ns->Get("k1", out));
        EXPECT_EQ(capture.Text(), "Downloaded key from remote : k1\n");
    }
    EXPECT_EQ(TextOf(out), "remote bytes");
    EXPECT_EQ(local.values["node/k1"], "remote bytes");
    // After the local miss and the remote hit, the value is copied into the local level with the
    // push flag off, so it is not sent back to the remote.
    EXPECT_EQ(local.calls, (std::vector<std::string>{"Get node/k1", "Set node/k1 nopush"}));
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"Get node/k1"}));

    std::vector<char> again;
    {
        StdoutCapture capture;
        ASSERT_TRUE(ns->Get("k1", again));
        EXPECT_EQ(capture.Text(), "");
    }
    EXPECT_EQ(TextOf(again), "remote bytes");
    // The second Get is served locally, so the remote log still holds one call.
    EXPECT_EQ(remote.calls.size(), 1u);
}

TEST_F(KVStoreFront, RemoteHitIsPrintedWhateverTheVerbosityAndAFailedCopyIsIgnored)
{
    // The download line prints even with verbose off.
    BuildDepCacheSettings::verbose = false;
    local.failSet = true;
    remote.values["node/a/b"] = "v";
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    std::vector<char> out;
    StdoutCapture capture;
    // The local level refusing the copy does not turn the remote hit into a failure.
    EXPECT_TRUE(ns->Get("a/b", out));
    EXPECT_EQ(capture.Text(), "Downloaded key from remote : a/b\n");
}

TEST_F(KVStoreFront, DisabledStoreAnswersFalseWithoutAskingItsLevels)
{
    local.values["node/k"] = "x";
    remote.values["node/k"] = "x";
    BuildDepCacheSettings::enabled = false;
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    ASSERT_TRUE(ns);
    std::vector<char> out{'u'};
    EXPECT_FALSE(ns->Exists("k"));
    EXPECT_FALSE(ns->Get("k", out));
    EXPECT_FALSE(ns->Set("k", BlobOf("y"), true));
    // With the store disabled, a namespace is still handed out, but every call answers false,
    // leaves the caller's vector as it was, and asks neither level.
    EXPECT_EQ(TextOf(out), "u");
    EXPECT_TRUE(local.calls.empty());
    EXPECT_TRUE(remote.calls.empty());
}

TEST_F(KVStoreFront, NamespaceWithoutRemoteNeverTouchesTheRemoteStore)
{
    remote.values["node/k"] = "x";
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true, false);
    std::vector<char> out;
    EXPECT_FALSE(ns->Exists("k"));
    EXPECT_FALSE(ns->Get("k", out));
    EXPECT_TRUE(ns->Set("k2", BlobOf("y"), true));
    // Opened without remote access, the namespace never even makes a remote namespace. Set still
    // succeeds through the local level.
    EXPECT_EQ(remote.namespacesMade, 0);
    EXPECT_TRUE(remote.calls.empty());
}

TEST_F(KVStoreFront, SetPushesRemotelyOnlyWhenAsked)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    EXPECT_TRUE(ns->Set("k", BlobOf("one"), false));
    EXPECT_TRUE(remote.calls.empty());
    EXPECT_EQ(local.calls, (std::vector<std::string>{"Set node/k push"}));

    // A failing remote write is tried, but Set still reports the local level's success.
    remote.failSet = true;
    EXPECT_TRUE(ns->Set("k", BlobOf("two"), true));
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"Set node/k push"}));
    EXPECT_EQ(local.values["node/k"], "two");
}

TEST_F(KVStoreFront, FailedLocalSetFailsAndIsNotPushed)
{
    local.failSet = true;
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    // The push is skipped because the local write failed first.
    EXPECT_FALSE(ns->Set("k", BlobOf("v"), true));
    EXPECT_TRUE(remote.calls.empty());
}

// The step between the levels comes once the local level holds the value and before the remote
// one is asked; never when there is no local level or it refused the value.
TEST_F(KVStoreFront, SetInStepsActsBetweenTheLevels)
{
    struct Case {
        const char* name;
        bool withLocal;
        bool localFails;
        bool result;
        int steps;
        size_t remoteSets;
    };
    const Case cases[] = {
        {"both levels", true, false, true, 1, 1},
        {"the local level refuses", true, true, false, 0, 0},
        {"no local level", false, false, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both levels are reset on each pass, because the fixture's fields are shared across the
        // loop.
        local = FakeLevel{};
        remote = FakeLevel{};
        local.failSet = c.localFails;
        RefPtr<VEK::KVStore::Namespace> ns = Open(c.withLocal, true);
        int steps = 0;
        EXPECT_EQ(ns->SetInSteps("k", BlobOf("v"), true,
                                 [&] {
                                     // The step runs after the local write and before any remote
                                     // call; it checks that order.
                                     ++steps;
                                     EXPECT_EQ(local.values["node/k"], "v");
                                     EXPECT_TRUE(remote.calls.empty());
                                 }),
                  c.result);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(remote.calls.size(), c.remoteSets);
    }
}

TEST_F(KVStoreFront, ExistsAsksTheRemoteStoreWhenTheLocalOneSaysNo)
{
    remote.values["node/r"] = "";
    local.values["node/l"] = "";
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    EXPECT_TRUE(ns->Exists("r"));
    EXPECT_TRUE(ns->Exists("l"));
    EXPECT_FALSE(ns->Exists("none"));
    // The remote level is asked only when the local one says no: never for "l".
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"Exists node/r", "Exists node/none"}));
}

TEST_F(KVStoreFront, WithoutALocalStoreEveryRemoteHitIsFetchedAgain)
{
    remote.values["node/k"] = "v";
    RefPtr<VEK::KVStore::Namespace> ns = Open(false, true);
    StdoutCapture capture;
    std::vector<char> out;
    EXPECT_TRUE(ns->Get("k", out));
    EXPECT_TRUE(ns->Get("k", out));
    EXPECT_TRUE(ns->Set("n", BlobOf("w"), true));
    // With no local level, nothing is kept between calls, so each Get downloads and prints again.
    // Set goes straight to the remote level.
    EXPECT_EQ(capture.Text(), "Downloaded key from remote : k\nDownloaded key from remote : k\n");
    EXPECT_EQ(remote.values["node/n"], "w");
}

TEST_F(KVStoreFront, StoreWithoutLevelsHandsOutEmptyNamespaces)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(false, false);
    std::vector<char> out;
    EXPECT_FALSE(ns->Exists("k"));
    EXPECT_FALSE(ns->Get("k", out));
    // A front with no levels finds nothing, yet its Set reports success.
    EXPECT_TRUE(ns->Set("k", BlobOf("v"), true));
}

TEST_F(KVStoreFront, LevelSwitchesKeepALevelOut)
{
    local.values["node/k"] = "local";
    remote.values["node/k"] = "remote";
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    std::vector<char> out;
    // With the local level switched off, the remote value is found and printed.
    BuildDepCacheSettings::useLocal = false;
    StdoutCapture capture;
    EXPECT_TRUE(ns->Get("k", out));
    EXPECT_EQ(TextOf(out), "remote");
    BuildDepCacheSettings::useLocal = true;
    BuildDepCacheSettings::useRemote = false;
    EXPECT_FALSE(ns->Exists("other"));
    // With the remote level switched off, Exists fails without asking it, and a push never reaches
    // it.
    EXPECT_TRUE(ns->Set("k2", BlobOf("v"), true));
    EXPECT_EQ(remote.values.count("node/k2"), 0u);
    EXPECT_EQ(capture.Text(), "Downloaded key from remote : k\n");
}

TEST_F(KVStoreFront, RemoveDropsTheLocalCopyOnlyAndNeverAsksTheRemoteStore)
{
    local.values["node/k"] = "bad";
    remote.values["node/k"] = "bad";
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    // The first Remove deletes the local copy and succeeds. The second finds nothing and returns
    // false, and the remote copy is never touched.
    EXPECT_TRUE(ns->Remove("k"));
    EXPECT_FALSE(ns->Remove("k"));
    EXPECT_EQ(local.values.count("node/k"), 0u);
    EXPECT_EQ(local.calls, (std::vector<std::string>{"Remove node/k", "Remove node/k"}));
    EXPECT_EQ(remote.values["node/k"], "bad");
    EXPECT_TRUE(remote.calls.empty());
}

TEST_F(KVStoreFront, RemoveWithoutALocalStoreRemovesNothing)
{
    remote.values["node/k"] = "v";
    // With no local level, Remove fails in both configurations without asking the remote level.
    EXPECT_FALSE(Open(false, true)->Remove("k"));
    EXPECT_FALSE(Open(false, false)->Remove("k"));
    EXPECT_EQ(remote.values["node/k"], "v");
    EXPECT_TRUE(remote.calls.empty());
}

TEST_F(KVStoreFront, ValuesOf2GiBAndMoreAreRefused)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(true, true);
    // The Blob points at this single byte, so the refusal must come before any level reads the
    // data.
    const uint8_t byte = 0;
    // The levels would see the size cut to 32 bits; no level may be asked at all.
    for (uint64_t size : {uint64_t(0x80000000u), uint64_t(0x100000005ull)}) {
        // 0x100000005 cut to 32 bits would be 5; 0x80000000 is the smallest refused size, 2 GiB.
        EXPECT_FALSE(ns->Set("big", Blob{&byte, size}, true));
    }
    EXPECT_TRUE(local.calls.empty());
    EXPECT_TRUE(remote.calls.empty());
}

} // namespace

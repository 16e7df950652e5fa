// The local directory store on the native file system: layout, values, refused keys.
#include "blocks/LZ4Block.h"
#include "blocks/MemoryBlock.h"
#include "kvstore/FSKVStore.h"
#include "tests/kvstore/KVTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using kvtest::ListTree;
using kvtest::ReadFile;

Blob BlobOf(const std::string& text)
{
    return Blob{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string TextOf(const std::vector<char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class FSKVStoreTest : public kvtest::NativeMountTest {
protected:
    RefPtr<VEK::KVStore::Namespace> Open(const std::string& root, const char* name = "node")
    {
        RefPtr<VEK::KVStore> store(new VEK::FSKVStore(root));
        RefPtr<VEK::KVStore::Namespace> ns;
        store->GetNamespace(&ns, name, true);
        return ns;
    }
    VEK::FSKVStore::FSNamespace* AsFS(const RefPtr<VEK::KVStore::Namespace>& ns)
    {
        return static_cast<VEK::FSKVStore::FSNamespace*>(ns.Get());
    }
};

struct LayoutCase {
    const char* key;
    const char* file;  // under the namespace folder
};

TEST_F(FSKVStoreTest, KeysLieInTheirPrefixFolders)
{
    const LayoutCase cases[] = {
        {"a", "__/a"},
        {"ab", "__/ab"},
        {"abc", "ab/abc"},
        {"x/y\\z", "x+/x+y+z"},
        {"/ab", "+a/+ab"},
        {"\\\\", "__/++"},
        {"a+b", "a+/a+b"},
        {"0123456789ABCDEF0123456789ABCDEF", "01/0123456789ABCDEF0123456789ABCDEF"},
        {"__x", "__/__x"},
    };
    const std::string root = temp.Path();
    RefPtr<VEK::KVStore::Namespace> ns = Open(root);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(AsFS(ns)->MakePath(c.key), root + "/node/" + "/" + c.file);
        const std::string value = std::string("value of ") + c.key;
        ASSERT_TRUE(ns->Set(c.key, BlobOf(value), false));
        EXPECT_EQ(ReadFile(root + "/node/" + c.file), value);
        EXPECT_TRUE(ns->Exists(c.key));
        std::vector<char> out;
        ASSERT_TRUE(ns->Get(c.key, out));
        EXPECT_EQ(TextOf(out), value);
    }
    EXPECT_EQ(ListTree(root).size(), std::size(cases));
}

TEST_F(FSKVStoreTest, RootEndingInASeparatorGivesADoubledOne)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path() + "/", "cas");
    EXPECT_EQ(AsFS(ns)->MakePath("abcd"), temp.Path() + "//cas//ab/abcd");
    ASSERT_TRUE(ns->Set("abcd", BlobOf("v"), true));
    EXPECT_EQ(ReadFile(temp / "cas/ab/abcd"), "v");
}

TEST_F(FSKVStoreTest, WritingMakesTheNamespaceAndPrefixFolders)
{
    const std::string root = temp / "deeper/root";
    RefPtr<VEK::KVStore::Namespace> ns = Open(root, "hash");
    EXPECT_FALSE(std::filesystem::exists(root));
    ASSERT_TRUE(ns->Set("key", BlobOf("v"), false));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/hash/ke"));
}

TEST_F(FSKVStoreTest, ShorterValueReplacesALongerOneExactly)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    ASSERT_TRUE(ns->Set("key", BlobOf(std::string(5000, 'L')), false));
    ASSERT_TRUE(ns->Set("key", BlobOf("short"), false));
    EXPECT_EQ(ReadFile(temp / "node/ke/key"), "short");
    std::vector<char> out;
    ASSERT_TRUE(ns->Get("key", out));
    EXPECT_EQ(TextOf(out), "short");
}

TEST_F(FSKVStoreTest, EmptyValueIsAnEmptyFile)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    ASSERT_TRUE(ns->Set("empty", Blob{nullptr, 0}, false));
    EXPECT_TRUE(ns->Exists("empty"));
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "node/em/empty"));
    EXPECT_EQ(std::filesystem::file_size(temp / "node/em/empty"), 0u);
    std::vector<char> out{'x', 'y'};
    ASSERT_TRUE(ns->Get("empty", out));
    EXPECT_TRUE(out.empty());
}

TEST_F(FSKVStoreTest, MissingKeyLeavesTheOutputUntouched)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    std::vector<char> out{'k', 'e', 'p', 't'};
    EXPECT_FALSE(ns->Exists("missing"));
    EXPECT_FALSE(ns->Get("missing", out));
    EXPECT_EQ(TextOf(out), "kept");
}

TEST_F(FSKVStoreTest, KeysThatNameNoFileInTheNamespaceAreRefused)
{
    const std::string root = temp / "root";
    RefPtr<VEK::KVStore::Namespace> ns = Open(root);
    ASSERT_TRUE(ns->Set("abc", BlobOf("real"), false));  // makes node/ and node/ab
    ASSERT_TRUE(ns->Set("zz", BlobOf("short"), false));  // makes node/__
    for (const char* key : {"", ".", "..", "..x", "../../escape", "..\\up", "a:b", "ab*c"}) {
        SCOPED_TRACE(key);
        std::vector<char> out{'u'};
        EXPECT_FALSE(ns->Exists(key));
        EXPECT_FALSE(ns->Set(key, BlobOf("evil"), false));
        EXPECT_FALSE(ns->Get(key, out));
        EXPECT_FALSE(ns->Remove(key));
        EXPECT_EQ(TextOf(out), "u");
    }
    EXPECT_EQ(ListTree(temp.Path()), (std::vector<std::string>{"root/node/__/zz", "root/node/ab/abc"}));
}

TEST_F(FSKVStoreTest, LeftOverNewFilesAreNeverReadAsValues)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    ASSERT_TRUE(ns->Set("~~abc", BlobOf("tilde key"), false));
    ASSERT_TRUE(ns->Set("ab", BlobOf("short key"), false));
    ASSERT_TRUE(ns->Set("abc", BlobOf("plain key"), false));
    // What a writer that died between creating and moving its file leaves behind.
    kvtest::WriteFile(temp / "node/ab/~~.tmp-1-2-3", "half");
    kvtest::WriteFile(temp / "node/__/~~.tmp-1-2-3", "half");
    kvtest::WriteFile(temp / "node/~~/~!.tmp-1-2-3", "half");
    ASSERT_TRUE(ns->Set("abc", BlobOf("again"), false));
    std::vector<char> out;
    ASSERT_TRUE(ns->Get("abc", out));
    EXPECT_EQ(TextOf(out), "again");
    // Only the stored keys and the planted files: every write cleaned up after itself.
    EXPECT_EQ(ListTree(temp / "node"), (std::vector<std::string>{"__/ab", "__/~~.tmp-1-2-3", "ab/abc",
                                                                 "ab/~~.tmp-1-2-3", "~~/~!.tmp-1-2-3", "~~/~~abc"}));
}

TEST_F(FSKVStoreTest, SymbolicLinkAtAValueIsReplacedNotWrittenThrough)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    ASSERT_TRUE(ns->Set("abc", BlobOf("first"), false));
    kvtest::WriteFile(temp / "victim", "do not touch");
    std::filesystem::remove(temp / "node/ab/abc");
    std::filesystem::create_symlink(temp / "victim", temp / "node/ab/abc");
    ASSERT_TRUE(ns->Set("abc", BlobOf("new value"), false));
    EXPECT_EQ(ReadFile(temp / "victim"), "do not touch");
    EXPECT_FALSE(std::filesystem::is_symlink(temp / "node/ab/abc"));
    EXPECT_EQ(ReadFile(temp / "node/ab/abc"), "new value");
}

TEST_F(FSKVStoreTest, RemoveDeletesOnlyTheKeysFile)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path(), "cas");
    ASSERT_TRUE(ns->Set("abc", BlobOf("gone"), false));
    ASSERT_TRUE(ns->Set("abd", BlobOf("kept"), false));
    ASSERT_TRUE(ns->Set("x/y", BlobOf("gone too"), false));
    EXPECT_TRUE(ns->Remove("abc"));
    EXPECT_TRUE(ns->Remove("x/y"));
    EXPECT_FALSE(ns->Exists("abc"));
    EXPECT_FALSE(ns->Remove("abc"));
    EXPECT_FALSE(ns->Remove("missing"));
    EXPECT_FALSE(ns->Remove("zz"));  // in a prefix folder that was never made
    EXPECT_EQ(ListTree(temp.Path()), (std::vector<std::string>{"cas/ab/abd"}));
    EXPECT_EQ(ReadFile(temp / "cas/ab/abd"), "kept");
}

TEST_F(FSKVStoreTest, RemoveTakesASymbolicLinkAwayNotItsTarget)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    ASSERT_TRUE(ns->Set("abc", BlobOf("first"), false));
    kvtest::WriteFile(temp / "victim", "do not touch");
    std::filesystem::remove(temp / "node/ab/abc");
    std::filesystem::create_symlink(temp / "victim", temp / "node/ab/abc");
    EXPECT_TRUE(ns->Remove("abc"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp / "node/ab/abc")));
    EXPECT_EQ(ReadFile(temp / "victim"), "do not touch");
}

TEST_F(FSKVStoreTest, RemoveLeavesAFolderInThePlaceOfAValue)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    std::filesystem::create_directories(temp / "node/ab/abc/inner");
    EXPECT_FALSE(ns->Remove("abc"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "node/ab/abc/inner"));
}

TEST_F(FSKVStoreTest, FolderInThePlaceOfAValueFailsTheWriteAndLeavesNothing)
{
    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    std::filesystem::create_directories(temp / "node/ab/abc");
    EXPECT_FALSE(ns->Set("abc", BlobOf("v"), false));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "node/ab/abc"));
    EXPECT_TRUE(ListTree(temp.Path()).empty());
    std::vector<char> out;
    EXPECT_FALSE(ns->Get("abc", out));
}

TEST_F(FSKVStoreTest, ValueHeldAsAPageCompressedContainerIsReadDecompressed)
{
    std::string plain;
    for (int i = 0; i < 70000; ++i)
        plain += static_cast<char>('a' + i % 7);
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    {
        RefPtr<VEK::LZ4Block> codec(new VEK::LZ4Block);
        ASSERT_EQ(codec->Create(file, 0x10000, 0), nullptr);
        ASSERT_EQ(codec->SetSize(plain.size()), nullptr);
        ASSERT_EQ(codec->Write(0, plain.data(), plain.size()), nullptr);
        ASSERT_EQ(codec->Flush(false), nullptr);
    }
    std::string container(file->GetSize(), '\0');
    ASSERT_EQ(file->Read(0, container.data(), container.size()), nullptr);
    ASSERT_EQ(container.compare(0, 4, "LZ4 "), 0);

    RefPtr<VEK::KVStore::Namespace> ns = Open(temp.Path());
    ASSERT_TRUE(ns->Set("packed", BlobOf(container), false));
    EXPECT_EQ(ReadFile(temp / "node/pa/packed"), container);
    std::vector<char> out;
    ASSERT_TRUE(ns->Get("packed", out));
    EXPECT_EQ(TextOf(out), plain);
}

TEST_F(FSKVStoreTest, RemoteHitIsCopiedIntoTheLocalFolder)
{
    // A second directory store stands in for the remote level.
    RefPtr<VEK::KVStore> remote(new VEK::FSKVStore(temp / "remote"));
    RefPtr<VEK::KVStore> store(new VEK::KVStore(new VEK::FSKVStore(temp / "local"), remote));
    {
        RefPtr<VEK::KVStore::Namespace> remoteNs;
        remote->GetNamespace(&remoteNs, "cas", false);
        ASSERT_TRUE(remoteNs->Set("0011", BlobOf("content"), false));
    }
    RefPtr<VEK::KVStore::Namespace> ns;
    store->GetNamespace(&ns, "cas", true);
    std::vector<char> out;
    kvtest::StdoutCapture capture;
    ASSERT_TRUE(ns->Get("0011", out));
    EXPECT_EQ(capture.Text(), "Downloaded key from remote : 0011\n");
    EXPECT_EQ(ReadFile(temp / "local/cas/00/0011"), "content");
}

} // namespace

// Build descriptions and content hashes. Expected values were computed once with xxhsum -H2
// (XXH3-128) on the same bytes; xxhsum prints the canonical big-endian form, so the constants
// here are its 16 bytes in reverse order (the hash as held in memory, low half first).
#include "blocks/LZ4Block.h"
#include "blocks/MemoryBlock.h"
#include "blocks/ZstdBlock.h"
#include "kvstore/BuildDepCacheStore.h"
#include "kvstore/BuildNode.h"
#include "kvstore/FSKVStore.h"
#include "kvstore/HashText.h"
#include "tests/kvstore/KVTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

// printf 'hello texmill\n'
const char kContent[] = "hello texmill\n";
const char kContentHash[] = "F11B0ABC6B593784ECB4CED39291B202";
// no bytes
const char kEmptyHash[] = "7F498D4624C30160D8984701D306AA99";
// the four bytes 07 00 00 00
const char kVersion7Hash[] = "B79CCFB2AEB78492A8E13FEAFA6C43BC";
// 07 00 00 00, "1|0|0|0|0|1|3|1", the 16 bytes of kContentHash
const char kProcessHash[] = "A305F7D80E3A4E6054B265BA056BB216";
// the same with sixteen zero bytes for a missing input
const char kProcessHashMissingInput[] = "6056A569629B011933C976DCC081EF21";
// kContentHash's bytes then kEmptyHash's, and the other way round
const char kTwoOutputsHash[] = "1654A11A3E32DB71B97B7175B5D605DD";
const char kTwoOutputsSwappedHash[] = "835612F40E773B07B087474524D1F441";
// 9 MiB + 123 bytes, byte i = (7i + i / 4096) mod 256: three 4 MiB pieces, the last short
const char kBigHash[] = "B6222FC470664CFB3CCEE0656868D55D";

// Fills 9 MiB + 123 bytes with byte i = (7i + i / 4096) mod 256. Since 7 × 4096 is a multiple of
// 256, each 4096-byte stretch is the one before shifted by one. For example, byte 0 is 0 and byte
// 4096 is 1.
std::string BigContent()
{
    std::string data(9 * 1024 * 1024 + 123, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 4096) & 255);
    return data;
}

// Packs data through an LZ4 or Zstd page-compress block into an in-memory file and returns that
// file's raw bytes. A test can then write a container whose content is data. Each step of the
// block is expected to return nullptr.
std::string ContainerOf(const std::string& data, bool zstd)
{
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    {
        RefPtr<VEK::CPageCompressBlock> block(zstd ? static_cast<VEK::CPageCompressBlock*>(new VEK::ZstdBlock)
                                                   : static_cast<VEK::CPageCompressBlock*>(new VEK::LZ4Block));
        EXPECT_EQ(block->Create(file, 65536, 0), nullptr);
        EXPECT_EQ(block->SetSize(data.size()), nullptr);
        EXPECT_EQ(block->Write(0, data.data(), data.size()), nullptr);
        EXPECT_EQ(block->Flush(false), nullptr);
    }
    // The block's RefPtr was released at the closing brace, after Flush. The size taken here
    // covers what the block left in the memory file.
    std::string bytes(file->GetSize(), '\0');
    EXPECT_EQ(file->Read(0, bytes.data(), bytes.size()), nullptr);
    return bytes;
}

class BuildNodeHashes : public kvtest::NativeMountTest {
protected:
    // Drops whatever store a test or subclass installed through BuildDepCacheStore(), so the next
    // test starts without one.
    void TearDown() override
    {
        BuildDepCacheStore().Reset();
        NativeMountTest::TearDown();
    }

    // Gives the node whose process hash is kProcessHash when path holds kContent: version 7, that
    // settings string and one input.
    BuildNode NodeWithInput(const std::string& path)
    {
        BuildNode node;
        node.version = 7;
        node.settings = "1|0|0|0|0|1|3|1";
        node.inputs.emplace_back(path.c_str());
        return node;
    }
};

TEST_F(BuildNodeHashes, ProcessHashOfVersionAlone)
{
    BuildNode node;
    node.version = 7;
    // Empty settings and no inputs add no bytes, so the result is the hash of the version's four
    // bytes alone. ComputeProcessHash also keeps it in processHash.
    EXPECT_EQ(HashToHex(node.ComputeProcessHash("")), kVersion7Hash);
    EXPECT_EQ(HashToHex(node.processHash), kVersion7Hash);
}

TEST_F(BuildNodeHashes, ProcessHashOfSettingsAndInputContent)
{
    kvtest::WriteFile(temp / "in.png", kContent);
    BuildNode node = NodeWithInput(temp / "in.png");
    EXPECT_EQ(HashToHex(node.ComputeProcessHash("")), kProcessHash);

    node.comment = "a comment does not count";
    EXPECT_EQ(HashToHex(node.ComputeProcessHash("")), kProcessHash);

    // A missing file still enters the hash, so the result differs from the present-file one.
    node.inputs[0].path = temp / "missing.png";
    EXPECT_EQ(HashToHex(node.ComputeProcessHash("")), kProcessHashMissingInput);
}

TEST_F(BuildNodeHashes, ProcessHashChangesWithEveryPart)
{
    kvtest::WriteFile(temp / "in.png", kContent);
    const Hash128 base = NodeWithInput(temp / "in.png").ComputeProcessHash("");
    {
        BuildNode n = NodeWithInput(temp / "in.png");
        n.settings = "1|0|0|0|0|1|4|1";
        EXPECT_FALSE(SameHash(n.ComputeProcessHash(""), base));
    }
    {
        BuildNode n = NodeWithInput(temp / "in.png");
        n.version = 8;
        EXPECT_FALSE(SameHash(n.ComputeProcessHash(""), base));
    }
    {
        // This content differs from kContent only in the case of one letter, a single bit, and
        // that must still change the process hash.
        kvtest::WriteFile(temp / "other.png", "hello texmilL\n");
        BuildNode n = NodeWithInput(temp / "other.png");
        EXPECT_FALSE(SameHash(n.ComputeProcessHash(""), base));
    }
}

TEST_F(BuildNodeHashes, FeederReplacesTheFile)
{
    BuildNode node;
    node.version = 7;
    node.inputs.emplace_back((temp / "never-read").c_str());
    // The feeder passes a length of zero, and the result equals kVersion7Hash. With a feeder, the
    // input adds only what the feeder writes: not the file, which does not exist, and not sixteen
    // zero bytes.
    node.inputs[0].feed = [](VEK::HashStream* h) { h->Update("\x07\x00\x00\x00", 0); };
    EXPECT_EQ(HashToHex(node.ComputeProcessHash("")), kVersion7Hash);
}

TEST_F(BuildNodeHashes, DestinationHashOfNoneOneAndTwoOutputs)
{
    kvtest::WriteFile(temp / "a", kContent);
    kvtest::WriteFile(temp / "b", "");
    BuildNode none;
    // With no outputs, the destination hash is zero.
    EXPECT_TRUE(IsZeroHash(none.ComputeDestinationHash("")));

    BuildNode one;
    one.outputs.emplace_back((temp / "a").c_str());
    // With one output, the destination hash is that output's content hash itself, also kept in
    // outputs[0].hash.
    EXPECT_EQ(HashToHex(one.ComputeDestinationHash("")), kContentHash);
    EXPECT_EQ(HashToHex(one.outputs[0].hash), kContentHash);

    BuildNode two;
    two.outputs.emplace_back((temp / "a").c_str());
    two.outputs.emplace_back((temp / "b").c_str());
    EXPECT_EQ(HashToHex(two.ComputeDestinationHash("")), kTwoOutputsHash);
    EXPECT_EQ(HashToHex(two.outputs[1].hash), kEmptyHash);
    // Order counts: swapping the two outputs gives a different destination hash.
    std::swap(two.outputs[0], two.outputs[1]);
    EXPECT_EQ(HashToHex(two.ComputeDestinationHash("")), kTwoOutputsSwappedHash);
}

TEST_F(BuildNodeHashes, DataWithHashIsNotReadFromDiskButDataWithoutHashIs)
{
    kvtest::WriteFile(temp / "a", kContent);
    BuildNode node;
    node.outputs.emplace_back((temp / "a").c_str());
    // With data present and a nonzero hash, the stored hash is used and neither the data nor the
    // file is hashed. Zeroing the hash below makes the function read the file, although data is
    // still set.
    node.outputs[0].data = {'x'};
    node.outputs[0].hash = HexToHash(kEmptyHash);  // deliberately not the data's hash
    EXPECT_EQ(HashToHex(node.ComputeDestinationHash("")), kEmptyHash);
    node.outputs[0].hash = Hash128{};
    EXPECT_EQ(HashToHex(node.ComputeDestinationHash("")), kContentHash);
}

TEST_F(BuildNodeHashes, MissingOutputHashesToZero)
{
    BuildNode node;
    node.outputs.emplace_back((temp / "missing").c_str());
    EXPECT_TRUE(IsZeroHash(node.ComputeDestinationHash("")));
}

TEST_F(BuildNodeHashes, OutputComputeHash)
{
    BuildOutputFile out("x");
    // With no data, ComputeHash gives the hash of zero bytes, not the zero hash.
    out.ComputeHash();
    EXPECT_EQ(HashToHex(out.hash), kEmptyHash);
    out.data.assign(kContent, kContent + sizeof(kContent) - 1);
    out.ComputeHash();
    EXPECT_EQ(HashToHex(out.hash), kContentHash);
}

TEST_F(BuildNodeHashes, FileHashInPiecesAndOfEmptyAndMissingFiles)
{
    kvtest::WriteFile(temp / "big", BigContent());
    kvtest::WriteFile(temp / "empty", "");
    // The big file is read in pieces, yet it must match the hash of all its bytes at once. An
    // empty file gives the empty hash, while a missing or unreadable path gives zero, so the two
    // cases stay apart.
    EXPECT_EQ(HashToHex(ComputeFileHash(temp / "big")), kBigHash);
    EXPECT_EQ(HashToHex(ComputeFileHash(temp / "empty")), kEmptyHash);
    EXPECT_TRUE(IsZeroHash(ComputeFileHash(temp / "missing")));
    EXPECT_TRUE(IsZeroHash(ComputeFileHash(temp.Path())));  // a folder cannot be read
}

TEST_F(BuildNodeHashes, ContainerHashesAsItsContent)
{
    const std::string big = BigContent();
    for (bool zstd : {false, true}) {
        const std::string container = ContainerOf(big, zstd);
        // Makes sure the container is not the raw bytes, so a match below can only come from
        // unpacking it.
        ASSERT_NE(container.substr(0, 4), big.substr(0, 4));
        kvtest::WriteFile(temp / "packed", container);
        EXPECT_EQ(HashToHex(ComputeFileHash(temp / "packed")), kBigHash) << (zstd ? "zstd" : "lz4");
    }
}

TEST_F(BuildNodeHashes, BlobOfEmptyVector)
{
    std::vector<char> empty;
    // An empty vector gives a zero size; a filled one gives its size and points at the vector's
    // own storage.
    EXPECT_EQ(BlobOf(empty).size, 0u);
    std::vector<char> three{'a', 'b', 'c'};
    EXPECT_EQ(BlobOf(three).size, 3u);
    EXPECT_EQ(BlobOf(three).data, reinterpret_cast<const uint8_t*>(three.data()));
}

// The per-path file-hash records, used only with a non-empty switch.
class FileHashRecords : public BuildNodeHashes {
protected:
    // Installs a store with only a local FSKVStore level under root and no remote, so every record
    // written lands under root.
    void SetUp() override
    {
        BuildNodeHashes::SetUp();
        root = temp / "store";
        BuildDepCacheStore() = new VEK::KVStore(RefPtr<VEK::KVStore>(new VEK::FSKVStore(root)), nullptr);
    }

    static void SetTime(const std::string& path, time_t t)
    {
        // Sets both access and modification time to t, giving each record a known time to hold.
        struct utimbuf times{t, t};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    }

    std::string root;
};

TEST_F(FileHashRecords, EmptySwitchNeitherReadsNorWritesRecords)
{
    kvtest::WriteFile(temp / "f", kContent);
    // The empty switch still hashes the file but leaves the store untouched.
    EXPECT_EQ(HashToHex(GetFileHash("", temp / "f")), kContentHash);
    EXPECT_TRUE(kvtest::ListTree(root).empty());
}

TEST_F(FileHashRecords, UnchangedFileAnsweredFromItsRecordUntilTouched)
{
    const std::string f = temp / "f";
    kvtest::WriteFile(f, kContent);
    SetTime(f, 1000000);
    // The first lookup with a switch stores one record.
    EXPECT_EQ(HashToHex(GetFileHash("on", f)), kContentHash);
    ASSERT_EQ(kvtest::ListTree(root).size(), 1u);

    // New content, old time: the record answers, the file is not read.
    kvtest::WriteFile(f, "");
    SetTime(f, 1000000);
    EXPECT_EQ(HashToHex(GetFileHash("on", f)), kContentHash);

    // A later time: hashed again and the record rewritten.
    SetTime(f, 1000001);
    EXPECT_EQ(HashToHex(GetFileHash("on", f)), kEmptyHash);
    // Same time as the rewritten record, so this lookup is answered from it. Its text is checked
    // below.
    SetTime(f, 1000001);
    EXPECT_EQ(HashToHex(GetFileHash("on", f)), kEmptyHash);
    const std::string record = kvtest::ReadFile(root + "/hash/" + kvtest::ListTree(root + "/hash")[0]);
    EXPECT_EQ(record, std::string("{\n    \"time\": 1000001,\n    \"hash\": \"") + kEmptyHash + "\"\n}");
}

TEST_F(FileHashRecords, UnusableRecordsAreIgnoredAndOverwritten)
{
    const std::string f = temp / "f";
    kvtest::WriteFile(f, kContent);
    SetTime(f, 1000000);
    RefPtr<VEK::KVStore::Namespace> space;
    // Opens the "hash" namespace the records use, keyed by the file's path, to plant records
    // directly.
    BuildDepCacheStore()->GetNamespace(&space, "hash", false);
    const std::string stale = std::string("{\"time\": 0, \"hash\": \"") + kEmptyHash + "\"}";
    const std::string zero = "{\"time\": 2000000, \"hash\": \"nonsense\"}";
    // Each bad record is written over the same key before a lookup, which must skip it and hash
    // the file.
    for (const std::string& bad : {std::string("not json"), stale, zero}) {
        ASSERT_TRUE(space->Set(f.c_str(), Blob{reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}, false));
        EXPECT_EQ(HashToHex(GetFileHash("on", f)), kContentHash) << bad;
    }
}

} // namespace

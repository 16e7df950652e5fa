// Codec detection as readers apply it after opening a file.
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"

#include <gtest/gtest.h>

using namespace blocktest;

namespace {

// Wraps bytes in a memory block and lets DetectBlockCodec replace it; raw receives the block's
// pointer beforehand, so a test can tell whether a codec wrapper took its place.
RefPtr<VEK::IBlock> Detect(const Bytes& bytes, uint32_t flags, VEK::IBlock** raw = nullptr)
{
    RefPtr<VEK::IBlock> block = MemoryBlockOf(bytes);
    if (raw)
        *raw = block.Get();
    VEK::DetectBlockCodec(&block, flags);
    return block;
}

// A block that names its codec through metadata, whatever its bytes say.
class TaggedBlock : public VEK::CMemoryBlock {
public:
    // The number answered for the CompressorName key; any other key gets MetadataNotFound with
    // value left alone.
    uint32_t codec = 0;
    ErrorKind GetMetadata(const NameHandle& key, uint32_t* value) override
    {
        if (key != VEK::CompressorName())
            return Errors::MetadataNotFound;
        *value = codec;
        return nullptr;
    }
};

} // namespace

// Three entries: entry 0 has no factory, while entries 1 and 2 pair a signature with the LZ4 and
// zstd openers.
TEST(CodecDetection, Table)
{
    ASSERT_EQ(VEK::kBlockCodecCount, 3u);
    EXPECT_EQ(VEK::BlockCodecTable[0].factory, nullptr);
    EXPECT_EQ(VEK::BlockCodecTable[1].signature, 0x20345A4Cu);
    EXPECT_EQ(VEK::BlockCodecTable[1].factory, &VEK::OpenLZ4Block);
    EXPECT_EQ(VEK::BlockCodecTable[2].signature, 0x4454535Au);
    EXPECT_EQ(VEK::BlockCodecTable[2].factory, &VEK::OpenZstdBlock);
    EXPECT_EQ(VEK::CompressorName(), InternName("Compressor"));
}

TEST(CodecDetection, ContainersOpenThroughTheirCodec)
{
    const Bytes data = MakeData(70000, 4);
    VEK::IBlock* raw = nullptr;
    RefPtr<VEK::IBlock> z = Detect(WriteContainer(Codec::Zstd, data, 65536, 0), 1, &raw);
    // With flag 1 a zstd container is replaced by a ZstdBlock that decodes the 70000 bytes back;
    // an LZ4 container likewise becomes an LZ4Block.
    ASSERT_NE(z.Get(), raw);
    EXPECT_NE(dynamic_cast<VEK::ZstdBlock*>(z.Get()), nullptr);
    EXPECT_EQ(z->GetSize(), data.size());
    EXPECT_EQ(ContentOf(z.Get()), data);

    RefPtr<VEK::IBlock> l = Detect(WriteContainer(Codec::LZ4Fast, data, 65536, 1), 1);
    EXPECT_NE(dynamic_cast<VEK::LZ4Block*>(l.Get()), nullptr);
    EXPECT_EQ(ContentOf(l.Get()), data);
}

TEST(CodecDetection, RawCases)
{
    const Bytes container = WriteContainer(Codec::LZ4HC, MakeData(1000, 1), 256, 0);
    Bytes zeroWord = container;
    // Zeroing bytes 8 to 11, or changing byte 3, of a valid container is enough to keep it raw.
    zeroWord[8] = zeroWord[9] = zeroWord[10] = zeroWord[11] = 0;
    Bytes notSpace = container;
    notSpace[3] = 'x';
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t flags;
    } cases[] = {
        {"three bytes", Bytes{'L', 'Z', '4'}, 1},
        {"empty", Bytes{}, 1},
        {"page word 0", zeroWord, 1},
        {"fourth byte not a space", notSpace, 1},
        {"raw flag", container, 0x41},
        {"write flag", container, 0x03},
        {"plain text", Bytes{'h', 'e', 'l', 'l', 'o'}, 1},
    };
    // Every case must come back as the very block it went in as, bytes untouched: too short,
    // empty, altered, opened with flags 0x41 or 0x03, or plain text.
    for (const auto& c : cases) {
        VEK::IBlock* raw = nullptr;
        RefPtr<VEK::IBlock> b = Detect(c.bytes, c.flags, &raw);
        EXPECT_EQ(b.Get(), raw) << c.name;
        EXPECT_EQ(ContentOf(b.Get()), c.bytes) << c.name;
    }
}

TEST(CodecDetection, MetadataNamesTheCodec)
{
    const Bytes data = MakeData(3000, 8);
    Bytes container = WriteContainer(Codec::Zstd, data, 1024, 0);
    RefPtr<TaggedBlock> tagged(new TaggedBlock);
    tagged->Assign(container.data(), container.size());
    tagged->codec = 2;
    RefPtr<VEK::IBlock> b(tagged.Get());
    // Codec 2 from metadata picks the zstd entry, so the block is wrapped and decodes to the
    // original 3000 bytes.
    VEK::DetectBlockCodec(&b, 1);
    EXPECT_NE(b.Get(), tagged.Get());
    EXPECT_EQ(ContentOf(b.Get()), data);

    // Metadata wins over the bytes: codec 0 keeps a real container raw.
    tagged->codec = 0;
    // b is pointed back at the tagged block, since the previous detection replaced it.
    b = tagged.Get();
    VEK::DetectBlockCodec(&b, 1);
    EXPECT_EQ(b.Get(), tagged.Get());
    // A codec number outside the table is ignored.
    tagged->codec = 7;
    // b is still the tagged block here, as codec 0 left it unwrapped.
    VEK::DetectBlockCodec(&b, 1);
    EXPECT_EQ(b.Get(), tagged.Get());
}

TEST(CodecDetection, WrapperKeepsTheRawBlockAlive)
{
    const Bytes data = MakeData(500, 9);
    RefPtr<VEK::IBlock> b = MemoryBlockOf(WriteContainer(Codec::LZ4HC, data, 256, 0));
    VEK::IBlock* raw = b.Get();
    // The raw block's count is taken before detection; afterwards it is the same, as the wrapper
    // holds the reference that b gave up.
    const int32_t before = raw->GetRefCount();
    VEK::DetectBlockCodec(&b, 1);
    ASSERT_NE(b.Get(), raw);
    EXPECT_EQ(raw->GetRefCount(), before);  // our reference moved to the wrapper
    EXPECT_EQ(ContentOf(b.Get()), data);
}

// The shared Move of every block: chunking, direction, bounds, failures; and the shared
// metadata answers.
#include "ContainerTestUtil.h"

#include "core/Allocator.h"
#include "tests/core/LimitedAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

using namespace blocktest;

namespace {

// A memory block that records every Read and Write and can fail the n-th one.
class RecordingBlock : public VEK::CMemoryBlock {
public:
    // One call as the block saw it: kind 'R' or 'W', its offset and its byte count, kept in call
    // order.
    struct Op { char kind; uint64_t offset; uint64_t count; };
    std::vector<Op> ops;
    // Zero-based index of the read or write to refuse; -1 refuses none, since the counters start
    // at 0 and only grow.
    int failReadAt = -1;
    int failWriteAt = -1;
    int reads = 0;
    int writes = 0;

    ErrorKind Read(uint64_t offset, void* destination, uint64_t count) override
    {
        ops.push_back({'R', offset, count});
        // The call is logged before it is refused, and the counter advances either way, so
        // failReadAt 2 refuses the third read.
        if (reads++ == failReadAt)
            return ReportError(Errors::InvalidFormat, "read refused");
        return CMemoryBlock::Read(offset, destination, count);
    }
    ErrorKind Write(uint64_t offset, const void* source, uint64_t count) override
    {
        ops.push_back({'W', offset, count});
        if (writes++ == failWriteAt)
            return ReportError(Errors::NotImplemented, "write refused");
        return CMemoryBlock::Write(offset, source, count);
    }
};

// A recording block holding size bytes made by MakeData with seed 7; callers clear ops before the
// call they check, dropping whatever filling or reading left there.
RefPtr<RecordingBlock> MakeBlock(uint64_t size)
{
    RefPtr<RecordingBlock> b(new RecordingBlock);
    Bytes data = MakeData(size, 7, false);
    b->Assign(data.data(), data.size());
    return b;
}

// The chunk size the tests expect Move to copy in: per chunk one Read, then one Write, of at most
// this many bytes.
constexpr uint64_t kChunk = 65536;

} // namespace

// count is 131172, so source [131172, 262344) goes to [0, 131172) in chunks of 65536, 65536 and
// 100, each read at count + at and written at at, lowest first.
TEST(BlockMove, ForwardCopiesThreeChunksFromTheLowEnd)
{
    const uint64_t count = 2 * kChunk + 100;
    RefPtr<RecordingBlock> b = MakeBlock(2 * count);
    Bytes expect = ContentOf(b.Get());
    // The expected bytes come from memmove on a copy, so the content check holds whatever order
    // Move took.
    std::memmove(expect.data(), expect.data() + count, count);
    b->ops.clear();

    ASSERT_EQ(b->Move(0, count, count), nullptr);
    ASSERT_EQ(b->ops.size(), 6u);
    const uint64_t sizes[3] = {kChunk, kChunk, 100};
    uint64_t at = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b->ops[2 * i].kind, 'R');
        EXPECT_EQ(b->ops[2 * i].offset, count + at);
        EXPECT_EQ(b->ops[2 * i].count, sizes[i]);
        EXPECT_EQ(b->ops[2 * i + 1].kind, 'W');
        EXPECT_EQ(b->ops[2 * i + 1].offset, at);
        EXPECT_EQ(b->ops[2 * i + 1].count, sizes[i]);
        at += sizes[i];
    }
    EXPECT_EQ(ContentOf(b.Get()), expect);
}

// Destination 10 lies above source 0 and the ranges overlap, so copying from the low end would
// overwrite unread source bytes; the first read is at 131172 - 65536 = 65636, written at 65646,
// and the 100-byte head comes last at offset 0.
TEST(BlockMove, OverlappingMoveUpRunsBackwardLikeMemmove)
{
    const uint64_t count = 2 * kChunk + 100;
    RefPtr<RecordingBlock> b = MakeBlock(count + 10);
    Bytes expect = ContentOf(b.Get());
    std::memmove(expect.data() + 10, expect.data(), count);
    b->ops.clear();

    ASSERT_EQ(b->Move(10, 0, count), nullptr);
    ASSERT_EQ(b->ops.size(), 6u);
    // Last chunk first.
    EXPECT_EQ(b->ops[0].offset, count - kChunk);
    EXPECT_EQ(b->ops[0].count, kChunk);
    EXPECT_EQ(b->ops[1].offset, count - kChunk + 10);
    EXPECT_EQ(b->ops[4].offset, 0u);
    EXPECT_EQ(b->ops[4].count, 100u);
    EXPECT_EQ(ContentOf(b.Get()), expect);
}

// A destination below an overlapping source is copied from the low end, as memmove does; 196613
// bytes move down by 1000, over four chunks.
TEST(BlockMove, OverlappingMoveDownMatchesMemmove)
{
    const uint64_t count = 3 * kChunk + 5;
    RefPtr<RecordingBlock> b = MakeBlock(count + 1000);
    Bytes expect = ContentOf(b.Get());
    std::memmove(expect.data(), expect.data() + 1000, count);
    ASSERT_EQ(b->Move(0, 1000, count), nullptr);
    EXPECT_EQ(ContentOf(b.Get()), expect);
}

// Equal offsets are not skipped: 500 bytes fit one chunk, so exactly one Read and one Write are
// logged.
TEST(BlockMove, SameOffsetRewritesTheBytesUnchanged)
{
    RefPtr<RecordingBlock> b = MakeBlock(1000);
    const Bytes before = ContentOf(b.Get());
    b->ops.clear();
    ASSERT_EQ(b->Move(100, 100, 500), nullptr);
    ASSERT_EQ(b->ops.size(), 2u);
    EXPECT_EQ(ContentOf(b.Get()), before);
}

// Each case runs on a fresh block of 1000 bytes; an offset plus count may reach 1000 but not pass
// it, even when count is 0, and sums that wrap in 64 bits must still be refused.
TEST(BlockMove, BoundsTable)
{
    // destination, source, count, ok
    const std::tuple<uint64_t, uint64_t, uint64_t, bool> cases[] = {
        {0, 0, 0, true},            // count 0 inside
        {1000, 1000, 0, true},      // count 0 at the end
        {1001, 0, 0, false},        // count 0, destination past the end
        {0, 1001, 0, false},        // count 0, source past the end
        {0, 900, 100, true},        // source + count == size
        {0, 901, 100, false},       // one byte more
        {900, 0, 100, true},        // destination + count == size
        {901, 0, 100, false},
        {0, 1, ~0ull, false},       // count that would wrap
        {~0ull, 0, 1, false},
    };
    for (const auto& [dst, src, count, ok] : cases) {
        RefPtr<RecordingBlock> b = MakeBlock(1000);
        b->ops.clear();
        ErrorKind e = b->Move(dst, src, count);
        if (ok) {
            EXPECT_EQ(e, nullptr) << dst << " " << src << " " << count;
        } else {
            // A refused move reports BlockError with this thread error text and touches no byte:
            // neither a Read nor a Write is logged.
            EXPECT_EQ(e, Errors::BlockError) << dst << " " << src << " " << count;
            EXPECT_EQ(ThreadError(), "Block Error -> boundary check error");
            EXPECT_TRUE(b->ops.empty());
        }
    }
}

// count is 3 * 65536 and source and destination do not overlap; refusing the second write leaves
// the first chunk copied and the rest of the destination as it was.
TEST(BlockMove, FailureEndsTheMoveWithItsKindLeavingEarlierChunksCopied)
{
    const uint64_t count = 3 * kChunk;
    RefPtr<RecordingBlock> b = MakeBlock(2 * count);
    const Bytes before = ContentOf(b.Get());
    b->failWriteAt = 1;
    // Move hands back the refused write's error kind unchanged.
    EXPECT_EQ(b->Move(0, count, count), Errors::NotImplemented);
    const Bytes after = ContentOf(b.Get());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + kChunk, before.begin() + count));
    EXPECT_TRUE(std::equal(after.begin() + kChunk, after.begin() + count, before.begin() + kChunk));

    RefPtr<RecordingBlock> r = MakeBlock(2 * count);
    // The third read is refused after two chunks were written, so writes counts 2.
    r->failReadAt = 2;
    EXPECT_EQ(r->Move(count, 0, count), Errors::InvalidFormat);
    EXPECT_EQ(r->writes, 2);
}

// The base metadata calls answer MetadataNotFound for any key and leave both value and the thread
// error untouched, so the earlier marker text survives.
TEST(BlockInterface, SharedMetadataAndReserved)
{
    RefPtr<RecordingBlock> b = MakeBlock(10);
    ReportError(Errors::NotImplemented, "marker");
    uint32_t value = 1234;
    NameHandle key = 5;
    EXPECT_EQ(b->GetMetadata(key, &value), Errors::MetadataNotFound);
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(b->SetMetadata(key, 1), Errors::MetadataNotFound);
    EXPECT_STREQ(Errors::MetadataNotFound, "Metadata not found");
    EXPECT_EQ(ThreadError(), "Not Implemented -> marker");  // no details recorded
    EXPECT_EQ(b->Reserved(), nullptr);
}

// An empty block reads zero bytes at offset 0 but refuses one byte, and refuses any write.
TEST(MemoryBlock, ReadWriteResize)
{
    RefPtr<VEK::CMemoryBlock> b(new VEK::CMemoryBlock);
    EXPECT_EQ(b->GetSize(), 0u);
    uint8_t x = 0;
    EXPECT_EQ(b->Read(0, &x, 0), nullptr);
    EXPECT_EQ(b->Read(0, &x, 1), Errors::BlockError);
    EXPECT_EQ(b->Write(0, "a", 1), Errors::BlockError);
    ASSERT_EQ(b->SetSize(3), nullptr);
    ASSERT_EQ(b->Write(1, "ab", 2), nullptr);
    EXPECT_EQ(ContentOf(b.Get()), (Bytes{0, 'a', 'b'}));
    // Shrinking to 1 and growing to 2 shows that a grown tail reads as zeros, not as the old 'a'.
    ASSERT_EQ(b->SetSize(1), nullptr);
    ASSERT_EQ(b->SetSize(2), nullptr);
    EXPECT_EQ(ContentOf(b.Get()), (Bytes{0, 0}));
    EXPECT_EQ(b->Flush(true), nullptr);
}

// The block's bytes come from the process allocator like every buffer of the program: a
// growth it cannot serve fails with "Block Error" and leaves the bytes as they were.
TEST(MemoryBlock, BytesComeFromTheProcessAllocator)
{
    RefPtr<VEK::CMemoryBlock> b(new VEK::CMemoryBlock);
    ASSERT_EQ(b->Assign("abc", 3), nullptr);
    ErrorKind refused = nullptr;
    {
        // Within this scope the allocator serves no more than 1024 bytes, so growing to 4096
        // fails.
        LimitedAllocator limited(1024);
        refused = b->SetSize(4096);
    }
    EXPECT_EQ(refused, Errors::BlockError);
    // The refused growth keeps the three bytes and the old size.
    EXPECT_EQ(ContentOf(b.Get()), (Bytes{'a', 'b', 'c'}));
    ASSERT_EQ(b->SetSize(4096), nullptr);
    // Once the limit is gone the same growth succeeds, and the process allocator reports the
    // buffer at exactly the new size.
    EXPECT_EQ(VEK::GetProcessAllocator()->GetSize(b->Data()), 4096u);
    EXPECT_EQ(ContentOf(b.Get()).size(), 4096u);
}

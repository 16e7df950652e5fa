/*
 * Checks the buffered block write stream by watching what reaches the block beneath it. ProbeBlock
 * wraps a memory block, counts its writes, resizes and flushes, records each write's size and
 * fails any of them on request. StreamOn builds a stream that keeps its own reference to the
 * probe. The tests trace when buffered bytes are handed over, that Tell counts only handed-over
 * bytes, that a failure sticks, and that release writes what remains and flushes. WindowReadStream
 * covers the reading side, where TakeBytes copies from the window or calls Serialize.
 */
#include "blocks/MemoryBlock.h"
#include "blocks/PersistStreamWrite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kFailure[] = "Injected Failure";
// The stream's buffer size, 128 KiB, as the fresh-stream test measures between cursor and limit.
constexpr uint64_t kBuffer = 131072;

// A memory block that counts the calls reaching it and fails on request.
class ProbeBlock : public VEK::IBlock {
public:
    ErrorKind Read(uint64_t offset, void* destination, uint64_t count) override
    {
        return inner->Read(offset, destination, count);
    }
    ErrorKind Write(uint64_t offset, const void* source, uint64_t count) override
    {
        ++writes;
        writeSizes.push_back(count);
        if (failWrites)
            return ReportError(kFailure, "write");
        return inner->Write(offset, source, count);
    }
    uint64_t GetSize() override { return inner->GetSize(); }
    ErrorKind SetSize(uint64_t size) override
    {
        ++resizes;
        if (failResize)
            return ReportError(kFailure, "resize");
        return inner->SetSize(size);
    }
    // Flush only counts calls and records force. It never calls inner, since the memory block has
    // nothing to flush.
    ErrorKind Flush(bool force) override
    {
        ++flushes;
        lastForce = force;
        if (failFlush)
            return ReportError(kFailure, "flush");
        return nullptr;
    }

    // The inner block's whole content as a string, for comparing with what was appended.
    std::string Bytes() { return std::string(reinterpret_cast<const char*>(inner->Data()), inner->GetSize()); }

    RefPtr<VEK::CMemoryBlock> inner{new VEK::CMemoryBlock};
    int writes = 0;
    int resizes = 0;
    int flushes = 0;
    bool lastForce = false;
    bool failWrites = false;
    bool failResize = false;
    bool failFlush = false;
    std::vector<uint64_t> writeSizes;
};

// A linear congruential sequence in which each byte is bits 16 to 23 of the state, so a given seed
// always yields the same bytes.
std::string Pattern(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

RefPtr<VEK::BlockPersistStreamWrite> StreamOn(ProbeBlock* probe)
{
    // block holds a reference only until StreamOn returns. The stream keeps its own, so the
    // caller's probe counts 2 while the stream lives.
    RefPtr<VEK::IBlock> block(probe);
    RefPtr<VEK::BlockPersistStreamWrite> stream;
    EXPECT_EQ(VEK::MakeBlockWriteStream(&stream, &block), nullptr);
    return stream;
}

TEST(PersistStream, FreshStreamHasTheWholeBufferAndVersionOne)
{
    RefPtr<ProbeBlock> probe(new ProbeBlock);
    RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
    EXPECT_EQ(static_cast<uint64_t>(stream->limit - stream->cursor), kBuffer);
    EXPECT_EQ(stream->settings[0], 1);
    EXPECT_EQ(stream->settings[1], 1);
    EXPECT_EQ(stream->settings[2], 1);
    // Tell counts the bytes handed to the block, not the bytes buffered.
    EXPECT_EQ(stream->Tell(), 0u);
    EXPECT_EQ(probe->GetRefCount(), 2);
    stream.Reset();
    EXPECT_EQ(probe->GetRefCount(), 1);
    // Releasing a stream with nothing buffered issues no write.
    EXPECT_EQ(probe->writes, 0);  // nothing buffered, nothing written
}

TEST(PersistStream, SmallValuesGoInlineAndLargeOnesStraightThrough)
{
    RefPtr<ProbeBlock> probe(new ProbeBlock);
    RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
    const std::string data = Pattern(4 + 124 + 20 + 1000000, 7);
    ASSERT_EQ(stream->AppendBytes(data.data(), 4), nullptr);
    ASSERT_EQ(stream->AppendBytes(data.data() + 4, 124), nullptr);
    ASSERT_EQ(stream->AppendBytes(data.data() + 128, 20), nullptr);
    // 148 bytes sit in the buffer without touching the block, and Tell stays 0.
    EXPECT_EQ(probe->writes + probe->resizes, 0);
    EXPECT_EQ(stream->Tell(), 0u);
    ASSERT_EQ(stream->AppendBytes(data.data() + 148, 1000000), nullptr);
    // The million bytes do not fit in the kBuffer - 148 bytes left. The stream fills the buffer
    // and writes it whole, then writes the remaining 1000148 - 131072 = 869076 bytes in one call.
    EXPECT_EQ(probe->writeSizes, (std::vector<uint64_t>{kBuffer, 4 + 124 + 20 + 1000000 - kBuffer}));
    EXPECT_EQ(stream->Tell(), data.size());
    // cursor at limit - kBuffer means the buffer is empty again.
    EXPECT_EQ(stream->cursor, stream->limit - kBuffer);  // buffer empty
    stream.Reset();
    EXPECT_TRUE(probe->Bytes() == data);
}

TEST(PersistStream, DirectSerializeHandsTheWholeBufferOver)
{
    RefPtr<ProbeBlock> probe(new ProbeBlock);
    RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
    ASSERT_EQ(stream->AppendBytes("head", 4), nullptr);
    char tail[] = "tail";
    // Serialize sends the buffered "head" and "tail" together in one 8-byte write and leaves the
    // buffer empty.
    ASSERT_EQ(stream->Serialize(tail, 4), nullptr);
    EXPECT_EQ(probe->writeSizes, (std::vector<uint64_t>{8}));
    EXPECT_EQ(stream->Tell(), 8u);
    EXPECT_EQ(static_cast<uint64_t>(stream->limit - stream->cursor), kBuffer);
    EXPECT_EQ(probe->Bytes(), "headtail");
}

TEST(PersistStream, PiecesOfEverySizeAroundTheBufferReadBackIdentical)
{
    const std::vector<uint64_t> sizes = {0,          1,          2,          kBuffer - 2, kBuffer - 1,
                                         kBuffer,    kBuffer + 1, kBuffer + 2, 2 * kBuffer - 1, 2 * kBuffer,
                                         2 * kBuffer + 1};
    // Each piece size, written after each amount already buffered, several times in a row.
    for (uint64_t before : {uint64_t{0}, uint64_t{1}, kBuffer / 2, kBuffer - 1}) {
        for (uint64_t size : sizes) {
            SCOPED_TRACE(testing::Message() << before << " then pieces of " << size);
            RefPtr<ProbeBlock> probe(new ProbeBlock);
            std::string expected;
            {
                RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
                const std::string head = Pattern(before, 1);
                ASSERT_EQ(stream->AppendBytes(head.data(), head.size()), nullptr);
                expected += head;
                for (uint32_t round = 0; round < 3; ++round) {
                    const std::string piece = Pattern(size, 100 + round);
                    ASSERT_EQ(stream->AppendBytes(piece.data(), piece.size()), nullptr);
                    expected += piece;
                    // The block never holds more than was appended, and at most kBuffer appended
                    // bytes are still waiting in the buffer.
                    ASSERT_LE(stream->Tell(), expected.size());
                    ASSERT_GE(stream->Tell() + kBuffer, expected.size());
                }
                const uint64_t handed = stream->Tell();
                // What was handed over is exactly the appended prefix of that length.
                ASSERT_TRUE(probe->Bytes() == expected.substr(0, handed));
                // Only odd sizes flush here, so both flushed and unflushed streams reach the
                // release below.
                if (size % 2) {
                    ASSERT_EQ(stream->Flush(false), nullptr);
                    // Once flushed, the stream's hash is that of everything it wrote.
                    const Hash128 written = stream->WrittenHash();
                    const Hash128 content = VEK::HashBytes(expected.data(), expected.size());
                    EXPECT_EQ(std::memcmp(written.bytes, content.bytes, sizeof(content.bytes)), 0);
                }
            }
            // Release hands over whatever was still buffered, so the block ends up holding every
            // appended byte.
            EXPECT_EQ(probe->GetSize(), expected.size());
            EXPECT_TRUE(probe->Bytes() == expected);
        }
    }
}

TEST(PersistStream, FlushHandsOverThenFlushesTheBlock)
{
    RefPtr<ProbeBlock> probe(new ProbeBlock);
    RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
    ASSERT_EQ(stream->AppendBytes("abc", 3), nullptr);
    // Flush(true) writes the three buffered bytes, then flushes the block and passes force
    // through.
    ASSERT_EQ(stream->Flush(true), nullptr);
    EXPECT_EQ(probe->Bytes(), "abc");
    EXPECT_EQ(probe->flushes, 1);
    EXPECT_TRUE(probe->lastForce);
    EXPECT_EQ(stream->Tell(), 3u);
    stream.Reset();
    EXPECT_EQ(probe->flushes, 2);  // release flushes without forcing
    EXPECT_FALSE(probe->lastForce);
    // There was one write in all, because release found nothing buffered after the explicit Flush.
    EXPECT_EQ(probe->writes, 1);
}

TEST(PersistStream, FailedWriteIsStickyAndTouchesNothingMore)
{
    RefPtr<ProbeBlock> probe(new ProbeBlock);
    RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
    // kBuffer + 10 bytes cannot fit in the empty buffer, so the append must write and meets the
    // injected failure.
    const std::string data = Pattern(kBuffer + 10, 3);
    probe->failWrites = true;
    EXPECT_EQ(stream->AppendBytes(data.data(), data.size()), kFailure);
    // These counts are taken after the first failure; nothing later may add to them.
    const int writes = probe->writes;
    const int resizes = probe->resizes;
    EXPECT_EQ(stream->AppendBytes(data.data(), data.size()), kFailure);
    char one = 'x';
    EXPECT_EQ(stream->Serialize(&one, 1), kFailure);
    // Each later call returns the stored failure without reaching the block, and release neither
    // writes nor flushes.
    EXPECT_EQ(stream->Flush(true), kFailure);
    stream.Reset();
    EXPECT_EQ(probe->writes, writes);
    EXPECT_EQ(probe->resizes, resizes);
    EXPECT_EQ(probe->flushes, 0);
}

TEST(PersistStream, FailuresOfTheLastFlushReachTheCaller)
{
    {
        RefPtr<ProbeBlock> probe(new ProbeBlock);
        RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
        ASSERT_EQ(stream->AppendBytes("abc", 3), nullptr);
        probe->failFlush = true;
        // The write succeeds and only the block's flush fails, and the error text names that step.
        EXPECT_EQ(stream->Flush(true), kFailure);
        EXPECT_STREQ(GetThreadErrorText(), "Injected Failure -> flush");
        // A second Flush returns the same failure.
        EXPECT_EQ(stream->Flush(false), kFailure);
        // The bytes reached the block before its flush failed.
        EXPECT_EQ(probe->Bytes(), "abc");
    }
    {
        RefPtr<ProbeBlock> probe(new ProbeBlock);
        RefPtr<VEK::BlockPersistStreamWrite> stream = StreamOn(probe.Get());
        ASSERT_EQ(stream->AppendBytes("abc", 3), nullptr);
        probe->failResize = true;
        // Flush resizes the block before writing the buffer, so a failed resize leaves the block
        // with no write at all.
        EXPECT_EQ(stream->Flush(false), kFailure);
        EXPECT_STREQ(GetThreadErrorText(), "Injected Failure -> resize");
        EXPECT_EQ(probe->writes, 0);
        // Release after the failure writes and flushes nothing.
        stream.Reset();
        EXPECT_EQ(probe->writes, 0);
        EXPECT_EQ(probe->flushes, 0);
    }
}

} // namespace

namespace {

// A reading stream over fixed bytes: its window is the first `window` bytes; Serialize serves
// the bytes after the window, counting its calls.
class WindowReadStream : public VEK::IPersistStream {
public:
    // The window is the first window bytes, and Serialize starts right after it, whatever the
    // window left unread.
    WindowReadStream(std::string bytes, size_t window) : m_bytes(std::move(bytes))
    {
        cursor = reinterpret_cast<uint8_t*>(m_bytes.data());
        limit = cursor + window;
        m_next = window;
    }
    ErrorKind Serialize(void* data, uint64_t size) override
    {
        ++serializeCalls;
        // The request is compared with the bytes left, so asking for more than remain fails and
        // copies nothing.
        if (size > m_bytes.size() - m_next)
            return ReportError(kFailure, "past the end");
        std::memcpy(data, m_bytes.data() + m_next, size);
        m_next += size;
        return nullptr;
    }
    ErrorKind Flush(bool) override { return nullptr; }
    // Tell is fixed at 0 because the test needs no position.
    uint64_t Tell() override { return 0; }

    int serializeCalls = 0;

private:
    std::string m_bytes;
    size_t m_next = 0;
};

} // namespace

TEST(PersistStream, TakeBytesReadsInlineInsideTheWindowAndThroughSerializeBeyondIt)
{
    WindowReadStream stream("abcdefgh", 4);
    char got[5] = {};
    // Three bytes fit in the four-byte window, so they are copied inline with no Serialize call.
    ASSERT_EQ(stream.TakeBytes(got, 3), nullptr);
    EXPECT_STREQ(got, "abc");
    EXPECT_EQ(stream.serializeCalls, 0);
    // A zero-length take succeeds and calls nothing.
    ASSERT_EQ(stream.TakeBytes(got, 0), nullptr);
    EXPECT_EQ(stream.serializeCalls, 0);
    // Two bytes do not fit in the one left in the window: they come through Serialize.
    std::memset(got, 0, sizeof got);
    // Only "d" is left in the window. The two bytes come from Serialize, which serves from offset
    // 4, so got is "ef".
    ASSERT_EQ(stream.TakeBytes(got, 2), nullptr);
    EXPECT_STREQ(got, "ef");
    EXPECT_EQ(stream.serializeCalls, 1);
    // Three bytes again exceed the window, and Serialize has only "gh" left, so the take fails.
    EXPECT_EQ(stream.TakeBytes(got, 3), kFailure);
}

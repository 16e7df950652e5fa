// The container writer keeps its page table and its pages apart whatever the order of writes,
// resizes and flushes: every byte written reads back, through the open block and after the
// container is reopened, for both codecs and both table positions. A container whose table
// sits at the end is complete after Flush (the last release writes the table in front only).
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"

#include <gtest/gtest.h>

using namespace blocktest;

namespace {

constexpr uint32_t kPage = 256;
constexpr uint32_t kTableAtEnd = 1;

uint32_t U32At(const Bytes& b, uint64_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The container in file, opened afresh through codec detection; null when it does not open.
RefPtr<VEK::IBlock> Reopen(VEK::IBlock* file)
{
    RefPtr<VEK::IBlock> opened = MemoryBlockOf(ContentOf(file));
    VEK::IBlock* raw = opened.Get();
    VEK::DetectBlockCodec(&opened, 1);
    if (opened.Get() == raw)
        return {};
    return opened;
}

// The container's own account of where its pages lie must match the bytes: the table (in front
// or at the end) lists ordered offsets inside the page data, and the file ends where the last
// page (or the trailing table) ends.
void ExpectWellFormed(const Bytes& file, uint32_t flags)
{
    ASSERT_GE(file.size(), 12u);
    const uint64_t size = U32At(file, 4);
    if (size == 0) {
        EXPECT_EQ(file.size(), 12u);
        return;
    }
    const uint64_t pages = (size - 1) / kPage + 1;
    ASSERT_GE(file.size(), 12 + 4 * pages);
    const bool atEnd = flags & kTableAtEnd;
    const uint64_t table = atEnd ? file.size() - 4 * pages : 12;
    const uint64_t dataEnd = atEnd ? file.size() - 4 * pages : file.size();
    EXPECT_EQ(U32At(file, table), atEnd ? 12 : 12 + 4 * pages);
    for (uint64_t i = 1; i < pages; ++i) {
        EXPECT_LE(U32At(file, table + 4 * (i - 1)), U32At(file, table + 4 * i)) << i;
        EXPECT_LE(U32At(file, table + 4 * i), dataEnd) << i;
    }
}

} // namespace

TEST(ContainerWriter, GrowFlushAndReopenKeepsEveryPage)
{
    // One page written and flushed, then the block grows by pages and is flushed again: the
    // table must make room for its new entries instead of landing on the written page.
    for (Codec codec : {Codec::LZ4Fast, Codec::LZ4HC, Codec::Zstd}) {
        for (uint32_t flags : {0u, kTableAtEnd}) {
            for (uint64_t grownTo : {uint64_t(2 * kPage), uint64_t(5 * kPage + 3)}) {
                SCOPED_TRACE(testing::Message() << CodecName(codec) << " flags " << flags << " grown to " << grownTo);
                const Bytes page = MakeData(kPage, 3);
                RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
                {
                    RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
                    ASSERT_EQ(block->Create(file, kPage, flags), nullptr);
                    ASSERT_EQ(block->SetSize(kPage), nullptr);
                    ASSERT_EQ(block->Write(0, page.data(), page.size()), nullptr);
                    ASSERT_EQ(block->Flush(false), nullptr);
                    ASSERT_EQ(block->SetSize(grownTo), nullptr);
                    ASSERT_EQ(block->Flush(false), nullptr);
                }
                const Bytes stored = ContentOf(file.Get());
                ExpectWellFormed(stored, flags);
                Bytes expect = page;
                expect.resize(grownTo, 0);
                RefPtr<VEK::IBlock> reopened = Reopen(file.Get());
                ASSERT_TRUE(reopened) << ThreadError();
                EXPECT_EQ(ContentOf(reopened.Get()), expect);
            }
        }
    }
}

TEST(ContainerWriter, ShrinkToEmptyAndGrowAgain)
{
    for (Codec codec : {Codec::LZ4HC, Codec::Zstd}) {
        for (uint32_t flags : {0u, kTableAtEnd}) {
            SCOPED_TRACE(testing::Message() << CodecName(codec) << " flags " << flags);
            const Bytes data = MakeData(3 * kPage + 9, 4);
            RefPtr<VEK::CMemoryBlock> file = MemoryBlockOf(WriteContainer(codec, data, kPage, flags));
            {
                RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
                ASSERT_EQ(block->Open(file), nullptr);
                ASSERT_EQ(block->SetSize(0), nullptr);
                ASSERT_EQ(block->Flush(false), nullptr) << ThreadError();
                // An empty container is its header alone.
                EXPECT_EQ(ContentOf(file.Get()).size(), 12u);
                ASSERT_EQ(block->SetSize(kPage + 1), nullptr);
                ASSERT_EQ(block->Write(kPage - 4, data.data(), 5), nullptr);
                ASSERT_EQ(block->Flush(false), nullptr);
            }
            ExpectWellFormed(ContentOf(file.Get()), flags);
            Bytes expect(kPage + 1, 0);
            std::copy(data.begin(), data.begin() + 5, expect.begin() + kPage - 4);
            RefPtr<VEK::IBlock> reopened = Reopen(file.Get());
            ASSERT_TRUE(reopened) << ThreadError();
            EXPECT_EQ(ContentOf(reopened.Get()), expect);
        }
    }
}

TEST(ContainerWriter, RandomWritesResizesFlushesAndReopensMatchAPlainBuffer)
{
    // A seeded model: each round does one step on the container and on a plain buffer, then
    // compares them; a reopen releases the block (after Flush when the table sits at the end)
    // and opens the container's bytes afresh.
    constexpr int kRounds = 300;
    for (Codec codec : {Codec::LZ4Fast, Codec::Zstd}) {
        for (uint32_t flags : {0u, kTableAtEnd}) {
            SCOPED_TRACE(testing::Message() << CodecName(codec) << " flags " << flags);
            std::mt19937 rng(1234 + flags + 10 * uint32_t(codec));
            RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
            RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
            ASSERT_EQ(block->Create(file, kPage, flags), nullptr);
            Bytes model;
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t step = rng() % 10;
                std::string what;
                if (step < 5 && !model.empty()) {
                    const uint64_t at = rng() % model.size();
                    const uint64_t n = 1 + rng() % std::min<uint64_t>(model.size() - at, 2 * kPage + 40);
                    const Bytes data = MakeData(n, rng(), rng() % 2 == 0);
                    what = "write " + std::to_string(at) + "+" + std::to_string(n);
                    ASSERT_EQ(block->Write(at, data.data(), n), nullptr) << round << " " << what;
                    std::copy(data.begin(), data.end(), model.begin() + at);
                } else if (step < 8) {
                    // Whole pages half the time: growth then keeps the last page as it was.
                    const uint64_t size = rng() % 2 ? (rng() % 7) * kPage : rng() % (6 * kPage);
                    what = "resize " + std::to_string(size);
                    ASSERT_EQ(block->SetSize(size), nullptr) << round << " " << what;
                    model.resize(size, 0);
                } else if (step == 8) {
                    what = "flush";
                    ASSERT_EQ(block->Flush(false), nullptr) << round;
                    if (flags & kTableAtEnd)
                        ExpectWellFormed(ContentOf(file.Get()), flags);
                } else {
                    what = "reopen";
                    if ((flags & kTableAtEnd) || rng() % 2 == 0) {
                        ASSERT_EQ(block->Flush(false), nullptr) << round;
                    }
                    block.Reset();
                    ExpectWellFormed(ContentOf(file.Get()), flags);
                    block = NewCodecBlock(codec);
                    ASSERT_EQ(block->Open(file), nullptr) << round << " " << ThreadError();
                }
                ASSERT_EQ(block->GetSize(), model.size()) << round << " " << what;
                ASSERT_EQ(ContentOf(block.Get()), model) << round << " " << what;
            }
            ASSERT_EQ(block->Flush(false), nullptr);
            block.Reset();
            ExpectWellFormed(ContentOf(file.Get()), flags);
            RefPtr<VEK::IBlock> reopened = Reopen(file.Get());
            ASSERT_TRUE(reopened) << ThreadError();
            EXPECT_EQ(ContentOf(reopened.Get()), model);
        }
    }
}

// Reading and writing page-compressed containers: round trips and the documented edge cases.
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"
#include "tests/core/LimitedAllocator.h"

#include <gtest/gtest.h>

#include <lz4.h>

#include <thread>

using namespace blocktest;

namespace {

// Pages of 4 KiB, a multiple of 256 as Create requires, so most of the sizes below span several
// pages.
constexpr uint32_t kPage = 4096;

// Opens the bytes as a container through the given codec's block. It returns null when Open
// reports an error, and that error can then be read through ThreadError.
RefPtr<VEK::CPageCompressBlock> OpenAs(Codec codec, const Bytes& container)
{
    RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
    if (block->Open(MemoryBlockOf(container)) != nullptr)
        return {};
    return block;
}

} // namespace

TEST(PageCompressBlock, RoundTripsAroundPageBoundaries)
{
    // The sizes straddle the page edge: empty, one byte, one short of a page, exactly one page,
    // one over, and seven full pages plus 123 bytes so that the last page is partial.
    const uint64_t sizes[] = {0, 1, kPage - 1, kPage, kPage + 1, 7 * kPage + 123};
    for (Codec codec : {Codec::LZ4Fast, Codec::LZ4HC, Codec::Zstd})
        for (uint32_t flags : {0u, 1u})
            for (uint64_t size : sizes)
                for (bool compressible : {true, false}) {
                    SCOPED_TRACE(testing::Message() << CodecName(codec) << " flags " << flags << " size "
                                                    << size << " compressible " << compressible);
                    // Seeding with the size gives each size its own data. The compressible flag
                    // covers pages that pack well as well as pages that barely pack.
                    const Bytes data = MakeData(size, uint32_t(size), compressible);
                    const Bytes container = WriteContainer(codec, data, kPage, flags);
                    ASSERT_GE(container.size(), 12u);
                    RefPtr<VEK::CPageCompressBlock> block = OpenAs(codec, container);
                    ASSERT_TRUE(block) << ThreadError();
                    EXPECT_EQ(block->GetSize(), size);
                    EXPECT_EQ(ContentOf(block.Get()), data);

                    // Random ranges, read through a fresh block so pages load in any order.
                    RefPtr<VEK::CPageCompressBlock> again = OpenAs(codec, container);
                    std::mt19937 rng(uint32_t(size) + flags);
                    // The size test in the condition skips the loop for the empty container, where
                    // rng() % size would divide by zero.
                    for (int i = 0; i < 20 && size; ++i) {
                        const uint64_t at = rng() % size;
                        // n runs from 0 to size - at, so every range, including zero-length ones,
                        // ends inside the data. For example, size 1 gives at 0 and n 0 or 1.
                        const uint64_t n = rng() % (size - at + 1);
                        Bytes got(n);
                        ASSERT_EQ(again->Read(at, got.data(), n), nullptr);
                        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + at));
                    }
                }
}

TEST(PageCompressBlock, HighlyCompressiblePagesStoreCompressedAndReopen)
{
    // The densest pages each codec makes must pass the check of what stored bytes can expand to.
    for (uint32_t pageSize : {256u, kPage, 65536u, 1u << 20})
        for (Codec codec : {Codec::LZ4Fast, Codec::LZ4HC, Codec::Zstd}) {
            SCOPED_TRACE(testing::Message() << CodecName(codec) << " page " << pageSize);
            // Three pages of one repeated byte, the densest input each codec gets.
            const Bytes data(3 * uint64_t(pageSize), 'x');
            const Bytes container = WriteContainer(codec, data, pageSize, 0);
            // The whole container must be smaller than one page of data, which holds only if every
            // page was stored compressed rather than copied.
            EXPECT_LT(container.size(), data.size() / 3);
            RefPtr<VEK::CPageCompressBlock> block = OpenAs(codec, container);
            ASSERT_TRUE(block) << ThreadError();
            EXPECT_EQ(ContentOf(block.Get()), data);
        }
}

TEST(PageCompressBlock, WorkBufferSizes)
{
    VEK::LZ4Block lz4;
    VEK::ZstdBlock zstd;
    // The LZ4 bound is n + n/255 + 16, doubled. For 65536 that is 65536 + 257 + 16, since
    // 65536/255 rounds down to 257.
    EXPECT_EQ(lz4.GetWorkBufferSize(65536), 2u * (65536 + 257 + 16));
    EXPECT_EQ(lz4.GetWorkBufferSize(0x7E000000), 2u * (0x7E000000u + 0x7E000000u / 255 + 16));
    // 0x7E000000 is the largest input LZ4 accepts. A page of 0x7E000100 exceeds it and yields 0,
    // meaning no usable size.
    EXPECT_EQ(lz4.GetWorkBufferSize(0x7E000100), 0u);
    // The Zstd bound adds n/256 plus, below 128 KiB, a margin of (131072 - n)/2048. For 65536 that
    // is 256 + 32.
    EXPECT_EQ(zstd.GetWorkBufferSize(65536), 2u * (65536 + 256 + 32));
    // At 1 MiB the margin is gone and the bound is n + n/256 = n + 4096.
    EXPECT_EQ(zstd.GetWorkBufferSize(1u << 20), 2u * ((1u << 20) + 4096));
    EXPECT_EQ(zstd.GetWorkBufferSize(0xFFFFFF00), 0u);  // twice the bound passes 32 bits
}

TEST(PageCompressBlock, EmptyContainerOpensEmpty)
{
    RawContainer c;  // "LZ4 ", size 0, page word 0x10000
    RefPtr<VEK::CPageCompressBlock> block = OpenAs(Codec::LZ4HC, c.Build());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetSize(), 0u);
    uint8_t x;
    EXPECT_EQ(block->Read(0, &x, 0), nullptr);
    // Any read reaching past the size fails with BlockError and sets the thread error text, even a
    // one-byte read of an empty block.
    EXPECT_EQ(block->Read(0, &x, 1), Errors::BlockError);
    EXPECT_EQ(ThreadError(), "Block Error -> boundary check error");
}

TEST(PageCompressBlock, PageBufferThatCannotBeAllocatedIsOutOfMemory)
{
    RawContainer raw;  // one raw page of 256 KiB
    // A size and page word of 0x40000 give a single 256 KiB page with no flags. It is stored as
    // exactly that many incompressible bytes.
    raw.size = 0x40000;
    raw.pageWord = 0x40000;
    raw.table = {0};
    raw.pages = MakeData(0x40000, 5, false);
    RefPtr<VEK::IBlock> file = MemoryBlockOf(raw.Build());
    RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(Codec::LZ4HC);
    // The page buffer comes with the first read through it (a read of part of a page).
    uint8_t part[16];
    {
        // The limit holds only while limited is in scope, so Open must fit within 64 KiB while the
        // 256 KiB page buffer cannot.
        LimitedAllocator limited(64 * 1024);
        ASSERT_EQ(block->Open(file), nullptr) << ThreadError();
        EXPECT_EQ(block->Read(100, part, sizeof(part)), Errors::OutOfMemory);
    }
    // The error text outlives the limit's scope and is read after the allocator is restored.
    EXPECT_EQ(ThreadError(), "Out Of Memory -> cannot allocate the page buffer");
    // The failed allocation leaves the block usable: the same read succeeds once memory is
    // available and returns the stored bytes.
    ASSERT_EQ(block->Read(100, part, sizeof(part)), nullptr) << ThreadError();
    EXPECT_TRUE(std::equal(part, part + sizeof(part), raw.pages.begin() + 100));
    EXPECT_EQ(ContentOf(block.Get()), raw.pages);
}

TEST(PageCompressBlock, SinglePageSkipsTheTable)
{
    const Bytes data = MakeData(100, 3, false);
    char packed[200];
    // LZ4 packs 100 'q' bytes into n bytes, far fewer than 100. These form the page of the second
    // container.
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(Bytes(100, 'q').data()), packed, 100, 200);
    ASSERT_GT(n, 0);
    for (bool atEnd : {false, true}) {
        // Raw page: 100 stored bytes; the single table entry is ignored whatever it says.
        RawContainer raw;
        raw.size = 100;
        // 0x10000 is the 64 KiB page of the empty container above. The low bit puts the table at
        // the end, the same bit as flags 1 in Create.
        raw.pageWord = 0x10000 | (atEnd ? 1 : 0);
        raw.table = {0xDEADBEEF};
        raw.tableAtEnd = atEnd;
        raw.pages = data;
        RefPtr<VEK::CPageCompressBlock> block = OpenAs(Codec::LZ4HC, raw.Build());
        ASSERT_TRUE(block) << ThreadError();
        EXPECT_EQ(ContentOf(block.Get()), data);

        // The same header and ignored table, with the page bytes replaced by the LZ4 output, which
        // must decode to the 100 'q' bytes.
        RawContainer small = raw;
        small.pages.assign(packed, packed + n);
        block = OpenAs(Codec::LZ4HC, small.Build());
        ASSERT_TRUE(block) << ThreadError();
        EXPECT_EQ(ContentOf(block.Get()), Bytes(100, 'q'));
    }
}

TEST(PageCompressBlock, ReadAcrossPagesAndPartialPages)
{
    const Bytes data = MakeData(5 * kPage, 11);
    RefPtr<VEK::CPageCompressBlock> block = OpenAs(Codec::Zstd, WriteContainer(Codec::Zstd, data, kPage, 0));
    ASSERT_TRUE(block);
    Bytes got(kPage);
    // A page of bytes starting in the middle of page 1 covers the second half of page 1 and the
    // first half of page 2.
    ASSERT_EQ(block->Read(kPage + kPage / 2, got.data(), got.size()), nullptr);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + kPage + kPage / 2));
    ASSERT_EQ(block->Read(10, got.data(), 5), nullptr);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 5, data.begin() + 10));
    // Two bytes from the last byte reach one past the end, so the whole read is refused.
    EXPECT_EQ(block->Read(5 * kPage - 1, got.data(), 2), Errors::BlockError);
}

TEST(PageCompressBlock, CreateRefusesBadPageSizeAndFlags)
{
    RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(Codec::LZ4HC);
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    // 1000 is not a multiple of 256.
    EXPECT_EQ(block->Create(file, 1000, 0), Errors::InvalidFormat);
    EXPECT_EQ(ThreadError(), "Invalid Format -> CPageCompressBlock PageSize should be multiple of 256");
    // 256 needs a ninth bit.
    EXPECT_EQ(block->Create(file, 1024, 256), Errors::InvalidFormat);
    EXPECT_EQ(ThreadError(), "Invalid Format -> CPageCompressBlock Flags should fit in 8 bits");
    // Neither refused Create wrote anything to the file.
    EXPECT_EQ(file->GetSize(), 0u);
}

TEST(PageCompressBlock, GrowingReadsZerosAndSurvivesReopen)
{
    for (uint32_t flags : {0u, 1u}) {
        RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
        const Bytes data = MakeData(kPage + 10, 5);
        {
            RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(Codec::Zstd);
            ASSERT_EQ(block->Create(file, kPage, flags), nullptr);
            ASSERT_EQ(block->SetSize(data.size()), nullptr);
            ASSERT_EQ(block->Write(0, data.data(), data.size()), nullptr);
            // Shrink into the second page, then grow far: cut bytes and new pages read as zeros.
            ASSERT_EQ(block->SetSize(kPage + 4), nullptr);
            ASSERT_EQ(block->SetSize(4 * kPage + 7), nullptr);
            Bytes expect(4 * kPage + 7, 0);
            std::copy(data.begin(), data.begin() + kPage + 4, expect.begin());
            EXPECT_EQ(ContentOf(block.Get()), expect);
            // Flushing before the block is released puts the table and pages into file for the
            // reopen below.
            ASSERT_EQ(block->Flush(false), nullptr);
        }
        RefPtr<VEK::CPageCompressBlock> reopened = OpenAs(Codec::Zstd, ContentOf(file.Get()));
        ASSERT_TRUE(reopened) << ThreadError();
        Bytes expect(4 * kPage + 7, 0);
        std::copy(data.begin(), data.begin() + kPage + 4, expect.begin());
        EXPECT_EQ(ContentOf(reopened.Get()), expect);
    }
}

TEST(PageCompressBlock, OverwriteInPlaceKeepsOtherPages)
{
    const Bytes data = MakeData(6 * kPage, 21);
    for (uint32_t flags : {0u, 1u}) {
        RefPtr<VEK::CMemoryBlock> file = MemoryBlockOf(WriteContainer(Codec::LZ4HC, data, kPage, flags));
        Bytes expect = data;
        {
            RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(Codec::LZ4HC);
            ASSERT_EQ(block->Open(file), nullptr);
            // Noise into a compressible page makes it grow; a run into a noisy page shrinks it.
            const Bytes noise = MakeData(kPage + 300, 99, false);
            // The noise runs from byte 100 of page 0 into page 1, so two pages change their stored
            // size in one write.
            ASSERT_EQ(block->Write(100, noise.data(), noise.size()), nullptr);
            std::copy(noise.begin(), noise.end(), expect.begin() + 100);
            const Bytes run(2 * kPage, 'z');
            // The run covers page 3 from byte 17, all of page 4 and the start of page 5.
            ASSERT_EQ(block->Write(3 * kPage + 17, run.data(), run.size()), nullptr);
            std::copy(run.begin(), run.end(), expect.begin() + 3 * kPage + 17);
            // The model copies kPage bytes from 5 * kPage to 0, so Move takes destination, source
            // and count. The last page lands on the first.
            EXPECT_EQ(block->Move(0, 5 * kPage, kPage), nullptr);
            std::copy(expect.begin() + 5 * kPage, expect.end(), expect.begin());
            ASSERT_EQ(block->Flush(false), nullptr);
        }
        RefPtr<VEK::CPageCompressBlock> reopened = OpenAs(Codec::LZ4HC, ContentOf(file.Get()));
        ASSERT_TRUE(reopened) << ThreadError();
        EXPECT_EQ(ContentOf(reopened.Get()), expect);
    }
}

TEST(PageCompressBlock, ResizeBeyondContainerLimitIsRefused)
{
    RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(Codec::LZ4HC);
    ASSERT_EQ(block->Create(RefPtr<VEK::CMemoryBlock>(new VEK::CMemoryBlock), kPage, 0), nullptr);
    // 2^32 is one past the largest value of the 32-bit size word at header offset 4. SetSize fails
    // and the size stays 0.
    EXPECT_EQ(block->SetSize(1ull << 32), Errors::BlockError);
    EXPECT_EQ(block->GetSize(), 0u);
}

TEST(PageCompressBlock, ConcurrentReadersOfOneBlock)
{
    const Bytes data = MakeData(16 * kPage + 9, 31);
    RefPtr<VEK::CPageCompressBlock> block = OpenAs(Codec::LZ4Fast, WriteContainer(Codec::LZ4Fast, data, kPage, 0));
    ASSERT_TRUE(block);
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            Bytes got;
            for (int i = 0; i < 300; ++i) {
                const uint64_t at = rng() % data.size();
                // n stays below both the bytes left and three pages. Reads cross up to three page
                // edges but never pass the end.
                const uint64_t n = rng() % std::min<uint64_t>(data.size() - at + 1, 3 * kPage);
                got.resize(n);
                if (block->Read(at, got.data(), n) != nullptr || !std::equal(got.begin(), got.end(), data.begin() + at))
                    ++bad[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Any failed read or mismatch shows as a nonzero count for its thread.
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

// Pages that hold less than their length: a page of no stored data reads as zeros, a compressed
// page that decodes short as its bytes followed by zeros. Such containers open, through codec
// detection too, and read the same whole or piece by piece; our own writer leaves pages of no
// stored data where growth adds them. A container that claims far more bytes than it stores
// opens without allocating for them.
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"
#include "tests/core/LimitedAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <lz4.h>
#include <zstd.h>

using namespace blocktest;

namespace {

constexpr uint32_t kPage = 256;

Bytes Pattern(uint64_t size, uint8_t seed)
{
    Bytes b(size);
    for (uint64_t i = 0; i < size; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

Bytes Pack(bool zstd, const Bytes& data)
{
    Bytes out(data.size() + 64 + LZ4_compressBound(int(data.size())));
    if (zstd) {
        const size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 1);
        out.resize(n);
    } else {
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()),
                                           reinterpret_cast<char*>(out.data()), int(data.size()), int(out.size()));
        out.resize(size_t(n));
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ShortCase {
    const char* name;
    RawContainer container;
    Bytes content;  // what the container reads as
};

// Three pages of kPage bytes (the last one 100 bytes), table in front or at the end, with the
// given stored pages.
RawContainer ThreePages(const char* signature, bool atEnd, const std::vector<Bytes>& stored)
{
    RawContainer c;
    c.signature = signature;
    c.size = 2 * kPage + 100;
    c.pageWord = kPage | (atEnd ? 1 : 0);
    c.tableAtEnd = atEnd;
    uint32_t at = atEnd ? 12 : 12 + 3 * 4;
    for (const Bytes& page : stored) {
        c.table.push_back(at);
        c.pages.insert(c.pages.end(), page.begin(), page.end());
        at += uint32_t(page.size());
    }
    return c;
}

std::vector<ShortCase> ShortCases()
{
    std::vector<ShortCase> cases;
    const Bytes page0 = Pattern(kPage, 1), page1 = Pattern(kPage, 2), page2 = Pattern(100, 3);
    for (bool atEnd : {false, true}) {
        for (bool zstd : {false, true}) {
            const char* signature = zstd ? "ZSTD" : "LZ4 ";
            cases.push_back({"middle page without stored data", ThreePages(signature, atEnd, {page0, {}, page2}),
                             Concat({page0, Bytes(kPage, 0), page2})});
            cases.push_back({"last page without stored data", ThreePages(signature, atEnd, {page0, page1, {}}),
                             Concat({page0, page1, Bytes(100, 0)})});
            cases.push_back({"every page without stored data", ThreePages(signature, atEnd, {{}, {}, {}}),
                             Bytes(2 * kPage + 100, 0)});
            const Bytes shortRun(kPage - 56, 'a');
            cases.push_back({"compressed page decoding short",
                             ThreePages(signature, atEnd, {page0, Pack(zstd, shortRun), page2}),
                             Concat({page0, shortRun, Bytes(56, 0), page2})});
            // The decoder's room is the page size: what the last page decodes past its length
            // is not seen.
            cases.push_back({"compressed last page decoding past its length",
                             ThreePages(signature, atEnd, {page0, page1, Pack(zstd, Bytes(kPage, 'd'))}),
                             Concat({page0, page1, Bytes(100, 'd')})});
            cases.push_back({"compressed last page decoding short",
                             ThreePages(signature, atEnd, {page0, page1, Pack(zstd, Bytes(40, 'b'))}),
                             Concat({page0, page1, Bytes(40, 'b'), Bytes(60, 0)})});
            // One page: its table entry (in front) is skipped whatever it says.
            RawContainer single;
            single.signature = signature;
            single.size = 1000;
            single.pageWord = 0x10000 | (atEnd ? 1 : 0);
            single.tableAtEnd = atEnd;
            single.table = {0};
            cases.push_back({"single page without stored data", single, Bytes(1000, 0)});
            single.pages = Pack(zstd, Bytes(300, 'c'));
            cases.push_back({"single page decoding short", single, Concat({Bytes(300, 'c'), Bytes(700, 0)})});
        }
    }
    return cases;
}

} // namespace

TEST(ContainerShortPages, ReadAsZerosWholeAndPieceByPiece)
{
    for (const ShortCase& c : ShortCases()) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.container.signature
                                        << (c.container.tableAtEnd ? " table at end" : " table in front"));
        const Bytes file = c.container.Build();
        RefPtr<VEK::IBlock> opened = MemoryBlockOf(file);
        VEK::IBlock* raw = opened.Get();
        VEK::DetectBlockCodec(&opened, 1);
        ASSERT_NE(opened.Get(), raw) << ThreadError();
        ASSERT_EQ(opened->GetSize(), c.content.size());
        EXPECT_EQ(ContentOf(opened.Get()), c.content);

        // Through the page buffer: pieces that start and end inside pages, in both directions.
        for (uint64_t piece : {1u, 37u, 100u}) {
            Bytes got(c.content.size());
            for (uint64_t at = 0; at < got.size(); at += piece) {
                const uint64_t n = std::min<uint64_t>(piece, got.size() - at);
                ASSERT_EQ(opened->Read(at, got.data() + at, n), nullptr) << at << " " << ThreadError();
            }
            EXPECT_EQ(got, c.content) << piece;
            for (uint64_t end = got.size(); end > 0;) {
                const uint64_t n = std::min<uint64_t>(piece, end);
                end -= n;
                ASSERT_EQ(opened->Read(end, got.data() + end, n), nullptr) << end << " " << ThreadError();
            }
            EXPECT_EQ(got, c.content) << piece;
        }
    }
}

TEST(ContainerShortPages, SinglePageDecodingPastTheSizeReadsTheBytesTheSizeCovers)
{
    // A container smaller than its one page decodes the page with room for a whole page and
    // reads the part its size covers, whole or in pieces; a page that decodes past its page
    // is refused.
    for (bool zstd : {false, true}) {
        for (bool atEnd : {false, true}) {
            SCOPED_TRACE(testing::Message() << (zstd ? "zstd" : "LZ4") << (atEnd ? " table at end" : ""));
            // Compresses to far fewer than 100 bytes, so the page is read as compressed.
            const Bytes head = Concat({Bytes(60, 'a'), Pattern(40, 5)});
            const Bytes page = Concat({head, Bytes(kPage - 100, 'e')});
            RawContainer c;
            c.signature = zstd ? "ZSTD" : "LZ4 ";
            c.size = 100;
            c.pageWord = kPage | (atEnd ? 1 : 0);
            c.tableAtEnd = atEnd;
            c.table = {0};
            c.pages = Pack(zstd, page);
            RefPtr<VEK::IBlock> opened = MemoryBlockOf(c.Build());
            VEK::DetectBlockCodec(&opened, 1);
            ASSERT_EQ(opened->GetSize(), 100u);
            ASSERT_LT(c.pages.size(), 100u);
            EXPECT_EQ(ContentOf(opened.Get()), head) << ThreadError();
            Bytes pieces(100);
            for (uint64_t at = 0; at < 100; at += 7)
                ASSERT_EQ(opened->Read(at, pieces.data() + at, std::min<uint64_t>(7, 100 - at)), nullptr);
            EXPECT_EQ(pieces, head);

            c.pages = Pack(zstd, Bytes(kPage + 1, 'e'));
            opened = MemoryBlockOf(c.Build());
            VEK::DetectBlockCodec(&opened, 1);
            ASSERT_EQ(opened->GetSize(), 100u);
            uint8_t out[100];
            EXPECT_EQ(opened->Read(0, out, 100), Errors::InvalidFormat);
            EXPECT_EQ(ThreadError(), "Invalid Format -> <>");
            EXPECT_EQ(opened->Read(10, out, 5), Errors::InvalidFormat);
        }
    }
}

TEST(ContainerShortPages, OurWriterLeavesGrownPagesWithoutStoredData)
{
    for (Codec codec : {Codec::LZ4HC, Codec::Zstd}) {
        SCOPED_TRACE(CodecName(codec));
        RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
        const Bytes head = Pattern(10, 9);
        {
            RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
            ASSERT_EQ(block->Create(file, kPage, 0), nullptr);
            ASSERT_EQ(block->SetSize(head.size()), nullptr);
            ASSERT_EQ(block->Write(0, head.data(), head.size()), nullptr);
            ASSERT_EQ(block->SetSize(3 * kPage + 10), nullptr);
            ASSERT_EQ(block->Flush(false), nullptr);
        }
        const Bytes container = ContentOf(file.Get());
        ASSERT_GE(container.size(), 12u + 4 * 4);
        auto offset = [&](int i) {
            const uint8_t* p = container.data() + 12 + 4 * i;
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        };
        // Pages 1 to 3 store nothing: they start where page data ends.
        EXPECT_GT(offset(1), offset(0));
        EXPECT_EQ(offset(2), offset(1));
        EXPECT_EQ(offset(3), offset(1));
        EXPECT_EQ(container.size(), offset(1));

        RefPtr<VEK::IBlock> opened = MemoryBlockOf(container);
        VEK::DetectBlockCodec(&opened, 1);
        EXPECT_EQ(ContentOf(opened.Get()), Concat({head, Bytes(3 * kPage, 0)}));
    }
}

// A zstd frame that states contentSize and holds one run-length block of count bytes.
Bytes ZstdRunFrame(uint32_t contentSize, uint32_t count, uint8_t value)
{
    Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0x80, 0x58};  // 4-byte content size, 2 MiB window
    PutU32(f, contentSize);
    const uint32_t block = 1 | 1 << 1 | count << 3;  // last, run-length
    f.insert(f.end(), {uint8_t(block), uint8_t(block >> 8), uint8_t(block >> 16), value});
    return f;
}

TEST(ContainerShortPages, ClaimedBytesAreNotAllocated)
{
    // A few bytes that claim one page of almost 2 GiB: without stored data, then holding 40
    // bytes compressed, which decode short. Neither the page size nor the claimed size is ever
    // allocated: a compressed page takes the room its stored bytes can decode to, whatever a
    // zstd frame states.
    const Bytes head = Pattern(40, 3);
    const Bytes runs(40, 0x41);
    struct Case {
        const char* name;
        const char* signature;
        Bytes stored;
        const Bytes* content;  // null: the read is refused
        uint64_t memory;
    } cases[] = {{"page without stored data", "LZ4 ", {}, nullptr, 64 * 1024},
                 {"LZ4 page", "LZ4 ", Pack(false, head), &head, 64 * 1024},
                 {"zstd page", "ZSTD", Pack(true, head), &head, 64 * 1024},
                 {"zstd frame stating its size", "ZSTD", ZstdRunFrame(40, 40, 0x41), &runs, 64 * 1024},
                 // A block may count 2 MiB: 14 bytes, which could hold four blocks, stating 2 GiB
                 // get room for four (the work buffer is twice that).
                 {"zstd frame stating 2 GiB", "ZSTD", ZstdRunFrame(0x7D000000, 40, 0x41), nullptr, 17 << 20}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RawContainer c;
        c.signature = k.signature;
        c.size = 0x7D000000;
        c.pageWord = 0x7D000000;
        c.table = {0};
        c.pages = k.stored;
        RefPtr<VEK::IBlock> opened = MemoryBlockOf(c.Build());
        VEK::IBlock* raw = opened.Get();
        LimitedAllocator limited(k.memory);
        VEK::DetectBlockCodec(&opened, 1);
        ASSERT_NE(opened.Get(), raw) << ThreadError();
        EXPECT_EQ(opened->GetSize(), 0x7D000000u);
        for (const uint64_t at : {uint64_t(5), uint64_t(36), uint64_t(0x7CFFFFF8)}) {
            uint8_t part[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            const ErrorKind read = opened->Read(at, part, sizeof(part));
            if (!k.stored.empty() && !k.content) {
                EXPECT_EQ(read, Errors::InvalidFormat) << at;
                continue;
            }
            ASSERT_EQ(read, nullptr) << at << ": " << ThreadError();
            for (uint64_t i = 0; i < sizeof(part); ++i)
                EXPECT_EQ(part[i], k.content && at + i < k.content->size() ? (*k.content)[at + i] : 0) << at + i;
        }
    }
}

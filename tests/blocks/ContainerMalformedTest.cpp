// Containers are outside input. Every malformed one is refused at Open (and so read raw by
// detection) or fails on Read with an error; none may crash, over-allocate or read past its
// bytes. Run under AddressSanitizer and UndefinedBehaviorSanitizer. (Pages of no stored data
// and pages that decode short are not malformed: ContainerShortPagesTest.cpp.)
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"

#include <gtest/gtest.h>

#include <lz4.h>
#include <zstd.h>

using namespace blocktest;

namespace {

constexpr uint32_t kPage = 256;

// Three LZ4 pages of 256 bytes each, table in front: pages start at 12 + 12 = 24.
RawContainer ThreePages()
{
    RawContainer c;
    c.size = 3 * kPage;
    c.pageWord = kPage;
    Bytes page(kPage);
    for (uint32_t i = 0; i < kPage; ++i)
        page[i] = uint8_t(i);
    c.pages.insert(c.pages.end(), page.begin(), page.end());  // raw page 0
    c.pages.insert(c.pages.end(), page.begin(), page.end());  // raw page 1
    c.pages.insert(c.pages.end(), page.begin(), page.end());  // raw page 2
    c.table = {24, 24 + kPage, 24 + 2 * kPage};
    return c;
}

Bytes LZ4Pack(const Bytes& data)
{
    std::vector<char> out(LZ4_compressBound(int(data.size())));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), out.data(), int(data.size()),
                                       int(out.size()));
    return Bytes(out.begin(), out.begin() + n);
}

struct OpenCase {
    const char* name;
    Bytes bytes;
    const char* details;  // expected text after "Invalid Format -> "
};

std::vector<OpenCase> OpenCases()
{
    std::vector<OpenCase> cases;
    auto add = [&](const char* name, const RawContainer& c, const char* details) {
        cases.push_back({name, c.Build(), details});
    };
    cases.push_back({"truncated header", Bytes{'L', 'Z', '4', ' ', 1, 0, 0, 0, 0, 1},
                     "the block is too small to be a valid PageCompressBlock"});
    {
        RawContainer c;
        c.pageWord = 1;
        add("zero page size with a flag", c, "zero page size");
    }
    {
        RawContainer c = ThreePages();
        c.signature = "ZSTD";
        add("other codec's signature", c, "not matching signature");
    }
    {
        RawContainer c = ThreePages();
        c.table[0] = 28;
        add("first offset not after the table", c, "<>");
    }
    {
        RawContainer c = ThreePages();
        c.table = {24, 500, 400};
        add("offsets out of order", c, "pages must be ordered subsequently");
    }
    {
        RawContainer c = ThreePages();
        c.table[2] = 100000;
        add("offset past the end", c, "page offeset exseeds block size");
    }
    {
        RawContainer c = ThreePages();
        c.tableAtEnd = true;
        c.pageWord |= 1;
        c.table = {12, 12 + kPage, 12 + 3 * kPage + 4};
        add("trailing table: offset inside the table", c, "page offeset exseeds block size");
    }
    {
        RawContainer c = ThreePages();
        c.size = 0xFFFFFFFF;  // 16 million pages need a 64 MiB table the file does not have
        add("huge size, tiny file", c, "the block is too small for the header and page table");
    }
    {
        RawContainer c;
        c.size = 0xFFFFFF00;
        c.pageWord = 0xFFFFFF00;  // one huge page: too large for the codec
        c.pages = Bytes(8, 0);
        add("huge page size", c, "page size too large for the codec");
    }
    return cases;
}

struct ReadCase {
    const char* name;
    Bytes bytes;
    const char* details;
};

std::vector<ReadCase> ReadCases()
{
    std::vector<ReadCase> cases;
    const Bytes page(kPage, 'a');
    const Bytes packed = LZ4Pack(page);
    {
        RawContainer c = ThreePages();
        Bytes corrupt = packed;
        corrupt[0] = 0xFF;  // literal length runs past the input
        c.pages.resize(kPage);
        c.pages.insert(c.pages.end(), corrupt.begin(), corrupt.end());
        c.pages.insert(c.pages.end(), page.begin(), page.end());
        c.table = {24, 24 + kPage, uint32_t(24 + kPage + corrupt.size())};
        cases.push_back({"corrupt payload", c.Build(), nullptr});
    }
    {
        // The last page is 100 bytes long but its compressed form holds 300, past the page size.
        RawContainer c = ThreePages();
        c.size = 2 * kPage + 100;
        c.pages.resize(2 * kPage);
        const Bytes tooLong = LZ4Pack(Bytes(kPage + 44, 'a'));
        c.pages.insert(c.pages.end(), tooLong.begin(), tooLong.end());
        cases.push_back({"page decodes past the page size", c.Build(), "<>"});
    }
    {
        RawContainer c = ThreePages();
        c.pages.insert(c.pages.end(), kPage + 1 - kPage, 'b');  // last page stores 257 bytes
        cases.push_back({"stored page larger than the page size", c.Build(),
                         "does not supports encoded data larger than m_uPageSize bytes"});
    }
    {
        RawContainer c = ThreePages();
        c.pages.resize(2 * kPage + 100);  // the raw last page cut short reads as a bad LZ4 block
        cases.push_back({"truncated last page", c.Build(), nullptr});
    }
    return cases;
}

// What count stored bytes of a compressed page decode to, into the start of *page, whose size
// is the decoder's room (the rest stays zero); none decode to nothing. False when the codec
// refuses them.
bool DecodesInto(Codec codec, const uint8_t* stored, uint64_t count, Bytes* page)
{
    if (count == 0)
        return true;
    if (codec == Codec::Zstd)
        return !ZSTD_isError(ZSTD_decompress(page->data(), page->size(), stored, count));
    return LZ4_decompress_safe(reinterpret_cast<const char*>(stored), reinterpret_cast<char*>(page->data()),
                               int(count), int(page->size())) >= 0;
}

} // namespace

TEST(ContainerMalformed, OpenRefusesAndDetectionReadsRaw)
{
    for (const OpenCase& c : OpenCases()) {
        SCOPED_TRACE(c.name);
        RefPtr<VEK::LZ4Block> block(new VEK::LZ4Block);
        EXPECT_EQ(block->Open(MemoryBlockOf(c.bytes)), Errors::InvalidFormat);
        EXPECT_EQ(ThreadError(), std::string("Invalid Format -> ") + c.details);
        EXPECT_EQ(block->GetSize(), 0u);

        if (c.bytes[0] != 'L')
            continue;  // the other codec's signature is that codec's valid container
        RefPtr<VEK::IBlock> opened = MemoryBlockOf(c.bytes);
        VEK::IBlock* raw = opened.Get();
        VEK::DetectBlockCodec(&opened, 1);
        EXPECT_EQ(opened.Get(), raw);
        EXPECT_EQ(ContentOf(opened.Get()), c.bytes);
    }
}

TEST(ContainerMalformed, BadPagesFailOnReadWithAnError)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        RefPtr<VEK::LZ4Block> block(new VEK::LZ4Block);
        ASSERT_EQ(block->Open(MemoryBlockOf(c.bytes)), nullptr) << ThreadError();
        Bytes out(block->GetSize());
        EXPECT_EQ(block->Read(0, out.data(), out.size()), Errors::InvalidFormat);
        if (c.details) {
            EXPECT_EQ(ThreadError(), std::string("Invalid Format -> ") + c.details);
        }
        // The good first page still reads, through the page buffer too.
        EXPECT_EQ(block->Read(1, out.data(), 10), nullptr);
        EXPECT_EQ(out[0], 1);
    }
}

TEST(ContainerMalformed, EveryPrefixOfValidContainersIsSafe)
{
    const Bytes data = MakeData(5 * 1024 + 77, 1);
    const uint64_t pages = 6, lastStart = 5 * 1024, lastLength = 77;
    for (Codec codec : {Codec::LZ4HC, Codec::Zstd})
        for (uint32_t flags : {0u, 1u}) {
            const Bytes full = WriteContainer(codec, data, 1024, flags);
            ASSERT_FALSE(full.empty());
            for (size_t n = 0; n <= full.size(); ++n) {
                const Bytes prefix(full.begin(), full.begin() + n);
                RefPtr<VEK::IBlock> opened = MemoryBlockOf(prefix);
                VEK::IBlock* raw = opened.Get();
                VEK::DetectBlockCodec(&opened, 1);
                if (n == full.size()) {
                    EXPECT_NE(opened.Get(), raw);
                    EXPECT_EQ(ContentOf(opened.Get()), data);
                    continue;
                }
                if (opened.Get() == raw)
                    continue;
                // A prefix may still parse. With the table at the end, its table is whatever its
                // last bytes hold: reading must only stay safe. With the table in front, only the
                // last page can be cut; the others read right, and the cut page reads as the
                // stored bytes left decode to, followed by zeros (all zeros when none are left).
                Bytes out(opened->GetSize());
                const ErrorKind read = opened->Read(0, out.data(), out.size());
                if (flags != 0)
                    continue;
                ASSERT_EQ(out.size(), data.size()) << n;
                const uint8_t* entry = prefix.data() + 12 + 4 * (pages - 1);
                const uint64_t start = uint64_t(entry[0]) | uint64_t(entry[1]) << 8 | uint64_t(entry[2]) << 16 |
                                       uint64_t(entry[3]) << 24;
                ASSERT_LE(start, n);
                Bytes last(1024, 0);  // a page's room, of which the last page shows 77 bytes
                const bool decodes = DecodesInto(codec, prefix.data() + start, n - start, &last);
                if (!decodes) {
                    EXPECT_EQ(read, Errors::InvalidFormat) << n;
                    continue;
                }
                ASSERT_EQ(read, nullptr) << n << " " << ThreadError();
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + lastStart, data.begin())) << n;
                EXPECT_TRUE(std::equal(last.begin(), last.begin() + lastLength, out.begin() + lastStart)) << n;
            }
        }
}

TEST(ContainerMalformed, EveryFlippedByteIsSafe)
{
    const Bytes data = MakeData(3 * 1024 + 5, 2);
    for (Codec codec : {Codec::LZ4Fast, Codec::Zstd}) {
        const Bytes full = WriteContainer(codec, data, 1024, 0);
        for (size_t i = 0; i < full.size(); ++i) {
            Bytes bad = full;
            bad[i] ^= 0x5A;
            RefPtr<VEK::IBlock> opened = MemoryBlockOf(bad);
            VEK::DetectBlockCodec(&opened, 1);
            Bytes out(opened->GetSize());
            (void)opened->Read(0, out.data(), out.size());
        }
    }
}

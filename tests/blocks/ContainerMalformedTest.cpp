// Containers are outside input. Every malformed one is refused at Open (and so read raw by
// detection) or fails on Read with an error; none may crash, over-allocate or read past its
// bytes. Run under AddressSanitizer and UndefinedBehaviorSanitizer.
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"

#include <gtest/gtest.h>

#include <lz4.h>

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
    {
        RawContainer c;
        c.size = 0x7D000000;
        c.pageWord = 0x7D000000;  // one page the codec could handle, from 8 stored bytes
        c.table = {0};
        c.pages = Bytes(8, 0);
        add("page larger than its bytes can decode to", c, "page cannot decode to its length");
    }
    {
        RawContainer c = ThreePages();
        c.table = {24, 24, 24 + kPage};
        c.pages.resize(2 * kPage);
        add("page without stored data", c, "page without stored data");
    }
    {
        RawContainer c = ThreePages();
        c.pages.resize(2 * kPage);  // last page gone: offsets still fit, but the page is empty
        c.table = {24, 24 + kPage, 24 + 2 * kPage};
        add("truncated last page", c, "page without stored data");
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
        // A compressed page that decodes to fewer bytes than its logical length.
        RawContainer c = ThreePages();
        const Bytes shortPacked = LZ4Pack(Bytes(kPage - 1, 'a'));
        c.pages.resize(kPage);
        c.pages.insert(c.pages.end(), shortPacked.begin(), shortPacked.end());
        c.pages.insert(c.pages.end(), page.begin(), page.end());
        c.table = {24, 24 + kPage, uint32_t(24 + kPage + shortPacked.size())};
        cases.push_back({"page decodes short", c.Build(), "page 1 decodes to 255 bytes instead of 256"});
    }
    {
        // The last page is 100 bytes long but its compressed form holds 256.
        RawContainer c = ThreePages();
        c.size = 2 * kPage + 100;
        c.pages.resize(2 * kPage);
        c.pages.insert(c.pages.end(), packed.begin(), packed.end());
        cases.push_back({"page decodes long", c.Build(), "<>"});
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
    for (Codec codec : {Codec::LZ4HC, Codec::Zstd})
        for (uint32_t flags : {0u, 1u}) {
            const Bytes full = WriteContainer(codec, data, 1024, flags);
            ASSERT_FALSE(full.empty());
            for (size_t n = 0; n <= full.size(); ++n) {
                RefPtr<VEK::IBlock> opened = MemoryBlockOf(Bytes(full.begin(), full.begin() + n));
                VEK::IBlock* raw = opened.Get();
                VEK::DetectBlockCodec(&opened, 1);
                if (n == full.size()) {
                    EXPECT_NE(opened.Get(), raw);
                    EXPECT_EQ(ContentOf(opened.Get()), data);
                } else if (opened.Get() != raw) {
                    // A prefix may still parse; reading it must then fail or give the right bytes.
                    Bytes out(opened->GetSize());
                    if (opened->Read(0, out.data(), out.size()) == nullptr) {
                        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << n;
                    }
                }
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

// What a container's stored pages can yield, page by page, and whether they back the size the
// container claims: a reader that takes the whole block into memory asks before it allocates
// the size. Telling allocates no more than the stored bytes, whatever the claim.
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"
#include "tests/core/LimitedAllocator.h"

#include <gtest/gtest.h>

#include <lz4.h>
#include <zstd.h>

using namespace blocktest;

namespace {

constexpr uint32_t kClaim = 2000u << 20;
constexpr uint32_t kPage = 256;

const char kNotDecodable[] = "Invalid Format -> the stored pages cannot decode to the size the container claims";
const char kMostlyZeros[] = "Invalid Format -> the pages without stored data claim more than the stored pages yield";

Bytes PackLz4(const Bytes& data)
{
    Bytes out(size_t(LZ4_compressBound(int(data.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                       int(data.size()), int(out.size()));
    out.resize(size_t(n));
    return out;
}

// One page claiming size bytes in a page of pageSize, its table entry in front.
RawContainer OnePage(const char* signature, uint32_t size, uint32_t pageSize, Bytes stored)
{
    RawContainer c;
    c.signature = signature;
    c.size = size;
    c.pageWord = pageSize;
    c.table = {0};
    c.pages = std::move(stored);
    return c;
}

// Pages of kPage bytes, table in front, with the given stored bytes each.
RawContainer Pages(uint32_t size, const std::vector<Bytes>& stored)
{
    RawContainer c;
    c.size = size;
    c.pageWord = kPage;
    uint32_t at = 12 + 4 * uint32_t(stored.size());
    for (const Bytes& page : stored) {
        c.table.push_back(at);
        c.pages.insert(c.pages.end(), page.begin(), page.end());
        at += uint32_t(page.size());
    }
    return c;
}

// Our writer: the first `written` bytes of size written, the block grown to size first.
Bytes Grown(Codec codec, uint64_t size, uint64_t written)
{
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    {
        RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
        const Bytes data = MakeData(written, 8);
        if (block->Create(file, kPage, 0) || block->SetSize(size) || block->Write(0, data.data(), written) ||
            block->Flush(false))
            return {};
    }
    return ContentOf(file.Get());
}

// A zstd frame stating contentSize with one run-length block of 40 bytes (14 bytes).
Bytes ZstdFrameStating(uint32_t contentSize)
{
    Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0x80, 0x58};
    PutU32(f, contentSize);
    const uint32_t block = 1 | 1 << 1 | 40 << 3;
    f.insert(f.end(), {uint8_t(block), uint8_t(block >> 8), uint8_t(block >> 16), 'A'});
    return f;
}

struct ClaimCase {
    const char* name;
    Bytes container;
    std::vector<uint64_t> reach;  // per page
    const char* refusal;          // null when the size is backed
};

std::vector<ClaimCase> ClaimCases()
{
    const Bytes sixteen = MakeData(16, 1, false);
    Bytes zstdClaim = ZstdFrameStating(kClaim);
    zstdClaim.insert(zstdClaim.end(), {0, 0});
    const Bytes page = MakeData(kPage, 2, false);
    const Bytes lz4Short = PackLz4(Bytes(40, 'r'));
    std::vector<ClaimCase> cases = {
        {"LZ4 page of 16 stored bytes claiming 2000 MiB", OnePage("LZ4 ", kClaim, kClaim, sixteen).Build(),
         {16 * 255}, kNotDecodable},
        // Four blocks of at most 2 MiB fit in the frame's 14 bytes, whatever it states.
        {"zstd frame of 16 stored bytes stating 2000 MiB", OnePage("ZSTD", kClaim, kClaim, zstdClaim).Build(),
         {4u << 21}, kNotDecodable},
        {"zstd frame stating fewer bytes than its page", OnePage("ZSTD", kClaim, kClaim, ZstdFrameStating(40)).Build(),
         {40}, kNotDecodable},
        {"LZ4 page decoding short of its length", OnePage("LZ4 ", 65536, 65536, lz4Short).Build(),
         {lz4Short.size() * 255}, kNotDecodable},
        {"page without stored data claiming 2000 MiB", OnePage("LZ4 ", kClaim, kClaim, {}).Build(), {0},
         kMostlyZeros},
        {"raw pages", Pages(2 * kPage, {page, page}).Build(), {kPage, kPage}, nullptr},
        {"raw page and a page without stored data", Pages(2 * kPage, {page, {}}).Build(), {kPage, 0}, nullptr},
        {"raw page and two pages without stored data", Pages(3 * kPage, {page, {}, {}}).Build(), {kPage, 0, 0},
         kMostlyZeros},
        {"empty container", RawContainer().Build(), {0}, nullptr},
    };
    for (Codec codec : {Codec::LZ4HC, Codec::Zstd}) {
        const std::string name = CodecName(codec);
        const Bytes runs(3 * 65536, 'x');
        cases.push_back({"written by our writer", WriteContainer(codec, runs, 65536, 0), {65536, 65536, 65536},
                         nullptr});
        cases.push_back({"written by our writer, table at end", WriteContainer(codec, MakeData(kPage + 40, 3), kPage, 1),
                         {kPage, 40}, nullptr});
        cases.push_back({"grown, half written", Grown(codec, 4 * kPage, 2 * kPage), {kPage, kPage, 0, 0}, nullptr});
        cases.push_back({"grown, a third written", Grown(codec, 3 * kPage, kPage), {kPage, 0, 0}, kMostlyZeros});
    }
    return cases;
}

} // namespace

TEST(ContainerClaim, PagesTellWhatTheirStoredBytesYield)
{
    for (const ClaimCase& c : ClaimCases()) {
        SCOPED_TRACE(c.name);
        RefPtr<VEK::IBlock> opened = MemoryBlockOf(c.container);
        VEK::IBlock* raw = opened.Get();
        VEK::DetectBlockCodec(&opened, 1);
        ASSERT_NE(opened.Get(), raw) << ThreadError();
        auto* container = static_cast<VEK::CPageCompressBlock*>(opened.Get());

        // Nothing near the claim is allocated: at most the stored bytes of a page.
        LimitedAllocator limited(64 * 1024);
        std::vector<uint64_t> reach;
        for (uint32_t page = 0; page < c.reach.size(); ++page) {
            uint64_t yield = 1;
            ASSERT_EQ(container->GetPageReach(page, &yield), nullptr) << page << ": " << ThreadError();
            reach.push_back(yield);
        }
        EXPECT_EQ(reach, c.reach);
        uint64_t beyond = 1;
        EXPECT_EQ(container->GetPageReach(uint32_t(c.reach.size()), &beyond), Errors::BlockError);
        EXPECT_EQ(beyond, 0u);

        const ErrorKind check = container->CheckSizeClaim();
        if (c.refusal) {
            EXPECT_EQ(check, Errors::InvalidFormat);
            EXPECT_EQ(ThreadError(), c.refusal);
        } else {
            EXPECT_EQ(check, nullptr) << ThreadError();
        }
    }
}

TEST(ContainerClaim, StoredLengthBeyondThePageIsRefusedAsAReadWouldBe)
{
    const Bytes page = MakeData(kPage, 2, false);
    const Bytes tooLong = MakeData(kPage + 1, 4, false);
    RefPtr<VEK::IBlock> opened = MemoryBlockOf(Pages(2 * kPage, {page, tooLong}).Build());
    VEK::DetectBlockCodec(&opened, 1);
    auto* container = dynamic_cast<VEK::CPageCompressBlock*>(opened.Get());
    ASSERT_TRUE(container) << ThreadError();
    uint64_t reach = 0;
    EXPECT_EQ(container->GetPageReach(0, &reach), nullptr);
    EXPECT_EQ(reach, kPage);
    const char* const text = "Invalid Format -> does not supports encoded data larger than m_uPageSize bytes";
    EXPECT_EQ(container->GetPageReach(1, &reach), Errors::InvalidFormat);
    EXPECT_EQ(ThreadError(), text);
    EXPECT_EQ(container->CheckSizeClaim(), Errors::InvalidFormat);
    EXPECT_EQ(ThreadError(), text);
    uint8_t byte;
    EXPECT_EQ(opened->Read(kPage, &byte, 1), Errors::InvalidFormat);
    EXPECT_EQ(ThreadError(), text);
}

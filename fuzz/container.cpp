// Fuzz target: page-compressed containers through codec detection (blocks/BlockCodecTable.h),
// the way every file the converter reads is opened, over a memory block holding the input.
// Checks beyond "no crash":
// - a block detection leaves raw reads back the input itself;
// - a container reads the same bytes whole in one call as in many small reads that cross its
//   pages, each on a freshly detected block: both succeed or both fail;
// - what each page reports its stored bytes can yield bounds what it reads as: its bytes from
//   there on are zeros, and a page that cannot tell (it stores more than a page) fails to read;
// - read -> write -> read: content that read back is written into a new container of the same
//   codec, page size and flags by our own writer (its first page, a flush, growth to the whole
//   size, a flush, the rest, a flush), and that container, detected afresh, reads back the
//   same bytes.
// Only the first kWholeLimit bytes of a larger container are compared, to keep runs short, and
// containers whose pages are larger than kPageLimit are only opened: a page may decode to as
// much as its page size, which a header may set to gigabytes, and which is not a fault.
#include "blocks/BlockCodecTable.h"
#include "blocks/LZ4Block.h"
#include "blocks/MemoryBlock.h"
#include "blocks/ZstdBlock.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kWholeLimit = 1 << 20;
constexpr uint64_t kPageLimit = 16 << 20;

RefPtr<VEK::IBlock> Detect(const uint8_t* data, size_t size, RefPtr<VEK::CMemoryBlock>* raw)
{
    *raw = new VEK::CMemoryBlock;
    FUZZ_CHECK((*raw)->Assign(data, size) == nullptr);
    RefPtr<VEK::IBlock> block((*raw).Get());
    VEK::DetectBlockCodec(&block, 0);
    FUZZ_CHECK(block);
    return block;
}

// Reads count bytes from the start in pieces of changing lengths; false when a read fails.
bool ReadInPieces(VEK::IBlock* block, uint64_t count, std::vector<uint8_t>& out)
{
    static const uint64_t kPieces[] = {1, 255, 4099, 3, 65536 + 17, 256, 100000, 7};
    out.assign(count, 0);
    uint64_t offset = 0;
    for (size_t i = 0; offset < count; ++i) {
        const uint64_t piece = std::min(kPieces[i % (sizeof kPieces / sizeof kPieces[0])], count - offset);
        if (block->Read(offset, out.data() + offset, piece) != nullptr)
            return false;
        offset += piece;
    }
    return true;
}

// A new container of the same kind as original holding content, or null when the kind is not
// one this target knows.
RefPtr<VEK::CMemoryBlock> Rewrite(VEK::IBlock* original, const std::vector<uint8_t>& content)
{
    RefPtr<VEK::CPageCompressBlock> writer;
    if (dynamic_cast<VEK::LZ4Block*>(original)) {
        auto* lz4 = new VEK::LZ4Block;
        lz4->SetLevel(-1);
        writer = lz4;
    } else if (dynamic_cast<VEK::ZstdBlock*>(original)) {
        auto* zstd = new VEK::ZstdBlock;
        zstd->SetLevel(1);
        writer = zstd;
    } else {
        return RefPtr<VEK::CMemoryBlock>();
    }
    auto* container = static_cast<VEK::CPageCompressBlock*>(original);
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    FUZZ_CHECK(writer->Create(file, container->GetPageSize(), container->GetFlags()) == nullptr);
    const uint64_t first = std::min<uint64_t>(content.size(), container->GetPageSize());
    FUZZ_CHECK(writer->SetSize(first) == nullptr);
    if (first)
        FUZZ_CHECK(writer->Write(0, content.data(), first) == nullptr);
    FUZZ_CHECK(writer->Flush(false) == nullptr);
    FUZZ_CHECK(writer->SetSize(content.size()) == nullptr);
    FUZZ_CHECK(writer->Flush(false) == nullptr);
    if (content.size() > first)
        FUZZ_CHECK(writer->Write(first, content.data() + first, content.size() - first) == nullptr);
    FUZZ_CHECK(writer->Flush(false) == nullptr);
    return file;
}

// Each page of the first count bytes reads as zeros past what its stored bytes can yield.
void CheckPageReach(VEK::CPageCompressBlock* container, const std::vector<uint8_t>& content, bool read)
{
    const uint64_t pageSize = container->GetPageSize();
    for (uint64_t start = 0; start < content.size(); start += pageSize) {
        uint64_t reach = 0;
        if (container->GetPageReach(static_cast<uint32_t>(start / pageSize), &reach) != nullptr) {
            FUZZ_CHECK(!read);
            return;
        }
        if (!read)
            continue;
        const uint64_t end = std::min<uint64_t>(start + pageSize, content.size());
        for (uint64_t i = start + std::min(reach, end - start); i < end; ++i)
            FUZZ_CHECK(content[i] == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RefPtr<VEK::CMemoryBlock> raw;
    RefPtr<VEK::IBlock> block = Detect(data, size, &raw);
    if (block.Get() == raw.Get()) {
        FUZZ_CHECK(block->GetSize() == size);
        std::vector<uint8_t> content(size);
        if (size)
            FUZZ_CHECK(block->Read(0, content.data(), size) == nullptr);
        FUZZ_CHECK(std::equal(content.begin(), content.end(), data));
        return 0;
    }

    if (static_cast<VEK::CPageCompressBlock*>(block.Get())->GetPageSize() > kPageLimit)
        return 0;
    const uint64_t count = std::min<uint64_t>(block->GetSize(), kWholeLimit);
    std::vector<uint8_t> whole(count);
    const bool wholeRead = count == 0 || block->Read(0, whole.data(), count) == nullptr;
    block.Reset();

    RefPtr<VEK::CMemoryBlock> raw2;
    RefPtr<VEK::IBlock> again = Detect(data, size, &raw2);
    FUZZ_CHECK(again.Get() != raw2.Get());
    std::vector<uint8_t> pieces;
    const bool piecesRead = ReadInPieces(again.Get(), count, pieces);
    FUZZ_CHECK(wholeRead == piecesRead);
    auto* container = static_cast<VEK::CPageCompressBlock*>(again.Get());
    CheckPageReach(container, whole, wholeRead);
    (void)container->CheckSizeClaim();
    if (!wholeRead)
        return 0;
    FUZZ_CHECK(whole == pieces);
    if (again->GetSize() > kWholeLimit)
        return 0;

    RefPtr<VEK::CMemoryBlock> file = Rewrite(again.Get(), whole);
    if (!file)
        return 0;
    RefPtr<VEK::IBlock> reread(file.Get());
    VEK::DetectBlockCodec(&reread, 0);
    FUZZ_CHECK(reread.Get() != file.Get());
    FUZZ_CHECK(reread->GetSize() == whole.size());
    std::vector<uint8_t> back(whole.size());
    if (!back.empty())
        FUZZ_CHECK(reread->Read(0, back.data(), back.size()) == nullptr);
    FUZZ_CHECK(back == whole);
    return 0;
}

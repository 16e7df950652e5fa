/*
 * Presents a container of separately encoded pages as one plain block. The container holds a
 * 12-byte header, the codec's extra header, a page-offset table (before the pages, or after them
 * with flag 1), and each page's stored bytes. Open validates the container and loads the offsets.
 * Read and Write go through one decoded page buffer; switching pages encodes the dirty page back
 * and shifts later pages to fit. Resizes and shifts mark the header dirty, WriteBack rewrites the
 * header and front table, and Flush adds the trailing table.
 */
#include "blocks/PageCompressBlock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace VEK {

namespace {

// The header holds the signature, the logical size and the page-size-and-flags word, 4 bytes each,
// little-endian.
constexpr uint64_t kHeaderSize = 12;
constexpr uint32_t kFlagTableAtEnd = 1;
// Offsets and the size field are 32-bit on disk.
constexpr uint64_t kContainerLimit = 0xFFFFFFFFull;

uint32_t LoadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

ErrorKind WriteU32(IBlock* block, uint64_t offset, uint32_t value)
{
    uint8_t bytes[4];
    StoreU32(bytes, value);
    return block->Write(offset, bytes, 4);
}

ErrorKind InvalidFormat(const char* details)
{
    return ReportError(Errors::InvalidFormat, "%s", details);
}

} // namespace

CPageCompressBlock::CPageCompressBlock() = default;

CPageCompressBlock::~CPageCompressBlock()
{
    delete[] m_pPageBuffer;
    delete[] m_pPacked;
    delete[] m_pPageOffsets;
}

void CPageCompressBlock::Destroy()
{
    // Writing back needs the codec, which a derived class supplies and its destructor takes
    // away: the last release writes back here, while the block is whole.
    (void)WriteBack();
    IBlock::Destroy();
}

// The last page holds the remainder. Size 1000 with 256-byte pages gives pages of 256, 256, 256
// and 232 bytes; size 0 gives one page of 0 bytes.
uint64_t CPageCompressBlock::PageLength(uint32_t page) const
{
    if (page + 1 < m_uPageCount)
        return m_uPageSize;
    return m_uSize - uint64_t(m_uPageCount - 1) * m_uPageSize;
}

uint64_t CPageCompressBlock::GetSize()
{
    return m_uSize;
}

ErrorKind CPageCompressBlock::SetSize(uint64_t size)
{
    return Resize(size);
}

ErrorKind CPageCompressBlock::Open(RefPtr<IBlock> block)
{
    CriticalSectionLock hold(&m_lock);
    if (!block)
        return InvalidFormat("no container block");

    uint64_t blockSize = 0;
    if (ErrorKind e = block->QuerySize(&blockSize))
        return e;
    if (blockSize < kHeaderSize)
        return InvalidFormat("the block is too small to be a valid PageCompressBlock");
    uint8_t header[kHeaderSize];
    if (ErrorKind e = block->Read(0, header, kHeaderSize))
        return e;
    const uint32_t signature = LoadU32(header);
    const uint64_t size = LoadU32(header + 4);
    const uint32_t word = LoadU32(header + 8);
    const uint32_t flags = word & 0xFF;
    // Masking off the low byte, which carries the flags, means a page size read here is always a
    // multiple of 256.
    const uint32_t pageSize = word & ~0xFFu;
    if (pageSize == 0)
        return InvalidFormat("zero page size");
    if (signature != GetSignature())
        return InvalidFormat("not matching signature");
    if (ErrorKind e = ReadExtraHeader(block, kHeaderSize))
        return e;
    if (GetWorkBufferSize(pageSize) == 0)
        return InvalidFormat("page size too large for the codec");

    const uint64_t e = kHeaderSize + GetExtraHeaderSize();
    const bool tableAtEnd = (flags & kFlagTableAtEnd) != 0;
    // Example: size 1000 and page size 256 give 4 pages. Size 0 still gives one page, of length 0,
    // with no table.
    const uint64_t pageCount = size == 0 ? 1 : (size - 1) / pageSize + 1;  // at most 2^24
    const uint64_t tableBytes = size == 0 ? 0 : pageCount * 4;

    // Everything the header claims must fit in the block before anything is allocated.
    if (e > blockSize || tableBytes > blockSize - e)
        return InvalidFormat("the block is too small for the header and page table");
    const uint64_t dataEnd = tableAtEnd ? blockSize - tableBytes : blockSize;

    std::unique_ptr<uint32_t[]> table;
    // A single-page container keeps its 4-byte table slot, but its offset is implied, so the table
    // is read only for two or more pages.
    if (pageCount > 1) {
        table.reset(new uint32_t[pageCount]);
        std::unique_ptr<uint8_t[]> raw(new uint8_t[tableBytes]);
        if (ErrorKind err = block->Read(tableAtEnd ? blockSize - tableBytes : e, raw.get(), tableBytes))
            return err;
        for (uint64_t i = 0; i < pageCount; ++i)
            table[i] = LoadU32(raw.get() + 4 * i);
        // The first page must start right after the header, the extra header and any front table.
        // Later offsets must not decrease and must stay within the page data.
        if (table[0] != e + (tableAtEnd ? 0 : tableBytes))
            return InvalidFormat("<>");
        for (uint64_t i = 1; i < pageCount; ++i) {
            if (table[i] > dataEnd)
                return InvalidFormat("page offeset exseeds block size");
            if (table[i - 1] > table[i])
                return InvalidFormat("pages must be ordered subsequently");
        }
    }

    // Nothing of the block's state changes before this point, so a failed Open leaves the block as
    // it was. Entry pageCount is the end of the page data, so each page's stored length is the
    // difference between neighbouring entries.
    const auto offsetOf = [&](uint64_t i) -> uint64_t {
        if (i == pageCount)
            return size == 0 ? blockSize : dataEnd;
        if (pageCount > 1)
            return table[i];
        return e + (size != 0 && !tableAtEnd ? 4 : 0);
    };

    // A container may claim far more bytes than it stores (pages of no stored data read as
    // zeros), so the page buffer is made when a page first needs it, not here.
    delete[] m_pPageBuffer;
    m_pPageBuffer = nullptr;
    m_uBufferSize = 0;
    m_uBufferRoom = 0;
    m_uPageHeld = 0;
    // This is how many bytes the buffer covers when a page is made whole: a full page, or the
    // whole size when that is smaller (size 100 with 4096-byte pages gives 100).
    m_uBufferPageBytes = std::min<uint64_t>(pageSize, size);
    m_uSize = size;
    m_uPageSize = pageSize;
    m_uFlags = flags;
    m_uPageCount = 0;
    ResizePageTable(static_cast<uint32_t>(pageCount));
    for (uint64_t i = 0; i <= pageCount; ++i)
        m_pPageOffsets[i] = offsetOf(i);
    m_iCurrentPage = -1;
    m_bPageDirty = 0;
    m_bHeaderDirty = 0;
    m_underlying = block;
    return nullptr;
}

ErrorKind CPageCompressBlock::Create(RefPtr<IBlock> block, uint32_t pageSize, uint32_t flags)
{
    // The page size shares its word with the flags, so it must leave the low byte free.
    if (pageSize % 256 != 0)
        return InvalidFormat("CPageCompressBlock PageSize should be multiple of 256");
    if (flags > 255)
        return InvalidFormat("CPageCompressBlock Flags should fit in 8 bits");
    if (!block)
        return InvalidFormat("no container block");
    // A new container is just the header and extra header with size 0, so Open sees one empty page
    // and no table.
    if (ErrorKind e = block->SetSize(GetExtraHeaderSize() + kHeaderSize))
        return e;
    uint8_t header[kHeaderSize];
    StoreU32(header, GetSignature());
    StoreU32(header + 4, 0);
    StoreU32(header + 8, pageSize | flags);
    if (ErrorKind e = block->Write(0, header, kHeaderSize))
        return e;
    if (ErrorKind e = WriteExtraHeader(block, kHeaderSize))
        return e;
    return Open(block);
}

ErrorKind CPageCompressBlock::DecodePage(uint32_t page, uint8_t* out, uint64_t room, uint64_t* held)
{
    const uint64_t start = m_pPageOffsets[page];
    const uint64_t stored = m_pPageOffsets[page + 1] - start;
    const uint64_t length = PageLength(page);
    *held = 0;
    if (stored == 0)
        return nullptr;  // no stored data (as the pages that growth adds): the page is zeros
    if (stored > m_uPageSize)
        return InvalidFormat("does not supports encoded data larger than m_uPageSize bytes");
    // Stored bytes at least as long as the page mean the page was kept unencoded, the same rule
    // StoreCurrentPage writes by.
    if (stored >= length) {
        if (!out) {
            if (ErrorKind e = EnsurePageBuffer(length))
                return e;
            out = m_pPageBuffer;
        }
        if (ErrorKind e = m_underlying->Read(start, out, length))
            return e;
        *held = length;
        return nullptr;
    }
    if (ErrorKind e = ReadPacked(page))
        return e;
    if (!out) {
        // Without a caller's buffer, the page buffer is sized to the most the stored bytes can
        // decode to. A small stored page therefore does not force a full-page allocation.
        room = std::min(room, GetDecodedBound(m_pPacked, stored));
        if (ErrorKind e = EnsurePageBuffer(room))
            return e;
        out = m_pPageBuffer;
    }
    uint64_t produced = room;
    if (ErrorKind e = Decompress(m_pPacked, stored, out, &produced))
        return e;
    // A page that decodes short reads as its bytes followed by zeros.
    *held = std::min(produced, length);
    return nullptr;
}

ErrorKind CPageCompressBlock::ReadPacked(uint32_t page)
{
    const uint64_t start = m_pPageOffsets[page];
    const uint64_t stored = m_pPageOffsets[page + 1] - start;
    if (stored > m_uPackedSize) {
        // At most a page, and bytes the container holds.
        uint8_t* packed = new (std::nothrow) uint8_t[stored];
        if (!packed)
            return ReportError(Errors::OutOfMemory, "cannot allocate a page's stored bytes");
        delete[] m_pPacked;
        m_pPacked = packed;
        m_uPackedSize = stored;
    }
    return m_underlying->Read(start, m_pPacked, stored);
}

ErrorKind CPageCompressBlock::GetPageReach(uint32_t page, uint64_t* reach)
{
    CriticalSectionLock hold(&m_lock);
    *reach = 0;
    if (!m_underlying || page >= m_uPageCount)
        return BoundaryError();
    const uint64_t stored = m_pPageOffsets[page + 1] - m_pPageOffsets[page];
    const uint64_t length = PageLength(page);
    if (stored == 0)
        return nullptr;
    if (stored > m_uPageSize)
        return InvalidFormat("does not supports encoded data larger than m_uPageSize bytes");
    // If the page is stored unencoded, or the codec's bound for this many stored bytes already
    // covers the page, the reach is the page length and nothing is read. Otherwise the codec
    // bounds the actual stored bytes.
    if (stored >= length || GetDecodedBound(nullptr, stored) >= length) {
        *reach = length;
        return nullptr;
    }
    if (ErrorKind e = ReadPacked(page))
        return e;
    *reach = std::min(length, GetDecodedBound(m_pPacked, stored));
    return nullptr;
}

ErrorKind CPageCompressBlock::CheckSizeClaim()
{
    uint64_t reach = 0, zeros = 0;
    for (uint32_t page = 0; page < m_uPageCount; ++page) {
        uint64_t yield = 0;
        if (ErrorKind e = GetPageReach(page, &yield))
            return e;
        if (m_pPageOffsets[page + 1] == m_pPageOffsets[page])
            zeros += PageLength(page);
        reach += yield;
    }
    // Example: size 1000 with 256-byte pages, page 0 stored and reaching 256, and pages 1 to 3
    // empty. The first test passes (256 ≤ 256), but 744 zero bytes exceed 256, so the second test
    // fails.
    if (m_uSize - zeros > reach)
        return InvalidFormat("the stored pages cannot decode to the size the container claims");
    if (zeros > reach)
        return InvalidFormat("the pages without stored data claim more than the stored pages yield");
    return nullptr;
}

ErrorKind CPageCompressBlock::Read(uint64_t offset, void* destination, uint64_t count)
{
    CriticalSectionLock hold(&m_lock);
    if (!RangeFits(offset, count, m_uSize))
        return BoundaryError();
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (count) {
        const uint32_t page = static_cast<uint32_t>(offset / m_uPageSize);
        const uint64_t inPage = offset % m_uPageSize;
        const uint64_t chunk = std::min(PageLength(page) - inPage, count);
        if (int32_t(page) != m_iCurrentPage) {
            if (inPage == 0 && chunk == m_uPageSize) {
                // A whole page goes straight to the caller, leaving the page buffer alone; a
                // shorter last page may decode past its length (within its page), so it is
                // decoded in the buffer.
                uint64_t held;
                if (ErrorKind e = DecodePage(page, out, chunk, &held))
                    return e;
                std::memset(out + held, 0, chunk - held);
                out += chunk;
                offset += chunk;
                count -= chunk;
                continue;
            }
            if (ErrorKind e = LoadPage(page, true))
                return e;
        }
        // Only the decoded part of the buffered page is copied, and the rest reads as zeros.
        // Example: with 100 bytes held, a read at 80 for 50 copies 20 bytes and zeros 30.
        const uint64_t held = inPage < m_uPageHeld ? std::min(chunk, m_uPageHeld - inPage) : 0;
        if (held)
            std::memcpy(out, m_pPageBuffer + inPage, held);
        std::memset(out + held, 0, chunk - held);
        out += chunk;
        offset += chunk;
        count -= chunk;
    }
    return nullptr;
}

ErrorKind CPageCompressBlock::Write(uint64_t offset, const void* source, uint64_t count)
{
    CriticalSectionLock hold(&m_lock);
    if (!RangeFits(offset, count, m_uSize))
        return BoundaryError();
    const uint8_t* in = static_cast<const uint8_t*>(source);
    while (count) {
        const uint32_t page = static_cast<uint32_t>(offset / m_uPageSize);
        const uint64_t inPage = offset % m_uPageSize;
        const uint64_t chunk = std::min(PageLength(page) - inPage, count);
        if (int32_t(page) != m_iCurrentPage) {
            // A write that replaces a whole page need not read it first.
            const bool load = !(inPage == 0 && count >= m_uPageSize);
            if (ErrorKind e = LoadPage(page, load))
                return e;
        }
        // The whole page is encoded again when stored, so the buffer must hold all of it before
        // any part is overwritten. Missing bytes become zeros.
        if (ErrorKind e = MakePageWhole())
            return e;
        std::memcpy(m_pPageBuffer + inPage, in, chunk);
        m_bPageDirty = 1;
        in += chunk;
        offset += chunk;
        count -= chunk;
    }
    return nullptr;
}

ErrorKind CPageCompressBlock::LoadPage(uint32_t page, bool load)
{
    // A dirty page is encoded back before the buffer is reused for another page.
    if (ErrorKind e = StoreCurrentPage())
        return e;
    // Until the page is in, the buffer holds no page.
    m_iCurrentPage = -1;
    m_uPageHeld = 0;
    if (load)
        if (ErrorKind e = DecodePage(page, nullptr, m_uPageSize, &m_uPageHeld))
            return e;
    m_iCurrentPage = static_cast<int32_t>(page);
    return nullptr;
}

ErrorKind CPageCompressBlock::StoreCurrentPage()
{
    if (m_iCurrentPage != -1 && m_bPageDirty) {
        const uint32_t current = static_cast<uint32_t>(m_iCurrentPage);
        const uint64_t length = PageLength(current);
        // Encoded output goes to a scratch buffer of the codec's work-buffer size.
        std::unique_ptr<uint8_t[]> packed(new uint8_t[m_uBufferSize]);
        uint64_t n = m_uBufferSize;
        if (ErrorKind e = Compress(m_pPageBuffer, length, packed.get(), &n))
            return e;
        const uint8_t* data = packed.get();
        // When encoding saves nothing, the page is stored as it is, and DecodePage later
        // recognizes it by a stored length at least the page length.
        if (n >= length) {
            data = m_pPageBuffer;
            n = length;
        }
        const uint64_t start = m_pPageOffsets[current];
        // Later pages move first, so that writing n bytes at start cannot overwrite the next
        // page's stored data.
        if (ErrorKind e = ShiftPagesFrom(current + 1, start + n))
            return e;
        if (ErrorKind e = m_underlying->Write(start, data, n))
            return e;
        m_bPageDirty = 0;
    }
    return nullptr;
}

ErrorKind CPageCompressBlock::WriteBack()
{
    if (!m_underlying)
        return nullptr;
    // Pages that growth added and nothing wrote keep no stored data; they read as zeros.
    if (ErrorKind e = StoreCurrentPage())
        return e;
    if (!m_bHeaderDirty)
        return nullptr;

    const uint32_t extra = GetExtraHeaderSize();
    // This is where the first page must start. When the front table has changed size since it was
    // last written, all page data moves; example: a front table going from 4 to 5 pages moves the
    // data up 4 bytes.
    const uint64_t first = kHeaderSize + extra + ((m_uFlags & kFlagTableAtEnd) ? 0 : TableBytes());
    if (ErrorKind e = ShiftPagesFrom(0, first))
        return e;
    if (ErrorKind e = WriteU32(m_underlying.Get(), 0, GetSignature()))
        return e;
    // Resize keeps the size within 32 bits, so this cast loses nothing.
    if (ErrorKind e = WriteU32(m_underlying.Get(), 4, static_cast<uint32_t>(m_uSize)))
        return e;
    if (ErrorKind e = WriteU32(m_underlying.Get(), 8, m_uPageSize | m_uFlags))
        return e;
    if (ErrorKind e = WriteExtraHeader(m_underlying, kHeaderSize))
        return e;
    if (!(m_uFlags & kFlagTableAtEnd))
        if (ErrorKind e = WriteTable(kHeaderSize + extra))
            return e;
    m_bHeaderDirty = 0;
    return nullptr;
}

ErrorKind CPageCompressBlock::Flush(bool force)
{
    if (!m_underlying)
        return nullptr;
    if (ErrorKind e = WriteBack())
        return e;
    // The trailing table has its room after the page data (an empty container has none).
    if (m_uFlags & kFlagTableAtEnd)
        if (ErrorKind e = WriteTable(m_pPageOffsets[m_uPageCount]))
            return e;
    return m_underlying->Flush(force);
}

uint64_t CPageCompressBlock::GetEncodedEnd()
{
    // This is the end of everything ShiftPagesFrom must move: the page data plus, when flagged,
    // the trailing table.
    return m_pPageOffsets[m_uPageCount] + ((m_uFlags & kFlagTableAtEnd) ? TableBytes() : 0);
}

uint64_t CPageCompressBlock::TableBytes() const
{
    // An empty block stores no table, the same rule Open applies.
    return m_uSize == 0 ? 0 : uint64_t(m_uPageCount) * 4;
}

ErrorKind CPageCompressBlock::WriteTable(uint64_t at)
{
    for (uint64_t i = 0; i < TableBytes() / 4; ++i)
        if (ErrorKind e = WriteU32(m_underlying.Get(), at + 4 * i, static_cast<uint32_t>(m_pPageOffsets[i])))
            return e;
    return nullptr;
}

ErrorKind CPageCompressBlock::ShiftPagesFrom(uint32_t page, uint64_t to)
{
    // Moves all stored bytes from this page's start up to the encoded end so that they begin at
    // to, then rebases those offsets.
    const uint64_t from = m_pPageOffsets[page];
    if (to == from)
        return nullptr;
    const uint64_t end = GetEncodedEnd();
    const uint64_t newEnd = end - from + to;
    if (to > from && newEnd > kContainerLimit)
        return ReportError(Errors::BlockError, "container would exceed 4 GiB");
    // The container grows before the move and shrinks after it, since Write never grows a block
    // and truncating first would cut bytes not yet moved. Example: end 1000, from 500 and to 520
    // give a new end of 1020.
    if (to > from)
        if (ErrorKind e = m_underlying->SetSize(newEnd))
            return e;
    if (ErrorKind e = m_underlying->Move(to, from, end - from))
        return e;
    if (to < from)
        if (ErrorKind e = m_underlying->SetSize(newEnd))
            return e;
    for (uint32_t i = page; i <= m_uPageCount; ++i)
        m_pPageOffsets[i] = m_pPageOffsets[i] - from + to;
    // Any shift changes the table, which must then be written again.
    m_bHeaderDirty = 1;
    return nullptr;
}

void CPageCompressBlock::ResizePageTable(uint32_t count)
{
    if (count == m_uPageCount)
        return;
    // Capacity is the next multiple of 16 above count, always leaving room for count + 1 entries:
    // 4 gives 16, and 16 gives 32.
    const uint32_t capacity = (count & ~15u) + 16;
    if (capacity != m_uTableCapacity) {
        uint64_t* table = new uint64_t[capacity]();
        if (m_pPageOffsets)
            std::copy(m_pPageOffsets, m_pPageOffsets + std::min(capacity, m_uTableCapacity), table);
        delete[] m_pPageOffsets;
        m_pPageOffsets = table;
        m_uTableCapacity = capacity;
    }
    // A table built from nothing starts its first page right after the header and extra header.
    // Open overwrites these entries afterwards.
    if (m_uPageCount == 0)
        m_pPageOffsets[0] = kHeaderSize + GetExtraHeaderSize();
    // New pages have no stored data yet.
    for (uint32_t i = m_uPageCount + 1; i <= count; ++i)
        m_pPageOffsets[i] = m_pPageOffsets[i - 1];
    m_uPageCount = count;
}

ErrorKind CPageCompressBlock::EnsurePageBuffer(uint64_t pageBytes)
{
    if (m_pPageBuffer && pageBytes <= m_uBufferRoom)
        return nullptr;
    // The buffer's size comes from the codec's work-buffer size. m_uBufferRoom records the page
    // bytes asked for, and later requests are checked against it.
    const uint32_t bufferSize = GetWorkBufferSize(static_cast<uint32_t>(pageBytes));
    if (bufferSize == 0)
        return InvalidFormat("page size too large for the codec");
    uint8_t* buffer = new (std::nothrow) uint8_t[bufferSize];
    if (!buffer)
        return ReportError(Errors::OutOfMemory, "cannot allocate the page buffer");
    // A buffer first sized for a short decode may grow when the page is made whole, and the bytes
    // already decoded carry over.
    if (m_pPageBuffer && m_uPageHeld)
        std::memcpy(buffer, m_pPageBuffer, m_uPageHeld);
    delete[] m_pPageBuffer;
    m_pPageBuffer = buffer;
    m_uBufferSize = bufferSize;
    m_uBufferRoom = pageBytes;
    return nullptr;
}

ErrorKind CPageCompressBlock::MakePageWhole()
{
    if (m_uPageHeld >= m_uBufferPageBytes)
        return nullptr;
    if (ErrorKind e = EnsurePageBuffer(m_uBufferPageBytes))
        return e;
    std::memset(m_pPageBuffer + m_uPageHeld, 0, m_uBufferPageBytes - m_uPageHeld);
    m_uPageHeld = m_uBufferPageBytes;
    return nullptr;
}

ErrorKind CPageCompressBlock::Resize(uint64_t newSize)
{
    if (newSize == m_uSize)
        return nullptr;
    if (!m_underlying)
        return ReportError(Errors::BlockError, "no container is open");
    if (newSize > kContainerLimit)
        return ReportError(Errors::BlockError, "a container holds less than 4 GiB");
    // Example: 1000 bytes with 256-byte pages need 4 pages, and 0 bytes still keep one page.
    const uint32_t newCount = newSize ? static_cast<uint32_t>((newSize - 1) / m_uPageSize + 1) : 1;
    const bool growing = newSize > m_uSize;
    // This is the page left at the edge: when growing, the old last page, which becomes longer
    // (size 300 to 1000 keeps page 1); when shrinking, the new last page. It is loaded and made
    // whole so it can be encoded again at its new length.
    const uint32_t keep = growing ? m_uPageCount - 1 : newCount - 1;
    if (int32_t(keep) != m_iCurrentPage)
        if (ErrorKind e = LoadPage(keep, true))
            return e;
    m_uBufferPageBytes = std::max(m_uBufferPageBytes, std::min<uint64_t>(m_uPageSize, newSize));
    if (ErrorKind e = MakePageWhole())
        return e;
    if (!growing) {
        // Bytes cut from the kept page must read as zeros if the block grows again.
        const uint64_t keptLength = newSize - uint64_t(newCount - 1) * m_uPageSize;
        std::memset(m_pPageBuffer + keptLength, 0, m_uBufferPageBytes - keptLength);
    }
    // The container block follows the page data and the trailing table, so that the table,
    // written at the end of the page data, never lands on a page.
    const uint64_t dataEnd = m_pPageOffsets[growing ? m_uPageCount : newCount];
    // When growing, all stored data is kept and the new pages store nothing. When shrinking, the
    // container is cut at the start of the first dropped page.
    const uint64_t end = dataEnd + ((m_uFlags & kFlagTableAtEnd) && newSize ? 4ull * newCount : 0);
    if (end > kContainerLimit)
        return ReportError(Errors::BlockError, "container would exceed 4 GiB");
    if (ErrorKind e = m_underlying->SetSize(end))
        return e;
    ResizePageTable(newCount);
    // Marking the kept page dirty makes the next store encode it at its new length. Marking the
    // header dirty rewrites the size and table.
    m_bPageDirty = 1;
    m_uSize = newSize;
    m_bHeaderDirty = 1;
    return nullptr;
}

} // namespace VEK

#pragma once
// A block that presents a page-compressed container, kept in another block, as plain bytes.
//
// Container (little-endian): signature (4), uncompressed size (uint32), page word (page size,
// a multiple of 256, OR 8 flag bits), the codec's extra header, then a table of uint32 page
// offsets and the pages; with flag bit 0 the table sits in the last 4 x P bytes instead. A page
// whose stored length is below its logical length is one compressed unit of the codec, any
// other page is stored raw. With a single page the table is not read.
//
// Containers come from outside: Open checks every size and offset against the container block
// before reading anything else, and allocates nothing the container's bytes do not bound: the
// page buffer comes with the first page that needs it, and a page read takes only the room its
// stored bytes can decode to (the codec's bound), never a page size that only the header sets.
// A page of no stored data reads as zeros (the writer leaves such pages where growth adds
// them), a compressed page that decodes short as its bytes followed by zeros, and the bytes a
// last page decodes past its length (within its page) are not seen. A page that would decode
// past its page, or stores more than a page, is refused when read. CheckSizeClaim tells,
// before anything is allocated for them, whether the stored pages can back the size.
// Writing keeps the container block exactly as long as the header, the table and the pages
// as they stand, with room for a trailing table after the page data whatever the page count
// became; Flush writes the trailing table there (the last release writes all but that table).
// The codec (signature, work-buffer size, compress, decompress) comes from a derived class, so
// the last release writes back (Destroy) before any destructor runs; a block that is never
// released through its count is never written back.
// Open, Read and Write hold the block's lock; the rest expect one thread at a time.
#include "blocks/IBlock.h"
#include "core/CriticalSection.h"

#include <cstdint>

namespace VEK {

class CPageCompressBlock : public IBlock {
public:
    CPageCompressBlock();
    ~CPageCompressBlock() override;

    ErrorKind Read(uint64_t offset, void* destination, uint64_t count) override;
    ErrorKind Write(uint64_t offset, const void* source, uint64_t count) override;
    uint64_t GetSize() override;
    ErrorKind SetSize(uint64_t size) override;
    // Writes everything back (the trailing table too), then flushes the container block.
    ErrorKind Flush(bool force) override;
    // Writes back (its result dropped), then deletes the block.
    void Destroy() override;

    // Attaches to the container in block; on success keeps a reference to it.
    virtual ErrorKind Open(RefPtr<IBlock> block);
    // Writes an empty container into block and opens it.
    virtual ErrorKind Create(RefPtr<IBlock> block, uint32_t pageSize, uint32_t flags);

    // Codec.
    virtual uint32_t GetSignature() = 0;
    virtual uint32_t GetExtraHeaderSize() = 0;
    virtual ErrorKind ReadExtraHeader(RefPtr<IBlock> block, uint64_t offset) = 0;
    virtual ErrorKind WriteExtraHeader(RefPtr<IBlock> block, uint64_t offset) = 0;
    // Room to decode a page of pageSize bytes at the start while its compressed form sits at
    // the end; 0 when the codec cannot handle such pages or the room does not fit in 32 bits.
    virtual uint32_t GetWorkBufferSize(uint32_t pageSize) = 0;
    // *inOutSize: the destination capacity on entry, the bytes produced on success.
    virtual ErrorKind Compress(const void* source, uint64_t sourceSize, void* destination,
                               uint64_t* inOutSize) = 0;
    virtual ErrorKind Decompress(const void* source, uint64_t sourceSize, void* destination,
                                 uint64_t* inOutSize) = 0;
    // The most bytes the stored bytes of a compressed page can decode to without failing: a
    // page is read into no more room than this, so the memory it takes follows its stored
    // bytes, not a page size that only the header sets. With packed null, a bound from the
    // stored length alone (never below the one from the bytes).
    virtual uint64_t GetDecodedBound(const void* packed, uint64_t stored) = 0;

    // Writes back the current page, then the header and the leading table when changed.
    virtual ErrorKind WriteBack();
    virtual void ResizePageTable(uint32_t count);
    // The end of the container as its table and pages stand; the container block is kept
    // exactly this long, so that a trailing table has its room after the page data.
    virtual uint64_t GetEncodedEnd();
    virtual ErrorKind Resize(uint64_t size);
    // Writes back the current page when dirty, then, with load, makes page the current one.
    virtual ErrorKind LoadPage(uint32_t page, bool load);

    uint32_t GetPageSize() const { return m_uPageSize; }
    uint32_t GetFlags() const { return m_uFlags; }

    // The most bytes page can yield: its length when stored raw, what its stored bytes can
    // decode to (at most its length) when compressed, and 0 when it has no stored data (it
    // reads as zeros). Reads a compressed page's stored bytes only when the codec's bound from
    // their length alone falls short of the page.
    ErrorKind GetPageReach(uint32_t page, uint64_t* reach);
    // Refuses, with "Invalid Format", a size that the stored pages cannot back, for readers
    // that take the whole block into memory and must not allocate a claim first: when the
    // pages with stored data are longer than they can decode to, or when the pages without
    // stored data (zeros) are longer than all the stored pages yield, which refuses a block
    // of such pages alone. A block that passes holds at most twice what its stored bytes can
    // decode to.
    ErrorKind CheckSizeClaim();

protected:
    uint64_t PageLength(uint32_t page) const;
    // Bytes of the page-offset table: 4 per page, none for an empty container.
    uint64_t TableBytes() const;
    // Writes the page-offset table at offset at of the container block.
    ErrorKind WriteTable(uint64_t at);
    // Moves the stored bytes of page and the pages after it, and the trailing table, to start
    // at to, resizing the container block to match.
    ErrorKind ShiftPagesFrom(uint32_t page, uint64_t to);
    // Decodes page into out, which has room bytes, or with out null into the page buffer, made
    // as large as the page can need within room; *held receives the bytes of the page written
    // (at most its logical length): the page's bytes past them are zeros. A compressed page may
    // decode to at most room bytes.
    ErrorKind DecodePage(uint32_t page, uint8_t* out, uint64_t room, uint64_t* held);
    // Reads the stored bytes of page into m_pPacked.
    ErrorKind ReadPacked(uint32_t page);
    // Writes the current page back when it is dirty.
    ErrorKind StoreCurrentPage();
    // Makes the page buffer (at first use) or grows it to hold pageBytes bytes of a page,
    // keeping the bytes the current page holds.
    ErrorKind EnsurePageBuffer(uint64_t pageBytes);
    // Gives the current page its whole room in the buffer, zeros past what it held: before the
    // page is written to.
    ErrorKind MakePageWhole();

    CriticalSection m_lock{0};
    RefPtr<IBlock> m_underlying;
    uint8_t m_bHeaderDirty = 0;
    uint64_t m_uSize = 0;
    uint32_t m_uPageSize = 0;
    uint32_t m_uFlags = 0;
    uint8_t m_bPageDirty = 0;
    int32_t m_iCurrentPage = -1;
    uint32_t m_uPageCount = 0;
    uint32_t m_uTableCapacity = 0;
    uint64_t* m_pPageOffsets = nullptr;
    uint8_t* m_pPageBuffer = nullptr;
    uint32_t m_uBufferSize = 0;
    // Room of a whole page: the page size, or less while every page is shorter.
    uint64_t m_uBufferPageBytes = 0;
    // Bytes of a page the buffer has room for now.
    uint64_t m_uBufferRoom = 0;
    // Bytes at the start of the current page the buffer holds; the page reads zeros past them.
    uint64_t m_uPageHeld = 0;
    // The stored bytes of the last compressed page decoded.
    uint8_t* m_pPacked = nullptr;
    uint64_t m_uPackedSize = 0;
};

} // namespace VEK

#pragma once
// A write stream onto a block: bytes gather in one 128 KiB buffer and reach the block, which is
// grown to fit before each write, when the buffer cannot take more, on Flush and on release.
// The first failing block operation makes the stream fail for good: every later Serialize and
// Flush returns that same kind and nothing more reaches the block. Releasing the stream writes
// what is buffered (unless failed), flushes the block without forcing it, and releases the
// block; that last result reaches no one, so a caller that must know calls Flush first.
// The stream also hashes every byte it hands to the block, in order: after a successful Flush,
// WrittenHash is the content of a block that started empty, as this stream wrote it, whatever
// anyone else has done to the file since.
// A stream belongs to one thread.
#include "blocks/HashStream.h"
#include "blocks/IBlock.h"
#include "blocks/PersistStream.h"

#include <cstdint>

namespace VEK {

class BlockPersistStreamWrite : public IPersistStream {
public:
    static constexpr int64_t kBufferSize = 0x20000;

    explicit BlockPersistStreamWrite(IBlock* block);
    ~BlockPersistStreamWrite() override;

    ErrorKind Serialize(void* data, uint64_t size) override;
    ErrorKind Flush(bool flushBlock) override;
    uint64_t Tell() override { return m_uTotal; }

    IBlock* GetBlock() const { return m_block.Get(); }

    // Drops what is buffered and makes the stream fail for good with why (unless it failed
    // already), so nothing more reaches the block, not even on release: for a write whose file
    // is being taken away.
    void Abandon(ErrorKind why);

    // XXH3-128 of the bytes handed to the block so far (buffered bytes are not counted).
    Hash128 WrittenHash();

private:
    // The one path by which bytes reach the block.
    ErrorKind WriteBlock(const uint8_t* data, uint64_t size);

    RefPtr<IBlock> m_block;
    uint64_t m_uWriteOffset = 0;
    uint64_t m_uTotal = 0;   // bytes handed to the block; the block is sized to this
    int64_t m_iHalfSize = kBufferSize;
    uint8_t* m_buffer = nullptr;
    ErrorKind m_error = nullptr;  // sticky
    HashXXH3_128 m_written;
};

// Puts a new write stream over *block (taking its own reference) into *out, releasing what
// *out held, and marks it format version 1 (no stream header). Always null.
ErrorKind MakeBlockWriteStream(RefPtr<BlockPersistStreamWrite>* out, RefPtr<IBlock>* block);

} // namespace VEK

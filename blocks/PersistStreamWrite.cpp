/*
 * Serialize, Flush and the destructor each pass the buffer up to cursor to WriteBlock and rewind
 * cursor. WriteBlock grows the block to the running total, writes at the running offset and feeds
 * the hash. Serialize and Flush return m_error first, so after the first failure nothing more
 * reaches the block.
 */
#include "blocks/PersistStreamWrite.h"

#include <cstring>

namespace VEK {

BlockPersistStreamWrite::BlockPersistStreamWrite(IBlock* block) : m_block(block)
{
    m_buffer = new uint8_t[kBufferSize];
    cursor = m_buffer;
    // m_iHalfSize equals kBufferSize here, so the free room is the whole buffer, and Serialize
    // uses the same value to decide when a rest is too big to buffer.
    limit = cursor + m_iHalfSize;
}

BlockPersistStreamWrite::~BlockPersistStreamWrite()
{
    // Skipped once the stream has failed or been abandoned, so abandoned bytes never reach the
    // block.
    if (!m_error) {
        m_error = WriteBlock(m_buffer, static_cast<uint64_t>(cursor - m_buffer));
        if (!m_error) {
            cursor = m_buffer;
            m_error = m_block->Flush(false);
        }
    }
    delete[] m_buffer;
}

ErrorKind BlockPersistStreamWrite::WriteBlock(const uint8_t* data, uint64_t size)
{
    if (size == 0)
        return nullptr;
    // Blocks never grow on Write, so the block is sized to everything handed over first.
    m_uTotal += size;
    if (ErrorKind e = m_block->SetSize(m_uTotal))
        return e;
    ErrorKind e = m_block->Write(m_uWriteOffset, data, size);
    m_uWriteOffset += size;
    m_written.Update(data, size);
    return e;
}

void BlockPersistStreamWrite::Abandon(ErrorKind why)
{
    cursor = m_buffer;
    if (!m_error)
        m_error = why;
}

Hash128 BlockPersistStreamWrite::WrittenHash()
{
    m_written.Final();
    return m_written.digest;
}

ErrorKind BlockPersistStreamWrite::Serialize(void* data, uint64_t size)
{
    if (m_error)
        return m_error;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint64_t room = static_cast<uint64_t>(limit - cursor);
    // The free room fills first so the block receives bytes in order: with cursor 100 KiB into the
    // 128 KiB buffer, a 50 KiB request copies 28 KiB here and leaves 22 KiB.
    const uint64_t copied = size < room ? size : room;
    if (copied)
        std::memcpy(cursor, bytes, copied);
    cursor += copied;
    const uint64_t rest = size - copied;

    if (rest > static_cast<uint64_t>(m_iHalfSize)) {
        // More than the buffer holds: hand over the full buffer, then the rest straight
        // through instead of copying it piece by piece.
        m_error = WriteBlock(m_buffer, static_cast<uint64_t>(cursor - m_buffer));
        cursor = m_buffer;
        if (!m_error)
            m_error = WriteBlock(bytes + copied, rest);
        return m_error;
    }

    // In that example the full 128 KiB go out and the 22 KiB land at the buffer's start.
    m_error = WriteBlock(m_buffer, static_cast<uint64_t>(cursor - m_buffer));
    if (m_error)
        return m_error;
    cursor = m_buffer;
    if (rest)
        std::memcpy(cursor, bytes + copied, rest);
    cursor += rest;
    return nullptr;
}

ErrorKind BlockPersistStreamWrite::Flush(bool flushBlock)
{
    if (m_error)
        return m_error;
    m_error = WriteBlock(m_buffer, static_cast<uint64_t>(cursor - m_buffer));
    if (m_error)
        return m_error;
    cursor = m_buffer;
    m_error = m_block->Flush(flushBlock);
    return m_error;
}

ErrorKind MakeBlockWriteStream(RefPtr<BlockPersistStreamWrite>* out, RefPtr<IBlock>* block)
{
    *out = new BlockPersistStreamWrite(block->Get());
    (*out)->settings[1] = 1;
    return nullptr;
}

} // namespace VEK

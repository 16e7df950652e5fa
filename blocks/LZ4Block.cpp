/*
 * Supplies the LZ4 codec for the page-compressed container. It sizes the work buffer, encodes and
 * decodes one page through the LZ4 library, and bounds how far stored bytes can expand. The
 * container calls these methods and keeps all the page bookkeeping itself.
 */
#include "blocks/LZ4Block.h"

#include <lz4.h>
#include <lz4hc.h>

#include <climits>

namespace VEK {

namespace {
// LZ4 takes int sizes. A capacity past INT_MAX is offered as INT_MAX instead of wrapping to a
// negative int.
int ClampToInt(uint64_t v)
{
    return v > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(v);
}
}

uint32_t LZ4Block::GetWorkBufferSize(uint32_t pageSize)
{
    if (pageSize > 0x7E000000u)
        return 0;
    // Example: a 65536-byte page gives 2 × (65536 + 257 + 16) = 131618 bytes. A result of 0 tells
    // the caller that this page size cannot be served.
    const uint64_t room = 2 * (uint64_t(pageSize) + pageSize / 255 + 16);
    return room > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(room);
}

ErrorKind LZ4Block::Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize)
{
    if (sourceSize > uint64_t(LZ4_MAX_INPUT_SIZE))
        return ReportError(Errors::InvalidFormat, "<>");
    const int capacity = ClampToInt(*inOutSize);
    // Negative levels pick the fast compressor, and 0 and above go to HC with that level. A result
    // of 0 or less means the output did not fit the capacity or the input was refused.
    const int n = m_iLevel < 0
        ? LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination),
                               static_cast<int>(sourceSize), capacity)
        : LZ4_compress_HC(static_cast<const char*>(source), static_cast<char*>(destination),
                          static_cast<int>(sourceSize), capacity, m_iLevel);
    if (n <= 0)
        return ReportError(Errors::InvalidFormat, "<>");
    *inOutSize = static_cast<uint64_t>(n);
    return nullptr;
}

ErrorKind LZ4Block::Decompress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize)
{
    if (sourceSize > uint64_t(INT_MAX))
        return ReportError(Errors::InvalidFormat, "<>");
    const int n = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                      static_cast<int>(sourceSize), ClampToInt(*inOutSize));
    if (n < 0)
        return ReportError(Errors::InvalidFormat, "<>");
    *inOutSize = static_cast<uint64_t>(n);
    return nullptr;
}

uint64_t LZ4Block::GetDecodedBound(const void*, uint64_t stored)
{
    // A literal costs its byte; a match costs a token and an offset, and each further 255 of
    // its length one byte: no byte of a block gives more than 255.
    return stored * 255;
}

ErrorKind OpenLZ4Block(RefPtr<IBlock>* out, RefPtr<IBlock>* raw)
{
    return OpenCodecBlock<LZ4Block>(out, raw);
}

} // namespace VEK

#include "blocks/ZstdBlock.h"

#include <zstd.h>

#include <algorithm>

namespace VEK {

uint32_t ZstdBlock::GetWorkBufferSize(uint32_t pageSize)
{
    const uint64_t n = pageSize;
    const uint64_t room = 2 * (n + (n >> 8) + (n < 131072 ? (131072 - n) >> 11 : 0));
    return room > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(room);
}

ErrorKind ZstdBlock::Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize)
{
    const size_t n = ZSTD_compress(destination, static_cast<size_t>(*inOutSize), source,
                                   static_cast<size_t>(sourceSize), m_iLevel);
    if (ZSTD_isError(n))
        return ReportError(Errors::InvalidFormat, "<>");
    *inOutSize = n;
    return nullptr;
}

ErrorKind ZstdBlock::Decompress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize)
{
    const size_t n = ZSTD_decompress(destination, static_cast<size_t>(*inOutSize), source,
                                     static_cast<size_t>(sourceSize));
    if (ZSTD_isError(n))
        return ReportError(Errors::InvalidFormat, "<>");
    *inOutSize = n;
    return nullptr;
}

namespace {

// Every block of a frame starts with a 3-byte header and gives at most what its 21-bit size field
// counts (the library takes run-length blocks that long, past the format's 128 KiB).
uint64_t BlocksBound(uint64_t bytes)
{
    return (bytes / 3) << 21;
}

} // namespace

uint64_t ZstdBlock::GetDecodedBound(const void* packed, uint64_t stored)
{
    // A frame that states its content size decodes to exactly that or fails (the library
    // checks), and never to more than its blocks hold, whatever it states.
    if (!packed)
        return BlocksBound(stored);
    const uint8_t* p = static_cast<const uint8_t*>(packed);
    uint64_t bound = 0;
    while (stored) {
        const size_t frame = ZSTD_findFrameCompressedSize(p, static_cast<size_t>(stored));
        const unsigned long long stated = ZSTD_getFrameContentSize(p, static_cast<size_t>(stored));
        if (ZSTD_isError(frame) || frame > stored || stated == ZSTD_CONTENTSIZE_ERROR)
            return bound + BlocksBound(stored);  // the rest fails to decode or gives no more
        const uint64_t most = BlocksBound(frame);
        bound += stated == ZSTD_CONTENTSIZE_UNKNOWN ? most : std::min<uint64_t>(stated, most);
        p += frame;
        stored -= frame;
    }
    return bound;
}

ErrorKind OpenZstdBlock(RefPtr<IBlock>* out, RefPtr<IBlock>* raw)
{
    return OpenCodecBlock<ZstdBlock>(out, raw);
}

} // namespace VEK

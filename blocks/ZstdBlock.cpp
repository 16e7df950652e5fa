#include "blocks/ZstdBlock.h"

#include <zstd.h>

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

ErrorKind OpenZstdBlock(RefPtr<IBlock>* out, RefPtr<IBlock>* raw)
{
    return OpenCodecBlock<ZstdBlock>(out, raw);
}

} // namespace VEK

#pragma once
// Page-compressed block whose pages are zstd frames (signature "ZSTD"), written with
// ZSTD_compress at the level (0 meaning zstd's default). Each page is decoded in one call.
#include "blocks/CodecBlock.h"

namespace VEK {

class ZstdBlock : public CCodecBlock {
public:
    static constexpr uint32_t kSignature = 0x4454535A;

    uint32_t GetSignature() override { return kSignature; }
    uint32_t GetWorkBufferSize(uint32_t pageSize) override;
    ErrorKind Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize) override;
    ErrorKind Decompress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize) override;
    uint64_t GetDecodedBound(const void* packed, uint64_t stored) override;
};

// Opens a zstd container over *raw; *out receives the block, or null on failure.
ErrorKind OpenZstdBlock(RefPtr<IBlock>* out, RefPtr<IBlock>* raw);

} // namespace VEK

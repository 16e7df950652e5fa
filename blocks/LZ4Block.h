#pragma once
// Page-compressed block whose pages are LZ4 blocks (signature "LZ4 "). Level below 0 writes
// with LZ4's fast compressor, otherwise with LZ4 HC at that level (0 meaning HC's default).
#include "blocks/CodecBlock.h"

namespace VEK {

class LZ4Block : public CCodecBlock {
public:
    static constexpr uint32_t kSignature = 0x20345A4C;

    uint32_t GetSignature() override { return kSignature; }
    uint32_t GetWorkBufferSize(uint32_t pageSize) override;
    ErrorKind Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize) override;
    ErrorKind Decompress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize) override;
    uint64_t GetDecodedBound(const void* packed, uint64_t stored) override;
};

// Opens an LZ4 container over *raw; *out receives the block, or null on failure.
ErrorKind OpenLZ4Block(RefPtr<IBlock>* out, RefPtr<IBlock>* raw);

} // namespace VEK

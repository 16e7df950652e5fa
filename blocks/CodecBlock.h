#pragma once
// What the two codec blocks (LZ4Block, ZstdBlock) have in common: no extra header, one int32
// compression level (0 after construction, changed only by SetLevel), and the factory shape of
// the codec table. OpenCodecBlock<Block> constructs a Block and opens it on the block raw holds:
// on success *out holds it and null is returned; on failure *out is null, the new block is
// destroyed and Open's kind is returned.
#include "blocks/PageCompressBlock.h"

namespace VEK {

class CCodecBlock : public CPageCompressBlock {
public:
    uint32_t GetExtraHeaderSize() override { return 0; }
    ErrorKind ReadExtraHeader(RefPtr<IBlock>, uint64_t) override { return nullptr; }
    ErrorKind WriteExtraHeader(RefPtr<IBlock>, uint64_t) override { return nullptr; }

    void SetLevel(int32_t level) { m_iLevel = level; }

protected:
    int32_t m_iLevel = 0;
};

template <class Block>
ErrorKind OpenCodecBlock(RefPtr<IBlock>* out, RefPtr<IBlock>* raw)
{
    RefPtr<Block> block(new Block);
    ErrorKind e = block->Open(*raw);
    if (e) {
        out->Reset();
        return e;
    }
    *out = block.Get();
    return nullptr;
}

} // namespace VEK

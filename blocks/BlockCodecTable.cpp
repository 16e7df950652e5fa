#include "blocks/BlockCodecTable.h"

#include "blocks/LZ4Block.h"
#include "blocks/ZstdBlock.h"

namespace VEK {

const BlockCodecEntry BlockCodecTable[kBlockCodecCount] = {
    {0, nullptr},
    {LZ4Block::kSignature, OpenLZ4Block},
    {ZstdBlock::kSignature, OpenZstdBlock},
};

NameHandle CompressorName()
{
    static const NameHandle key = InternName("Compressor");
    return key;
}

void DetectBlockCodec(RefPtr<IBlock>* block, uint32_t openFlags)
{
    if (openFlags & (kOpenFlagRaw | kOpenFlagWrite))
        return;
    IBlock* raw = block->Get();
    if (!raw || raw->GetSize() < 4)
        return;

    uint32_t codec = 0;
    if (raw->GetMetadata(CompressorName(), &codec) != nullptr) {
        uint8_t sig[4];
        if (raw->Read(0, sig, 4) != nullptr)
            return;
        const uint32_t value = uint32_t(sig[0]) | uint32_t(sig[1]) << 8 | uint32_t(sig[2]) << 16 | uint32_t(sig[3]) << 24;
        codec = 0;
        for (uint32_t row = 1; row < kBlockCodecCount; ++row)
            if (BlockCodecTable[row].signature == value) {
                codec = row;
                break;
            }
    }
    if (codec == 0 || codec >= kBlockCodecCount || !BlockCodecTable[codec].factory)
        return;

    // The factory's failure is dropped on purpose: a file that only looks like a container is
    // read as the bytes it holds. Its details stay recorded for the thread.
    RefPtr<IBlock> wrapper(raw);
    RefPtr<IBlock> source(raw);
    if (BlockCodecTable[codec].factory(&wrapper, &source) == nullptr && wrapper)
        *block = wrapper;
}

} // namespace VEK

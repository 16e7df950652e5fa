#include "convert/BlockDecode.h"

#include "convert/BC7Decode.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

// libsquish exports its per-part block decoders but its header declares only the whole-block
// one; decoding the colour and alpha halves separately lets DXT3/DXT5 reuse the colour step.
namespace squish {
void DecompressColour(u8* rgba, void const* block, bool isDxt1);
void DecompressAlphaDxt3(u8* rgba, void const* block);
void DecompressAlphaDxt5(u8* rgba, void const* block);
} // namespace squish

namespace {

enum class BlockKind { Dxt1, Dxt3, Dxt5, Bc7 };

BlockKind KindOf(PixelFormat format)
{
    switch (format) {
    case fmt_unorm_bc7:
        return BlockKind::Bc7;
    case fmt_unorm_bc2:
        return BlockKind::Dxt3;
    case fmt_unorm_bc3:
        return BlockKind::Dxt5;
    default:
        return BlockKind::Dxt1;
    }
}

int32_t BytesRead(BlockKind kind) { return kind == BlockKind::Dxt1 ? 8 : 16; }

// Writes all 64 bytes of texels.
void DecodeOneBlock(BlockKind kind, const uint8_t* block, uint8_t* texels)
{
    switch (kind) {
    case BlockKind::Bc7: {
        uint32_t words[16];
        if (DecodeBC7Block(block, words)) {
            std::memcpy(texels, words, sizeof(words));
        } else {
            // An invalid block has no texels of its own; the published format makes it
            // transparent black rather than leaving whatever a previous block held.
            std::memset(texels, 0, 64);
        }
        break;
    }
    case BlockKind::Dxt1:
        squish::DecompressColour(texels, block, true);
        break;
    case BlockKind::Dxt3:
        squish::DecompressColour(texels, block + 8, false);
        squish::DecompressAlphaDxt3(texels, block);
        break;
    case BlockKind::Dxt5:
        squish::DecompressColour(texels, block + 8, false);
        squish::DecompressAlphaDxt5(texels, block);
        break;
    }
}

} // namespace

void DecodeBlockImage(int32_t width, int32_t height, PixelFormat format, int32_t srcPitch, const uint8_t* src,
                      int32_t dstPitch, uint8_t* dst)
{
    if (width <= 0 || height <= 0 || !IsValidPixelFormat(format))
        return;
    const PixelFormatDesc& desc = GetPixelFormatDesc(format);
    const BlockKind kind = KindOf(format);
    const int64_t bytesPerBlock = GetBytesPerBlock(desc);
    if (desc.blockSize != 4 || bytesPerBlock < BytesRead(kind))
        return;

    // Edge blocks decode whole into this buffer; only the texels inside the level are copied.
    alignas(16) uint8_t texels[64];
    const int64_t blocksWide = (int64_t(width) + 3) / 4;
    const int64_t blocksHigh = (int64_t(height) + 3) / 4;
    for (int64_t by = 0; by < blocksHigh; ++by) {
        const uint8_t* row = src + by * srcPitch;
        const int64_t rows = std::min<int64_t>(4, height - 4 * by);
        for (int64_t bx = 0; bx < blocksWide; ++bx) {
            DecodeOneBlock(kind, row + bx * bytesPerBlock, texels);
            const int64_t columns = std::min<int64_t>(4, width - 4 * bx);
            for (int64_t r = 0; r < rows; ++r)
                std::memcpy(dst + (4 * by + r) * dstPitch + 16 * bx, texels + 16 * r, size_t(columns * 4));
        }
    }
}

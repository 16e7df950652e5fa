// TGA: an 18-byte header, an id, a palette, then the texels, uncompressed or as run-length
// packets (a header byte: bit 7 for a run of one repeated texel, the low 7 bits one less than the
// count; then one texel for a run, count texels otherwise). The decoder allocates the whole image
// first and reads bytes past the end as zeros, so a file must hold every byte its texels take:
// known from the header for uncompressed files, and from a walk over the packets, which counts
// texels without the image, for run-length ones. Files the decoder itself refuses may pass.
#include "image/DecoderInputFormats.h"

#include <algorithm>

namespace DecoderInput {

namespace {

// Whether the run-length packets from the cursor cover `texels` texels of texelBytes each. The
// decoder reads no further than the last texel, so the last packet may claim more. Every packet
// takes at least two bytes, so the walk ends within the file's size.
bool PacketsCover(DecoderCursor& c, uint64_t texels, uint64_t texelBytes)
{
    while (texels > 0) {
        if (!c.Holds(1))
            return false;
        const uint32_t header = c.Get8();
        const uint64_t count = std::min<uint64_t>(1 + (header & 0x7F), texels);
        const uint64_t bytes = (header & 0x80) ? texelBytes : count * texelBytes;
        if (!c.Holds(bytes))
            return false;
        c.Skip(int64_t(bytes));
        texels -= count;
    }
    return true;
}

// Bytes of a texel or palette entry of `bits` bits; 0 for a size the decoder refuses.
uint64_t BytesOfBits(uint32_t bits)
{
    switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

} // namespace

bool CheckTga(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    const uint32_t idLength = c.Get8();
    const bool indexed = c.Get8() != 0;
    const uint32_t kind = c.Get8();
    const uint32_t paletteStart = c.Get16Le();
    const uint32_t paletteLength = c.Get16Le();
    const uint32_t paletteBits = c.Get8();
    c.Skip(4);  // origin
    const uint64_t width = c.Get16Le();
    const uint64_t height = c.Get16Le();
    const uint32_t bits = c.Get8();
    c.Get8();  // descriptor
    c.Skip(idLength);

    uint64_t bytesPerPixel;
    if (indexed) {
        if (paletteLength == 0)
            return true;
        // The decoder takes the first entry's index for a byte count to skip.
        c.Skip(paletteStart);
        const uint64_t entryBytes = BytesOfBits(paletteBits);
        if (entryBytes == 0)
            return true;
        if (!c.Holds(paletteLength * entryBytes))
            return false;
        c.Skip(int64_t(paletteLength * entryBytes));
        bytesPerPixel = bits == 8 ? 1 : 2;
    } else {
        bytesPerPixel = BytesOfBits(bits);
        if (bytesPerPixel == 0)
            return true;
    }
    if (kind >= 8)
        return PacketsCover(c, width * height, bytesPerPixel);
    return c.Holds(width * height * bytesPerPixel);
}

} // namespace DecoderInput

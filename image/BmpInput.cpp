// BMP: pixels lie uncompressed after a header (and a palette), so the header alone tells how
// many bytes the decoder will read. The check follows the decoder's reading of the header up to
// its first pixel and refuses a file that ends before the last pixel byte; a palette shorter than
// its indices is mended. The decoder counts the 3-byte entries of an OS/2 file (12-byte header)
// as if its header were 24 bytes, four entries short of what the file holds (a 1-bit file's two
// come out fewer than none): such a file goes to it rebuilt with every entry its indices can
// reach.
// Files the decoder itself refuses (bad fields, sizes past its limits) may pass: it fails on them.
#include "image/DecoderInputFormats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace DecoderInput {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kOs2HeaderBytes = 12;
constexpr uint32_t kOs2EntryBytes = 3;
constexpr uint32_t kOs2CountShortBy = 12;  // the decoder takes the header for 24 bytes there

// Bytes of `rows` rows of rowBytes bytes, each but the last followed by pad bytes: the last
// row's padding is skipped by the decoder, never read.
uint64_t RowsBytes(uint64_t rows, uint64_t rowBytes, uint64_t pad)
{
    if (rows == 0 || rowBytes == 0)
        return 0;
    return (rows - 1) * (rowBytes + pad) + rowBytes;
}

// Gives the palette that ends at paletteEnd `added` more bytes of entries, zeros (black, which
// the decoder makes opaque), right after the present ones; the pixel offset at byte 10 moves
// on by as many bytes, so the decoder counts them as palette and finds the pixels as before.
// False without the memory.
bool MendBmpPalette(const uint8_t* bytes, uint64_t size, uint64_t paletteEnd, uint64_t added, ByteBuffer* mended)
{
    if (!mended->Reserve(size + added) || !mended->Append(bytes, paletteEnd) || !mended->AppendFilled(added, 0) ||
        !mended->Append(bytes + paletteEnd, size - paletteEnd))
        return false;
    uint32_t offset;
    std::memcpy(&offset, mended->Data() + 10, 4);
    offset += uint32_t(added);
    std::memcpy(mended->Data() + 10, &offset, 4);
    return true;
}

// An OS/2 file (12-byte header, 3-byte entries) rebuilt so that the decoder, which counts its
// entries 12 bytes short of the pixel offset, reads `indexable` of them: the `kept` entries the
// file holds, black ones after them up to `indexable`, then 12 bytes it skips, then the pixels.
// False without the memory.
bool MendOs2Palette(const uint8_t* bytes, uint64_t size, uint32_t offset, uint32_t kept, uint32_t indexable,
                    ByteBuffer* mended)
{
    const uint32_t paletteStart = kFileHeaderBytes + kOs2HeaderBytes;
    const uint32_t held = paletteStart + kOs2EntryBytes * kept;
    const uint32_t pixels = paletteStart + kOs2EntryBytes * indexable + kOs2CountShortBy;
    if (!mended->Reserve(pixels + (size - offset)) || !mended->Append(bytes, held) ||
        !mended->AppendFilled(pixels - held, 0) || !mended->Append(bytes + offset, size - offset))
        return false;
    std::memcpy(mended->Data() + 10, &pixels, 4);
    return true;
}

} // namespace

Answer CheckBmp(const uint8_t* bytes, uint64_t size, ByteBuffer* mended)
{
    DecoderCursor c(bytes, size);
    c.Skip(10);  // "BM", file size, two reserved words
    const int32_t offset = int32_t(c.Get32Le());
    const int32_t headerSize = int32_t(c.Get32Le());
    int32_t extraRead = 14;
    if (offset < 0)
        return Answer::Decodable;  // the decoder refuses it

    uint32_t width, height;
    if (headerSize == 12) {
        width = c.Get16Le();
        height = c.Get16Le();
    } else {
        width = c.Get32Le();
        height = c.Get32Le();
    }
    if (c.Get16Le() != 1)
        return Answer::Decodable;
    const int32_t bpp = int32_t(c.Get16Le());
    uint32_t mr = 0, mg = 0, mb = 0, ma = 0;
    auto defaultMasks = [&](int32_t compress) {
        if (compress != 0)
            return;
        if (bpp == 16) {
            mr = 31u << 10, mg = 31u << 5, mb = 31u;
        } else if (bpp == 32) {
            mr = 0xFFu << 16, mg = 0xFFu << 8, mb = 0xFFu, ma = 0xFFu << 24;
        } else {
            mr = mg = mb = ma = 0;
        }
    };
    if (headerSize != 12) {
        const int32_t compress = int32_t(c.Get32Le());
        if (compress == 1 || compress == 2 || compress >= 4 || (compress == 3 && bpp != 16 && bpp != 32))
            return Answer::Decodable;
        c.Skip(20);  // image size, resolutions, colours used and important
        if (headerSize == 40 || headerSize == 56) {
            if (headerSize == 56)
                c.Skip(16);
            if (bpp == 16 || bpp == 32) {
                if (compress == 0) {
                    defaultMasks(compress);
                } else if (compress == 3) {
                    mr = c.Get32Le();
                    mg = c.Get32Le();
                    mb = c.Get32Le();
                    extraRead += 12;
                    if (mr == mg && mg == mb)
                        return Answer::Decodable;
                } else {
                    return Answer::Decodable;
                }
            }
        } else {
            mr = c.Get32Le();
            mg = c.Get32Le();
            mb = c.Get32Le();
            ma = c.Get32Le();
            if (compress != 3)
                defaultMasks(compress);
            c.Skip(52);  // colour space and its parameters
            if (headerSize == 124)
                c.Skip(16);
        }
    }

    // A negative height is a top-down image of that many rows.
    const int32_t signedHeight = int32_t(height);
    height = signedHeight == INT32_MIN ? height : uint32_t(std::abs(signedHeight));
    if (width > kMaxSide || height > kMaxSide)
        return Answer::Decodable;

    int32_t paletteSize = 0;
    if (headerSize == 12) {
        if (bpp < 24)
            paletteSize = (offset - extraRead - 24) / 3;
    } else if (bpp < 16) {
        paletteSize = (offset - extraRead - headerSize) >> 2;
    }
    const bool os2Palette = headerSize == 12 && bpp < 16;
    if (paletteSize == 0 && uint64_t(offset) != c.Position() && !os2Palette)
        return Answer::Decodable;

    if (bpp < 16) {
        // The entries the file holds: an OS/2 file's fill the bytes from its header to its
        // pixels, and it is rebuilt below so that the decoder reads them all.
        const int32_t held = os2Palette ? (offset - extraRead - headerSize) / int32_t(kOs2EntryBytes) : paletteSize;
        if (!os2Palette && (paletteSize == 0 || paletteSize > 256))
            return Answer::Decodable;
        if (held <= 0)
            return Answer::Refused;  // the palette would lie inside the header: the file sets no entry
        const int32_t entryBytes = os2Palette ? 3 : 4;
        uint64_t paletteEnd = 0;
        if (os2Palette) {
            c.Skip(int64_t(offset) - int64_t(c.Position()));
        } else {
            c.Skip(int64_t(paletteSize) * entryBytes);
            paletteEnd = c.Position();
            c.Skip(int64_t(offset) - extraRead - headerSize - int64_t(paletteSize) * entryBytes);
        }
        uint64_t rowBytes;
        if (bpp == 1)
            rowBytes = (uint64_t(width) + 7) >> 3;
        else if (bpp == 4)
            rowBytes = (uint64_t(width) + 1) >> 1;
        else if (bpp == 8)
            rowBytes = width;
        else
            return Answer::Decodable;
        const uint64_t pixelBytes = RowsBytes(height, rowBytes, (4 - rowBytes % 4) % 4);
        if (!c.Holds(pixelBytes))
            return Answer::Refused;
        const int32_t indexable = 1 << bpp;
        bool whole = true;
        if (os2Palette)
            whole = MendOs2Palette(bytes, size, uint32_t(offset), uint32_t(std::min(held, indexable)),
                                   uint32_t(indexable), mended);
        else if (paletteSize < indexable && paletteEnd <= size)
            whole = MendBmpPalette(bytes, size, paletteEnd, uint64_t(indexable - paletteSize) * entryBytes, mended);
        return whole ? Answer::Decodable : Answer::OutOfMemory;
    }

    c.Skip(int64_t(offset) - extraRead - headerSize);
    int32_t bytesPerPixel;
    if (bpp == 24) {
        bytesPerPixel = 3;
    } else if (bpp == 32 && mb == 0xFF && mg == 0xFF00 && mr == 0xFF0000 && ma == 0xFF000000) {
        bytesPerPixel = 4;
    } else {
        if (!mr || !mg || !mb)
            return Answer::Decodable;
        bytesPerPixel = bpp == 16 ? 2 : 4;
    }
    const uint64_t rowBytes = uint64_t(width) * bytesPerPixel;
    const uint64_t pad = bpp == 24 || bpp == 16 ? (4 - rowBytes % 4) % 4 : 0;
    return c.Holds(RowsBytes(height, rowBytes, pad)) ? Answer::Decodable : Answer::Refused;
}

} // namespace DecoderInput

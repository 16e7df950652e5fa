// PNG files the decoder would misread, handed to it mended chunk by chunk:
// - Paletted files whose palette has fewer entries than their bit depth can index. The decoder
//   keeps its palette in memory it does not clear, so a pixel that indexes past the entries the
//   file sets would take whatever that memory held. The file's first palette chunk is given the
//   missing entries as black (the decoder makes every palette entry opaque unless a
//   transparency chunk says otherwise), which is also what common PNG readers show for them.
//   Pixels that index present entries decode exactly as before.
// - Empty image data chunks, which PNG allows: the decoder copies an empty chunk to its data
//   buffer before it has one, through a null pointer. They hold no data, so they are left out.
// Image data claiming more bytes than the file holds is refused: the decoder would take memory
// for the claim (twice it, at most) before failing on it.
#include "image/DecoderInputFormats.h"

#include <array>
#include <cstring>

namespace DecoderInput {

namespace {

constexpr uint64_t kSignatureBytes = 8;
constexpr uint64_t kChunkHeader = 8;     // length, type
constexpr uint64_t kChunkOverhead = 12;  // length, type, CRC

uint32_t LoadBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool AppendBe32(ByteBuffer* out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return out->Append(b, 4);
}

uint32_t Crc32(const uint8_t* data, uint64_t length)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool IsType(const uint8_t* chunk, const char* type)
{
    return std::memcmp(chunk + 4, type, 4) == 0;
}

} // namespace

Answer MendPng(const uint8_t* bytes, uint64_t size, ByteBuffer* mended)
{
    // Walks the whole chunks; a chunk that runs past the end stops the walk (the decoder
    // fails on it or reads zeros, with or without a mend). Image data that runs past the end
    // is refused at once: the decoder makes room for all it claims before it fails.
    uint64_t indexable = 0;     // entries the bit depth can index; 0 until a paletted header
    uint64_t firstPalette = 0;  // offset of the first palette chunk, 0 for none
    uint64_t entries = 0;       // entries of the palette chunk in force
    bool shortPalette = false;
    bool emptyData = false;
    for (uint64_t pos = kSignatureBytes; pos + kChunkHeader <= size;) {
        const uint8_t* chunk = bytes + pos;
        const uint64_t length = LoadBe32(chunk);
        if (size - pos < kChunkOverhead || length > size - pos - kChunkOverhead) {
            if (IsType(chunk, "IDAT"))
                return Answer::Refused;
            break;
        }
        if (IsType(chunk, "IHDR")) {
            if (length != 13)
                return Answer::Decodable;
            const uint8_t depth = chunk[8 + 8];
            const uint8_t colourType = chunk[8 + 9];
            if (colourType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
                indexable = uint64_t(1) << depth;
        } else if (IsType(chunk, "PLTE") && indexable) {
            if (length > 256 * 3 || length % 3 != 0)
                return Answer::Decodable;  // the decoder refuses it
            entries = length / 3;
            if (firstPalette == 0) {
                firstPalette = pos;
                shortPalette = entries < indexable;
            }
        } else if (IsType(chunk, "tRNS") && indexable) {
            // A transparency chunk longer than its palette is refused by the decoder; a
            // longer palette must not let it through.
            if (length > entries)
                return Answer::Decodable;
        } else if (IsType(chunk, "IDAT")) {
            // Data before the palette of a paletted file is refused by the decoder; left out,
            // an empty chunk must not let such a file through.
            if (indexable && firstPalette == 0)
                return length != 0 ? Answer::Decodable : Answer::Refused;
            emptyData |= length == 0;
        } else if (IsType(chunk, "IEND")) {
            break;
        }
        pos += kChunkOverhead + length;
    }
    if (!shortPalette && !emptyData)
        return Answer::Decodable;

    if (!mended->Reserve(size + (shortPalette ? indexable * 3 : 0)) || !mended->Append(bytes, kSignatureBytes))
        return Answer::OutOfMemory;
    uint64_t pos = kSignatureBytes;
    for (; pos + kChunkOverhead <= size;) {
        const uint8_t* chunk = bytes + pos;
        const uint64_t length = LoadBe32(chunk);
        if (length > size - pos - kChunkOverhead)
            break;
        if (pos == firstPalette && shortPalette) {
            const uint64_t newLength = indexable * 3;
            if (!AppendBe32(mended, uint32_t(newLength)))
                return Answer::OutOfMemory;
            const uint64_t typeAt = mended->Size();
            if (!mended->Append(chunk + 4, 4 + length) || !mended->AppendFilled(newLength - length, 0) ||
                !AppendBe32(mended, Crc32(mended->Data() + typeAt, 4 + newLength)))
                return Answer::OutOfMemory;
        } else if (!(length == 0 && IsType(chunk, "IDAT"))) {
            if (!mended->Append(chunk, kChunkOverhead + length))
                return Answer::OutOfMemory;
        }
        pos += kChunkOverhead + length;
    }
    // Whatever follows the last whole chunk goes as it was.
    return mended->Append(bytes + pos, size - pos) ? Answer::Decodable : Answer::OutOfMemory;
}

} // namespace DecoderInput

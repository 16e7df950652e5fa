/*
 * Decodes one 16-byte BC7 block into 16 RGBA texels, each packed with R in the low byte and A in
 * the high byte. DecodeBC7Block takes the mode from the lowest set bit of byte 0. It then reads
 * that mode's fields in order through BitReader, as ModeInfo sizes them: partition, rotation,
 * selection, endpoints, p-bits, then indices. Endpoints are expanded to 8 bits, and each texel is
 * interpolated with the weight tables. Mode 1 takes its own path with fixed field positions. A
 * block with no mode bit set returns false and leaves texels unwritten.
 */
#include "convert/BC7Decode.h"

namespace {

// Second subset of the 64 two-subset partitions: bit i set when texel i belongs to subset 1.
constexpr uint16_t kPartition2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

// The 64 three-subset partitions, two bits per texel (texel i at bits 2i, 2i+1).
constexpr uint32_t kPartition3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254};

// For each two-subset partition, the texel that anchors subset 1. Texel 0 always anchors subset 0.
constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8,  2,  2,  8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};

// For each three-subset partition, the texel that anchors subset 1.
constexpr uint8_t kAnchor3Second[64] = {
    3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,  3,  3,  8,  15, 3,  3,
    6,  10, 5,  8,  8,  6,  8,  5,  15, 15, 8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};

// For each three-subset partition, the texel that anchors subset 2.
constexpr uint8_t kAnchor3Third[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// Interpolation weights out of 64 for 2-, 3- and 4-bit indices.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Field widths for each mode; a width of 0 means the field is absent and reads as 0. The mode 1
// entry is never read, because DecodeBC7Block hands mode 1 to DecodeMode1, which applies its
// per-subset p-bits.
struct ModeInfo {
    uint8_t subsets;
    uint8_t partitionBits;
    uint8_t rotationBits;
    uint8_t selectionBits;
    uint8_t colourBits;
    uint8_t alphaBits;
    uint8_t endpointPBits;  // one p-bit per endpoint
    uint8_t indexBits;
    uint8_t secondIndexBits;
};

constexpr ModeInfo kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 2, 0}};

class BitReader {
public:
    // The block is read little-endian: byte 0 holds bits 0..7 of lo_, and byte 8 holds bits 0..7
    // of hi_.
    explicit BitReader(const uint8_t* block) {
        for (int i = 7; i >= 0; --i) {
            lo_ = (lo_ << 8) | block[i];
            hi_ = (hi_ << 8) | block[8 + i];
        }
    }
    // A field may straddle the two halves. At pos_ 60 with a width of 6, lo_ >> 60 supplies bits
    // 60..63, and hi_ << 4 puts bits 64 and 65 at positions 4 and 5. A width of 0 returns 0.
    uint32_t Read(uint32_t width) {
        uint64_t value;
        if (pos_ >= 64) {
            value = hi_ >> (pos_ - 64);
        } else if (pos_ + width <= 64) {
            value = lo_ >> pos_;
        } else {
            value = (lo_ >> pos_) | (hi_ << (64 - pos_));
        }
        pos_ += width;
        return static_cast<uint32_t>(value & ((uint64_t(1) << width) - 1));
    }
    void Seek(uint32_t pos) { pos_ = pos; }

private:
    uint64_t lo_ = 0;
    uint64_t hi_ = 0;
    uint32_t pos_ = 0;
};

// Replicates the top bits into the freed low bits. With a precision of 5, 0x1F becomes 0xF8 | 0x07
// = 0xFF, and 0x10 becomes 0x80 | 0x04 = 0x84.
uint8_t Expand(uint32_t v, uint32_t precision) {
    const uint32_t x = (v << (8 - precision)) & 0xFF;
    return static_cast<uint8_t>(x | (x >> precision));
}

// Any width other than 2 or 3 gets the 4-bit table.
const uint8_t* WeightsFor(uint32_t width) {
    return width == 2 ? kWeights2 : width == 3 ? kWeights3 : kWeights4;
}

uint32_t Interpolate(uint32_t e0, uint32_t e1, uint32_t w) {
    // Rounded blend: with e0 = 0, e1 = 255 and w = 21, this gives (5355 + 32) >> 6 = 84.
    return (w * e1 + (64 - w) * e0 + 32) >> 6;
}

uint32_t SubsetOf(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (subsets == 2) return (kPartition2[partition] >> texel) & 1;
    if (subsets == 3) return (kPartition3[partition] >> (2 * texel)) & 3;
    // Single-subset modes always use subset 0.
    return 0;
}

// An anchor texel stores one index bit fewer, because its top bit is implied to be 0.
bool IsAnchor(uint32_t subsets, uint32_t partition, uint32_t texel) {
    if (texel == 0) return true;
    if (subsets == 2) return texel == kAnchor2[partition];
    if (subsets == 3) return texel == kAnchor3Second[partition] || texel == kAnchor3Third[partition];
    return false;
}

// Mode 1 is by far the most common two-subset mode, so it reads its fields at fixed positions.
void DecodeMode1(const uint8_t* block, uint32_t* texels) {
    BitReader bits(block);
    // Skips the two mode bits.
    bits.Seek(2);
    const uint32_t partition = bits.Read(6);
    uint32_t raw[2][2][3];  // [subset][endpoint][channel]
    // Endpoints are stored channel by channel: R of all four endpoints, then G, then B.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t e = 0; e < 2; ++e) raw[s][e][c] = bits.Read(6);
    // There is one p-bit per subset, shared by both of its endpoints.
    const uint32_t p0 = bits.Read(1);
    const uint32_t p1 = bits.Read(1);
    uint8_t endpoints[2][2][3];
    for (uint32_t s = 0; s < 2; ++s)
        for (uint32_t e = 0; e < 2; ++e)
            for (uint32_t c = 0; c < 3; ++c)
                endpoints[s][e][c] = Expand((raw[s][e][c] << 1) | (s == 0 ? p0 : p1), 7);
    const uint32_t anchor = kAnchor2[partition];
    for (uint32_t i = 0; i < 16; ++i) {
        // Indices are 3 bits wide, except at texel 0 and at the partition's anchor, which read 2.
        const uint32_t width = (i == 0 || i == anchor) ? 2 : 3;
        const uint32_t w = kWeights3[bits.Read(width)];
        const uint32_t s = (kPartition2[partition] >> i) & 1;
        const uint32_t r = Interpolate(endpoints[s][0][0], endpoints[s][1][0], w);
        const uint32_t g = Interpolate(endpoints[s][0][1], endpoints[s][1][1], w);
        const uint32_t b = Interpolate(endpoints[s][0][2], endpoints[s][1][2], w);
        // Mode 1 has no alpha, so A is always 255.
        texels[i] = r | (g << 8) | (b << 16) | (255u << 24);
    }
}

}  // namespace

bool DecodeBC7Block(const uint8_t* block, uint32_t* texels) {
    uint32_t mode = 0;
    while (mode < 8 && !(block[0] & (1u << mode))) ++mode;
    if (mode == 8) return false;
    if (mode == 1) {
        DecodeMode1(block, texels);
        return true;
    }
    const ModeInfo& m = kModes[mode];
    BitReader bits(block);
    // Fields start right after the mode bits, which end with the set bit at position mode.
    bits.Seek(mode + 1);
    const uint32_t partition = bits.Read(m.partitionBits);
    const uint32_t rotation = bits.Read(m.rotationBits);
    const uint32_t selection = bits.Read(m.selectionBits);

    // [subset][endpoint][channel], raw field values before p-bits and expansion.
    uint32_t raw[3][2][4] = {};
    const uint32_t endpoints = 2u * m.subsets;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t e = 0; e < endpoints; ++e) raw[e / 2][e % 2][c] = bits.Read(m.colourBits);
    if (m.alphaBits)
        for (uint32_t e = 0; e < endpoints; ++e) raw[e / 2][e % 2][3] = bits.Read(m.alphaBits);

    uint8_t colour[3][2][4] = {};
    for (uint32_t e = 0; e < endpoints; ++e) {
        // Per-endpoint p-bits come after every colour and alpha field and become the lowest bit of
        // each channel.
        const uint32_t pbit = m.endpointPBits ? bits.Read(1) : 0;
        const uint32_t colourPrecision = m.colourBits + m.endpointPBits;
        const uint32_t alphaPrecision = m.alphaBits + m.endpointPBits;
        uint8_t* out = colour[e / 2][e % 2];
        for (uint32_t c = 0; c < 3; ++c)
            out[c] = Expand((raw[e / 2][e % 2][c] << m.endpointPBits) | pbit, colourPrecision);
        // Modes without alpha bits get an alpha of 255.
        out[3] = m.alphaBits ? Expand((raw[e / 2][e % 2][3] << m.endpointPBits) | pbit, alphaPrecision) : 255;
    }

    uint8_t primary[16];
    for (uint32_t i = 0; i < 16; ++i)
        primary[i] = static_cast<uint8_t>(bits.Read(m.indexBits - (IsAnchor(m.subsets, partition, i) ? 1 : 0)));
    uint8_t secondary[16];
    if (m.secondIndexBits) {
        for (uint32_t i = 0; i < 16; ++i)
            secondary[i] = static_cast<uint8_t>(bits.Read(m.secondIndexBits - (i == 0 ? 1 : 0)));
    }
    const uint8_t* colourIndices = primary;
    const uint8_t* alphaIndices = m.secondIndexBits ? secondary : primary;
    uint32_t colourWidth = m.indexBits;
    uint32_t alphaWidth = m.secondIndexBits ? m.secondIndexBits : m.indexBits;
    // When the selection bit is set, colour and alpha exchange index sets and widths.
    if (selection) {
        const uint8_t* t = colourIndices;
        colourIndices = alphaIndices;
        alphaIndices = t;
        const uint32_t w = colourWidth;
        colourWidth = alphaWidth;
        alphaWidth = w;
    }
    const uint8_t* colourWeights = WeightsFor(colourWidth);
    const uint8_t* alphaWeights = WeightsFor(alphaWidth);

    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t(*e)[4] = colour[SubsetOf(m.subsets, partition, i)];
        const uint32_t wc = colourWeights[colourIndices[i]];
        const uint32_t wa = alphaWeights[alphaIndices[i]];
        uint32_t ch[4] = {Interpolate(e[0][0], e[1][0], wc), Interpolate(e[0][1], e[1][1], wc),
                          Interpolate(e[0][2], e[1][2], wc), Interpolate(e[0][3], e[1][3], wa)};
        // Rotation 1, 2 or 3 swaps alpha with R, G or B after interpolation.
        if (rotation) {
            const uint32_t t = ch[rotation - 1];
            ch[rotation - 1] = ch[3];
            ch[3] = t;
        }
        texels[i] = ch[0] | (ch[1] << 8) | (ch[2] << 16) | (ch[3] << 24);
    }
    return true;
}

/*
 * Converts 16-byte BC6H blocks to and from a BlockFields record of mode, shape, four endpoints and
 * sixteen texel indices. For each mode, a table built on first use parses that mode's layout
 * string into one slot per header bit. It then merges slots that hold consecutive bits of the same
 * field into runs. UnpackBlock reads the runs in order to rebuild the raw fields, turns deltas
 * back into endpoints, then reads the indices. PackBlock does the reverse with the same runs and
 * the same index widths, so one layout string drives both directions.
 */
#include "texcomp/BC6HModes.h"

namespace bc6h {
namespace {

// Header bits of each mode from bit 0 up: "M" the mode value, "D" the shape, otherwise channel
// (R, G, B), endpoint (W, X, Y, Z) and bit number.
const char* const kLayouts[kModeCount] = {
    "M0 M1 GY4 BY4 BZ4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RX4 GZ4 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 BZ0 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BZ1 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 BZ2 RZ0 RZ1 RZ2 RZ3 RZ4 BZ3 D0 D1 D2 "
    "D3 D4",
    "M0 M1 GY5 GZ4 GZ5 RW0 RW1 RW2 RW3 RW4 RW5 RW6 BZ0 BZ1 BY4 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 BY5 BZ2 GY4 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BZ3 BZ5 BZ4 RX0 RX1 RX2 RX3 RX4 RX5 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 GX5 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BX5 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 RY5 RZ0 RZ1 RZ2 RZ3 RZ4 RZ5 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RX4 RW10 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GW10 BZ0 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BW10 BZ1 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 BZ2 RZ0 RZ1 RZ2 RZ3 RZ4 BZ3 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RW10 GZ4 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 GW10 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BW10 BZ1 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 BZ0 BZ2 RZ0 RZ1 RZ2 RZ3 GY4 BZ3 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RW10 BY4 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GW10 BZ0 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BW10 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 BZ1 BZ2 RZ0 RZ1 RZ2 RZ3 BZ4 BZ3 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 BY4 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GY4 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BZ4 RX0 RX1 RX2 RX3 RX4 GZ4 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 BZ0 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BZ1 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 BZ2 RZ0 RZ1 RZ2 RZ3 RZ4 BZ3 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 GZ4 BY4 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 BZ2 GY4 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BZ3 BZ4 RX0 RX1 RX2 RX3 RX4 RX5 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 BZ0 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BZ1 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 RY5 RZ0 RZ1 RZ2 RZ3 RZ4 RZ5 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 BZ0 BY4 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GY5 GY4 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 GZ5 BZ4 RX0 RX1 RX2 RX3 RX4 GZ4 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 GX5 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BZ1 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 BZ2 RZ0 RZ1 RZ2 RZ3 RZ4 BZ3 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 BZ1 BY4 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 BY5 GY4 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BZ5 BZ4 RX0 RX1 RX2 RX3 RX4 GZ4 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 BZ0 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BX5 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 BZ2 RZ0 RZ1 RZ2 RZ3 RZ4 BZ3 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 GZ4 BZ0 BZ1 BY4 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GY5 BY5 BZ2 GY4 BW0 BW1 BW2 BW3 BW4 BW5 GZ5 "
    "BZ3 BZ5 BZ4 RX0 RX1 RX2 RX3 RX4 RX5 GY0 GY1 GY2 GY3 GX0 GX1 GX2 "
    "GX3 GX4 GX5 GZ0 GZ1 GZ2 GZ3 BX0 BX1 BX2 BX3 BX4 BX5 BY0 BY1 BY2 "
    "BY3 RY0 RY1 RY2 RY3 RY4 RY5 RZ0 RZ1 RZ2 RZ3 RZ4 RZ5 D0 D1 D2 "
    "D3 D4",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RX4 RX5 RX6 RX7 RX8 RX9 GX0 GX1 GX2 "
    "GX3 GX4 GX5 GX6 GX7 GX8 GX9 BX0 BX1 BX2 BX3 BX4 BX5 BX6 BX7 BX8 "
    "BX9",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RX4 RX5 RX6 RX7 RX8 RW10 GX0 GX1 GX2 "
    "GX3 GX4 GX5 GX6 GX7 GX8 GW10 BX0 BX1 BX2 BX3 BX4 BX5 BX6 BX7 BX8 "
    "BW10",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RX4 RX5 RX6 RX7 RW11 RW10 GX0 GX1 GX2 "
    "GX3 GX4 GX5 GX6 GX7 GW11 GW10 BX0 BX1 BX2 BX3 BX4 BX5 BX6 BX7 BW11 "
    "BW10",
    "M0 M1 M2 M3 M4 RW0 RW1 RW2 RW3 RW4 RW5 RW6 RW7 RW8 RW9 GW0 "
    "GW1 GW2 GW3 GW4 GW5 GW6 GW7 GW8 GW9 BW0 BW1 BW2 BW3 BW4 BW5 BW6 "
    "BW7 BW8 BW9 RX0 RX1 RX2 RX3 RW15 RW14 RW13 RW12 RW11 RW10 GX0 GX1 GX2 "
    "GX3 GW15 GW14 GW13 GW12 GW11 GW10 BX0 BX1 BX2 BX3 BW15 BW14 BW13 BW12 BW11 "
    "BW10",
};

// Per-mode constants copied into ModeInfo. code is the mode value held in the low codeBits bits of
// byte 0. precision is the width of endpoint W, and delta gives the per-channel widths of X, Y and
// Z when transformed is set.
struct ModeShape {
    uint8_t code, codeBits;
    bool twoRegions, transformed;
    uint8_t precision, delta[3];
};

// Entries follow the same mode order as kLayouts. For example {0x01, 2, true, true, 7, {6, 6, 6}}
// is a 2-bit code of 1, two regions, a 7-bit W and 6-bit signed deltas.
const ModeShape kShapes[kModeCount] = {
    {0x00, 2, true, true, 10, {5, 5, 5}},   {0x01, 2, true, true, 7, {6, 6, 6}},
    {0x02, 5, true, true, 11, {5, 4, 4}},   {0x06, 5, true, true, 11, {4, 5, 4}},
    {0x0A, 5, true, true, 11, {4, 4, 5}},   {0x0E, 5, true, true, 9, {5, 5, 5}},
    {0x12, 5, true, true, 8, {6, 5, 5}},    {0x16, 5, true, true, 8, {5, 6, 5}},
    {0x1A, 5, true, true, 8, {5, 5, 6}},    {0x1E, 5, true, false, 6, {6, 6, 6}},
    {0x03, 5, false, false, 10, {10, 10, 10}}, {0x07, 5, false, true, 11, {9, 9, 9}},
    {0x0B, 5, false, true, 12, {8, 8, 8}},  {0x0F, 5, false, true, 16, {4, 4, 4}},
};

// Region of each texel, texel 0 first, for the 32 shapes.
const char* const kShapeRegions[32] = {
    "0011001100110011",
    "0001000100010001",
    "0111011101110111",
    "0001001100110111",
    "0000000100010011",
    "0011011101111111",
    "0001001101111111",
    "0000000100110111",
    "0000000000010011",
    "0011011111111111",
    "0000000101111111",
    "0000000000010111",
    "0001011111111111",
    "0000000011111111",
    "0000111111111111",
    "0000000000001111",
    "0000100011101111",
    "0111000100000000",
    "0000000010001110",
    "0111001100010000",
    "0011000100000000",
    "0000100011001110",
    "0000000010001100",
    "0111001100110001",
    "0011000100010000",
    "0000100010001100",
    "0110011001100110",
    "0011011001101100",
    "0001011111101000",
    "0000111111110000",
    "0111000110001110",
    "0011100110011100",
};

// Texel whose index IndexBits stores with one bit fewer in two-region modes; texel 0 is always
// shortened as well.
const uint8_t kAnchors[32] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2};

// Holds the decoded description of every mode plus a reverse lookup from the block's low five bits
// to a mode index.
struct ModeTable {
    ModeInfo modes[kModeCount];
    int8_t byCode[32];  // mode index of each 5-bit mode value, -1 when reserved

    ModeTable()
    {
        // Codes never assigned below keep -1, which UnpackBlock treats as an invalid block.
        for (int i = 0; i < 32; ++i)
            byCode[i] = -1;
        for (int m = 0; m < kModeCount; ++m) {
            ModeInfo& info = modes[m];
            const ModeShape& s = kShapes[m];
            info.code = s.code;
            info.codeBits = s.codeBits;
            info.twoRegions = s.twoRegions;
            info.transformed = s.transformed;
            info.precision = s.precision;
            for (int c = 0; c < 3; ++c)
                info.delta[c] = s.delta[c];
            info.headerBits = 0;
            // Tokens are separated by spaces and listed from bit 0 up, so slots[i] describes
            // header bit i.
            for (const char* p = kLayouts[m]; *p;) {
                while (*p == ' ')
                    ++p;
                if (!*p)
                    break;
                BitSlot slot{kFieldUnused, 0};
                if (*p == 'M') {
                    slot.field = kFieldMode;
                    ++p;
                } else if (*p == 'D') {
                    slot.field = kFieldShape;
                    ++p;
                } else {
                    // Any letter other than R or G is taken as B.
                    const int channel = p[0] == 'R' ? 0 : p[0] == 'G' ? 1 : 2;
                    const int endpoint = p[1] - 'W';
                    // Fields 0 to 11 are endpoint-major, e.g. "BZ3" gives channel 2 and endpoint
                    // 3, so field 11 and bit 3.
                    slot.field = uint8_t(3 * endpoint + channel);
                    p += 2;
                }
                int bit = 0;
                while (*p >= '0' && *p <= '9')
                    bit = bit * 10 + (*p++ - '0');
                slot.bit = uint8_t(bit);
                info.slots[info.headerBits++] = slot;
            }
            info.runCount = 0;
            // Adjacent slots merge only when the bit numbers rise by one. "RW0" to "RW9" in mode 0
            // become one run {field 0, bit 0, count 10}. The descending "RW15 RW14 …" in the last
            // mode stays as six one-bit runs.
            for (int i = 0; i < info.headerBits; ++i) {
                const BitSlot slot = info.slots[i];
                BitRun* last = info.runCount ? &info.runs[info.runCount - 1] : nullptr;
                if (last && last->field == slot.field && last->bit + last->count == slot.bit)
                    ++last->count;
                else
                    info.runs[info.runCount++] = BitRun{slot.field, slot.bit, 1};
            }
            // A 2-bit mode leaves bits 2 to 4 of byte 0 to other fields, so all eight 5-bit values
            // with those low bits map to it. For code 1 these are 1, 5, 9 and so on up to 29. The
            // 5-bit codes all have low bits 2 or 3, so they never collide with these entries.
            if (s.codeBits == 2) {
                byCode[s.code] = int8_t(m);
                byCode[s.code | 4] = int8_t(m);
                byCode[s.code | 8] = int8_t(m);
                byCode[s.code | 12] = int8_t(m);
                byCode[s.code | 16] = int8_t(m);
                byCode[s.code | 20] = int8_t(m);
                byCode[s.code | 24] = int8_t(m);
                byCode[s.code | 28] = int8_t(m);
            } else {
                byCode[s.code] = int8_t(m);
            }
        }
    }
};

// The function-local static is built once on first call, and C++ makes that initialisation
// thread-safe.
const ModeTable& Table()
{
    static const ModeTable table;
    return table;
}

}  // namespace

// One entry per value of a 3-bit or 4-bit index, rising from 0 to 64.
const int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const ModeInfo& Mode(int index) { return Table().modes[index]; }

// Returns -1 for reserved mode values such as 0x13.
int ModeOfBlock(const uint8_t* block) { return Table().byCode[block[0] & 31]; }

// Shape must be 0 to 31 and texel 0 to 15; the result is 0 or 1.
int ShapeRegion(int shape, int texel) { return kShapeRegions[shape][texel] - '0'; }

int ShapeAnchor(int shape) { return kAnchors[shape]; }

namespace {

// Treats the top of the given bits as a sign, e.g. v=31, bits=5 gives -1, while v=15 stays 15.
int SignExtend(int v, int bits) { return (v & (1 << (bits - 1))) ? v - (1 << bits) : v; }

// Bits of each texel's index: 3 (two regions) or 4, one fewer for the anchors.
void IndexBits(const ModeInfo& m, int shape, int bits[16])
{
    // Header plus indices fill exactly 128 bits: 82 + (16×3−2) = 128 with two regions, and 65 +
    // (16×4−1) = 128 with one.
    const int full = m.twoRegions ? 3 : 4;
    for (int t = 0; t < 16; ++t)
        bits[t] = full;
    bits[0] = full - 1;
    if (m.twoRegions)
        bits[ShapeAnchor(shape)] = full - 1;
}

}  // namespace

// Expects 16 readable bytes. Returns false and leaves f untouched for a reserved mode value.
bool UnpackBlock(const uint8_t* block, BlockFields& f)
{
    const int modeIndex = ModeOfBlock(block);
    if (modeIndex < 0)
        return false;
    const ModeInfo& m = Mode(modeIndex);
    uint64_t word[2] = {0, 0};
    // Byte 0 ends up in the lowest bits of word[0] and byte 8 in the lowest bits of word[1], so
    // the block is read as one little-endian 128-bit value.
    for (int i = 15; i >= 0; --i)
        word[i >> 3] = (word[i >> 3] << 8) | block[i];
    int pos = 0;
    // Reads bits from the current position upward. A read starting at bit 60 with 8 bits takes 4
    // bits from word[0] and the rest from word[1].
    auto take = [&](int bits) {
        const int at = pos & 63;
        uint64_t v = word[pos >> 6] >> at;
        if (at + bits > 64)
            v |= word[1] << (64 - at);
        pos += bits;
        return int(v & ((uint64_t(1) << bits) - 1));
    };
    int raw[15] = {};
    for (int i = 0; i < m.runCount; ++i) {
        const BitRun run = m.runs[i];
        // The mode field is filled too but not used afterwards. A run deposits its bits at
        // run.bit, so split fields reassemble across runs.
        raw[run.field] |= take(run.count) << run.bit;
    }
    f.mode = modeIndex;
    // Shape bits are absent in one-region modes, and forcing 0 keeps IndexBits and the region
    // lookup in range.
    f.shape = m.twoRegions ? raw[kFieldShape] : 0;
    const int mask = (1 << m.precision) - 1;
    for (int c = 0; c < 3; ++c) {
        const int w = raw[c];
        f.endpoints[0][c] = w;
        for (int e = 1; e < 4; ++e) {
            const int v = raw[3 * e + c];
            // Deltas are added to W and wrapped to precision. With 10-bit W=1000 and a 5-bit X of
            // 31 (−1), X becomes 999, while W=0 with the same delta wraps to 1023. In one-region
            // transformed modes Y and Z read 0, so they equal W.
            f.endpoints[e][c] = m.transformed ? (w + SignExtend(v, m.delta[c])) & mask : v;
        }
    }
    int bits[16];
    IndexBits(m, f.shape, bits);
    for (int t = 0; t < 16; ++t)
        f.index[t] = uint8_t(take(bits[t]));
    return true;
}

// f.mode must be a valid mode index and the block must have room for 16 bytes.
void PackBlock(const BlockFields& f, uint8_t* block)
{
    const ModeInfo& m = Mode(f.mode);
    int raw[15] = {};
    for (int c = 0; c < 3; ++c) {
        raw[c] = f.endpoints[0][c];
        for (int e = 1; e < 4; ++e) {
            const int v = f.endpoints[e][c];
            // Only the low delta bits are kept, so a later unpack gives back v only when v − W
            // fits that signed width.
            raw[3 * e + c] = m.transformed ? (v - raw[c]) & ((1 << m.delta[c]) - 1) : v;
        }
    }
    raw[kFieldShape] = m.twoRegions ? f.shape : 0;
    // Writing the mode's code here makes the mode bits come out through the same runs as every
    // other field.
    raw[kFieldMode] = m.code;
    uint64_t word[2] = {0, 0};
    int pos = 0;
    // Masks value to the given width and writes it at the current position. Like take, it spills
    // the high part into word[1] when crossing bit 64.
    auto put = [&](int value, int bits) {
        const uint64_t v = uint64_t(value) & ((uint64_t(1) << bits) - 1);
        const int at = pos & 63;
        word[pos >> 6] |= v << at;
        if (at + bits > 64)
            word[1] |= v >> (64 - at);
        pos += bits;
    };
    for (int i = 0; i < m.runCount; ++i) {
        const BitRun run = m.runs[i];
        // Shifting by run.bit selects the part of the field that this run carries.
        put(raw[run.field] >> run.bit, run.count);
    }
    int bits[16];
    IndexBits(m, f.shape, bits);
    for (int t = 0; t < 16; ++t)
        put(f.index[t], bits[t]);
    // Emits bytes lowest bits first, matching the byte order UnpackBlock assumes.
    for (int i = 0; i < 16; ++i)
        block[i] = uint8_t(word[i >> 3] >> (8 * (i & 7)));
}

}  // namespace bc6h

// The fourteen BC6H block modes (unsigned half, DXGI 95) and the arithmetic every reader of such a
// block shares: where each mode keeps its endpoint and shape bits, endpoint precision and delta
// widths, the 32 two-region shapes with their anchors, the interpolation weights, and the
// unquantization of endpoints. The encoder evaluates candidates with these same functions, so what
// it optimizes is exactly what a decoder produces.
#pragma once

#include <cstdint>

namespace bc6h {

// Bit field of a block header: endpoint e (0 W, 1 X, 2 Y, 3 Z) of channel c is field 3 * e + c
// for c = 0 R, 1 G, 2 B; W/X form region 0, Y/Z region 1.
enum : uint8_t { kFieldShape = 12, kFieldMode = 13, kFieldUnused = 14 };

struct BitSlot {
    uint8_t field;
    uint8_t bit;
};

// Consecutive header bits that hold consecutive bits of one field, lowest first: the packers
// move such a run at once instead of bit by bit.
struct BitRun {
    uint8_t field;
    uint8_t bit;    // the field's bit that the run's first header bit holds
    uint8_t count;
};

struct ModeInfo {
    uint8_t code;        // value of the low 2 (modes 0 and 1) or 5 bits
    uint8_t codeBits;    // 2 or 5
    bool twoRegions;
    bool transformed;    // X, Y, Z stored as signed deltas from W
    uint8_t precision;   // endpoint bits
    uint8_t delta[3];    // stored bits of X, Y, Z per channel (the precision when not transformed)
    uint8_t headerBits;  // 82 with two regions, 65 with one; the indices follow
    BitSlot slots[82];
    uint8_t runCount;
    BitRun runs[82];     // the same header bits as slots, grouped
};

constexpr int kModeCount = 14;

// Mode 0..13: the ten two-region modes first, then the four one-region modes.
const ModeInfo& Mode(int index);

// The mode index (0..13) of a block, or -1 for a reserved mode value.
int ModeOfBlock(const uint8_t* block);

// Region (0 or 1) of texel t in two-region shape s; the second region's anchor texel.
int ShapeRegion(int shape, int texel);
int ShapeAnchor(int shape);

extern const int kWeights3[8];
extern const int kWeights4[16];

// One block taken apart: endpoints as quantized values of the mode's precision (deltas already
// resolved), the shape (0 for one-region modes) and every texel's index.
struct BlockFields {
    int mode;
    int shape;
    int endpoints[4][3];  // W, X, Y, Z (one-region modes use W and X) by R, G, B
    uint8_t index[16];
};

// False for a reserved mode value.
bool UnpackBlock(const uint8_t* block, BlockFields& fields);
// The endpoints must be codes of the mode's precision and, in transformed modes, X, Y and Z
// within the delta range of W; the anchors' indices must have their top bit clear.
void PackBlock(const BlockFields& fields, uint8_t* block);

// A quantized endpoint of `precision` bits widened to 16 bits.
inline int Unquantize(int q, int precision)
{
    if (precision >= 15)
        return q;
    if (q == 0)
        return 0;
    if (q == (1 << precision) - 1)
        return 0xFFFF;
    return ((q << 16) + 0x8000) >> precision;
}

// Half bits of the texel between widened endpoints a and b at weight w (0..64).
inline int Interpolate(int a, int b, int w)
{
    return (((a * (64 - w) + b * w + 32) >> 6) * 31) >> 6;
}

}  // namespace bc6h

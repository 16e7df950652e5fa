#include "texcomp/BC6H.h"
#include "texcomp/BC6HModes.h"

#include <cstring>

namespace {

struct BlockBits {
    uint64_t lo, hi;

    explicit BlockBits(const uint8_t* block)
    {
        lo = hi = 0;
        for (int i = 7; i >= 0; --i) {
            lo = (lo << 8) | block[i];
            hi = (hi << 8) | block[8 + i];
        }
    }

    int Bit(int pos) const { return int(((pos < 64 ? lo >> pos : hi >> (pos - 64))) & 1); }

    int Bits(int pos, int count) const
    {
        int v = 0;
        for (int k = 0; k < count; ++k)
            v |= Bit(pos + k) << k;
        return v;
    }
};

int SignExtend(int v, int bits) { return (v & (1 << (bits - 1))) ? v - (1 << bits) : v; }

}  // namespace

void DecodeBC6HBlock(const uint8_t* block, uint16_t* halfRGB)
{
    const int modeIndex = bc6h::ModeOfBlock(block);
    if (modeIndex < 0) {
        std::memset(halfRGB, 0, 48 * sizeof(uint16_t));
        return;
    }
    const bc6h::ModeInfo& mode = bc6h::Mode(modeIndex);
    const BlockBits bits(block);

    int fields[13] = {};
    for (int pos = 0; pos < mode.headerBits; ++pos) {
        const bc6h::BitSlot slot = mode.slots[pos];
        if (slot.field <= bc6h::kFieldShape)
            fields[slot.field] |= bits.Bit(pos) << slot.bit;
    }

    const int prec = mode.precision;
    const int mask = (1 << prec) - 1;
    int endpoints[4][3];  // widened W, X, Y, Z per channel
    for (int c = 0; c < 3; ++c) {
        const int w = fields[c];
        endpoints[0][c] = bc6h::Unquantize(w, prec);
        for (int e = 1; e < 4; ++e) {
            int v = fields[3 * e + c];
            if (mode.transformed)
                v = (w + SignExtend(v, mode.delta[c])) & mask;
            endpoints[e][c] = bc6h::Unquantize(v, prec);
        }
    }

    const int shape = mode.twoRegions ? fields[bc6h::kFieldShape] : 0;
    const int indexBits = mode.twoRegions ? 3 : 4;
    const int* weights = mode.twoRegions ? bc6h::kWeights3 : bc6h::kWeights4;
    const int anchor = mode.twoRegions ? bc6h::ShapeAnchor(shape) : -1;
    int pos = mode.headerBits;
    for (int t = 0; t < 16; ++t) {
        const int n = (t == 0 || t == anchor) ? indexBits - 1 : indexBits;
        const int index = bits.Bits(pos, n);
        pos += n;
        const int region = mode.twoRegions ? bc6h::ShapeRegion(shape, t) : 0;
        const int w = weights[index];
        for (int c = 0; c < 3; ++c)
            halfRGB[3 * t + c] =
                uint16_t(bc6h::Interpolate(endpoints[2 * region][c], endpoints[2 * region + 1][c], w));
    }
}

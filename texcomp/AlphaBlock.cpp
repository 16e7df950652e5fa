#include "texcomp/AlphaBlock.h"

namespace {

// The decoder's palette: a0 > a1 gives eight values (sevenths), else six (fifths) plus 0 and 255.
void Palette(int a0, int a1, int pal[8]) {
    pal[0] = a0;
    pal[1] = a1;
    if (a0 > a1) {
        for (int i = 2; i < 8; ++i) pal[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (int i = 2; i < 6; ++i) pal[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
}

uint32_t Select(const int* a, int a0, int a1, uint8_t* sel) {
    int pal[8];
    Palette(a0, a1, pal);
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        int bestErr = 1 << 30;
        for (int k = 0; k < 8; ++k) {
            const int d = a[i] - pal[k];
            if (d * d < bestErr) {
                bestErr = d * d;
                best = k;
            }
        }
        sel[i] = static_cast<uint8_t>(best);
        total += static_cast<uint32_t>(bestErr);
    }
    return total;
}

struct Best {
    int a0 = 0, a1 = 0;
    uint8_t sel[16] = {};
    uint32_t error = UINT32_MAX;
};

// A block with texels of alpha 0 or 255 takes only palettes that hold those values, so they
// decode exactly (the nearest entry is then the value itself): opaque stays opaque.
struct Extremes {
    bool zero = false, full = false;
};

void Consider(const int* a, int a0, int a1, const Extremes& keep, Best& best) {
    if (a0 < 0 || a0 > 255 || a1 < 0 || a1 > 255) return;
    if (a0 > a1 && ((keep.zero && a1 != 0) || (keep.full && a0 != 255))) return;
    uint8_t sel[16];
    const uint32_t err = Select(a, a0, a1, sel);
    if (err < best.error) {
        best.error = err;
        best.a0 = a0;
        best.a1 = a1;
        for (int i = 0; i < 16; ++i) best.sel[i] = sel[i];
    }
}

}  // namespace

void EncodeAlphaBlock(const uint8_t* rgba, uint8_t* out) {
    int a[16];
    int lo = 255, hi = 0;        // all values
    int lo6 = 255, hi6 = 0;      // values other than 0 and 255
    for (int i = 0; i < 16; ++i) {
        a[i] = rgba[4 * i + 3];
        lo = a[i] < lo ? a[i] : lo;
        hi = a[i] > hi ? a[i] : hi;
        if (a[i] != 0 && a[i] != 255) {
            lo6 = a[i] < lo6 ? a[i] : lo6;
            hi6 = a[i] > hi6 ? a[i] : hi6;
        }
    }
    Extremes keep;
    keep.zero = lo == 0;
    keep.full = hi == 255;
    Best best;
    if (lo == hi) {
        Consider(a, hi, hi, Extremes(), best);
    } else {
        // Eight-value form around the extremes (a0 must stay above a1).
        for (int d0 = -1; d0 <= 2 && best.error; ++d0)
            for (int d1 = -2; d1 <= 1 && best.error; ++d1)
                if (hi + d0 > lo + d1) Consider(a, hi + d0, lo + d1, keep, best);
        // Six-value form, with 0 and 255 for free.
        if (best.error && lo6 <= hi6) {
            for (int d0 = -1; d0 <= 1 && best.error; ++d0)
                for (int d1 = -1; d1 <= 1 && best.error; ++d1)
                    if (lo6 + d0 <= hi6 + d1) Consider(a, lo6 + d0, hi6 + d1, keep, best);
        }
    }
    out[0] = static_cast<uint8_t>(best.a0);
    out[1] = static_cast<uint8_t>(best.a1);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(best.sel[i]) << (3 * i);
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

#include "texcomp/AlphaBlock.h"

#include "texcomp/NearestAvx2.h"
#include "texcomp/SimdSwitch.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The block's alpha values, also as int16 for the vector path.
struct Values {
    int v[16];
    alignas(16) int16_t v16[16];
};

// Each value's nearest entry (the first of equals) to sel, unless it is null, and the summed
// squared distances.
uint32_t Nearest(const Values& a, int a0, int a1, uint8_t* sel) {
#if defined(__SSE2__)
    const int level = TexcompSimdLevel();
    if (level >= kTexcompAvx2) return NearestAlphaAvx2(a.v16, a0, a1, sel);
#endif
    int pal[8];
    Palette(a0, a1, pal);
#if defined(__SSE2__)
    if (level >= kTexcompSse2) {
        // Keys 8 * distance + entry: one signed minimum keeps the nearest and, among equals, the
        // first (distances stay below 256, keys below 2^11).
        const __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(a.v16));
        const __m128i x1 = _mm_load_si128(reinterpret_cast<const __m128i*>(a.v16 + 8));
        __m128i k0 = _mm_set1_epi16(INT16_MAX), k1 = k0;
        for (int k = 0; k < 8; ++k) {
            const __m128i p = _mm_set1_epi16(static_cast<int16_t>(pal[k]));
            const __m128i kv = _mm_set1_epi16(static_cast<int16_t>(k));
            const __m128i d0 = _mm_sub_epi16(x0, p), d1 = _mm_sub_epi16(x1, p);
            const __m128i a0v = _mm_max_epi16(d0, _mm_sub_epi16(_mm_setzero_si128(), d0));
            const __m128i a1v = _mm_max_epi16(d1, _mm_sub_epi16(_mm_setzero_si128(), d1));
            k0 = _mm_min_epi16(k0, _mm_or_si128(_mm_slli_epi16(a0v, 3), kv));
            k1 = _mm_min_epi16(k1, _mm_or_si128(_mm_slli_epi16(a1v, 3), kv));
        }
        if (sel) {
            const __m128i seven = _mm_set1_epi16(7);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sel),
                             _mm_packus_epi16(_mm_and_si128(k0, seven), _mm_and_si128(k1, seven)));
        }
        const __m128i m0 = _mm_srli_epi16(k0, 3), m1 = _mm_srli_epi16(k1, 3);
        const __m128i sq = _mm_add_epi32(_mm_madd_epi16(m0, m0), _mm_madd_epi16(m1, m1));
        const __m128i s2 = _mm_add_epi32(sq, _mm_shuffle_epi32(sq, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128i s1 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(s1));
    }
#endif
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int best = std::abs(a.v[i] - pal[0]), which = 0;
        for (int k = 1; k < 8; ++k) {
            const int d = std::abs(a.v[i] - pal[k]);
            if (d < best) {
                best = d;
                which = k;
            }
        }
        if (sel) sel[i] = static_cast<uint8_t>(which);
        total += static_cast<uint32_t>(best * best);
    }
    return total;
}

struct Best {
    int a0 = 0, a1 = 0;
    uint32_t error = UINT32_MAX;
};

// A block with texels of alpha 0 takes only palettes that hold 0, so they decode exactly (the
// nearest entry is then 0 itself): clear stays clear. A block whose alpha is all 255 is one
// value, which decodes exactly anyway; elsewhere 255 is left to the fit.
void Consider(const Values& a, int a0, int a1, bool keepZero, Best& best) {
    if (a0 < 0 || a0 > 255 || a1 < 0 || a1 > 255) return;
    if (a0 > a1 && keepZero && a1 != 0) return;
    const uint32_t err = Nearest(a, a0, a1, nullptr);
    if (err < best.error) {
        best.error = err;
        best.a0 = a0;
        best.a1 = a1;
    }
}

// x rounded to nearest, halves up (x >= 0): what lround gives, without the library call.
int RoundHalfUp(double x) {
    const int down = static_cast<int>(x);
    return down + (x - down >= 0.5 ? 1 : 0);
}

// Least-squares endpoints for the selectors found so far (in the six-value form, texels on the
// fixed 0 and 255 take no part; with 0 to keep, the eight-value form holds a1 at 0), rounded, and
// either endpoint a step either way, in the same form; repeated while it pays.
void Refine(const Values& a, bool keepZero, Best& best) {
    uint8_t sel[16];
    for (int round = 0; round < 4 && best.error; ++round) {
        const uint32_t before = best.error;
        Nearest(a, best.a0, best.a1, sel);
        const bool eight = best.a0 > best.a1;
        const bool lowHeld = eight && keepZero;
        const int scale = eight ? 7 : 5;
        int64_t aa = 0, ab = 0, bb = 0, ax = 0, bx = 0;  // a: a0's weight, b: a1's, in sevenths or fifths
        for (int i = 0; i < 16; ++i) {
            const int s = sel[i];
            if (!eight && s >= 6) continue;
            const int b = s == 0 ? 0 : (s == 1 ? scale : s - 1), w = scale - b;
            aa += w * w;
            ab += w * b;
            bb += b * b;
            ax += w * a.v[i];
            bx += b * a.v[i];
        }
        double e0, e1 = 0;
        if (lowHeld) {
            if (aa <= 0) break;
            e0 = static_cast<double>(scale * ax) / static_cast<double>(aa);
        } else {
            const int64_t det = aa * bb - ab * ab;
            if (det <= 0) break;
            e0 = static_cast<double>(scale * (ax * bb - bx * ab)) / static_cast<double>(det);
            e1 = static_cast<double>(scale * (bx * aa - ax * ab)) / static_cast<double>(det);
        }
        const int r0 = RoundHalfUp(std::clamp(e0, 0.0, 255.0));
        const int r1 = RoundHalfUp(std::clamp(e1, 0.0, 255.0));
        const int steps[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : steps)
            if ((!lowHeld || d[1] == 0) && (r0 + d[0] > r1 + d[1]) == eight)
                Consider(a, r0 + d[0], r1 + d[1], keepZero, best);
        if (best.error >= before) break;
    }
}

// Squared error the starts from the extremes may leave before the further starts are tried
// (sixteen a texel: below it they almost never pay).
constexpr uint32_t kFurtherStartsMinError = 16 * 16;

// A start and its refinement, kept where it beats what the form has.
void TryStart(const Values& a, int a0, int a1, bool keepZero, Best& form) {
    Best trial;
    Consider(a, a0, a1, keepZero, trial);
    if (trial.error == UINT32_MAX) return;
    Refine(a, keepZero, trial);
    if (trial.error < form.error) form = trial;
}

}  // namespace

void EncodeAlphaBlock(const uint8_t* rgba, uint8_t* out) {
    Values a;
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        a.v[i] = rgba[4 * i + 3];
        a.v16[i] = static_cast<int16_t>(a.v[i]);
        lo = a.v[i] < lo ? a.v[i] : lo;
        hi = a.v[i] > hi ? a.v[i] : hi;
    }
    if (lo == hi) {
        // Every entry of the six-value palette but 0 and 255 is the value: selectors all 0.
        out[0] = out[1] = static_cast<uint8_t>(hi);
        for (int i = 2; i < 8; ++i) out[i] = 0;
        return;
    }
    const bool keepZero = lo == 0;
    // The distinct values in order, and those of them other than 0 and 255.
    int sorted[16], mid[16];
    for (int i = 0; i < 16; ++i) sorted[i] = a.v[i];
    std::sort(sorted, sorted + 16);
    const int m = static_cast<int>(std::unique(sorted, sorted + 16) - sorted);
    int n = 0;
    for (int i = 0; i < m; ++i)
        if (sorted[i] != 0 && sorted[i] != 255) mid[n++] = sorted[i];
    // Each form from around its extremes (a0 above a1 for eight values), refined.
    Best eight, six;
    for (int d0 = -1; d0 <= 2 && eight.error; ++d0)
        for (int d1 = -2; d1 <= 1 && eight.error; ++d1)
            if (hi + d0 > lo + d1) Consider(a, hi + d0, lo + d1, keepZero, eight);
    Refine(a, keepZero, eight);
    if (eight.error && n > 0) {
        // Six values between, 0 and 255 for free.
        for (int d0 = -1; d0 <= 1 && six.error; ++d0)
            for (int d1 = -1; d1 <= 1 && six.error; ++d1)
                if (mid[0] + d0 <= mid[n - 1] + d1) Consider(a, mid[0] + d0, mid[n - 1] + d1, keepZero, six);
        Refine(a, keepZero, six);
    }
    // The rounds settle near where they start, and the best palette often leaves the few
    // outermost values to its ends: starts from the next values in.
    const bool further = std::min(eight.error, six.error) > kFurtherStartsMinError;
    for (int i = 0; i < 3 && i < n && further; ++i)
        for (int j = n - 1; j >= n - 3 && j >= i; --j)
            if (i > 0 || j < n - 1) TryStart(a, mid[i], mid[j], keepZero, six);
    if (further && m >= 3) {
        TryStart(a, sorted[m - 2], keepZero ? 0 : sorted[0], keepZero, eight);
        if (!keepZero) {
            TryStart(a, sorted[m - 1], sorted[1], keepZero, eight);
            if (m >= 4) TryStart(a, sorted[m - 2], sorted[1], keepZero, eight);
        }
    }
    const Best best = six.error < eight.error ? six : eight;
    uint8_t sel[16];
    Nearest(a, best.a0, best.a1, sel);
    out[0] = static_cast<uint8_t>(best.a0);
    out[1] = static_cast<uint8_t>(best.a1);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(sel[i]) << (3 * i);
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

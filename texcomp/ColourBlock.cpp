#include "texcomp/ColourBlock.h"

#include "texcomp/CutScan.h"
#include "texcomp/CutScanAvx2.h"
#include "texcomp/NearestAvx2.h"
#include "texcomp/SimdSwitch.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Plain comparisons: the values are never NaN, and these stay inline.
inline float Min(float a, float b) { return b < a ? b : a; }
inline float Max(float a, float b) { return b > a ? b : a; }

int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }

// Solid colours: the pair of codes whose 2:1 blend lands closest to each 8-bit value, so a block
// of one colour uses selector 2 everywhere.
struct SolidEntry {
    uint8_t major;  // weight 2/3
    uint8_t minor;  // weight 1/3
};

struct Tables {
    SolidEntry solid5[256];
    SolidEntry solid6[256];
    uint8_t nearest5[256];
    uint8_t nearest6[256];
    // By half units: entry j serves targets in [j / 2, (j + 1) / 2), judged at its middle, so a
    // target between two widened values rounds the way it leans.
    uint8_t fine5[512];
    uint8_t fine6[512];

    Tables() {
        for (int v = 0; v < 256; ++v) {
            solid5[v] = BestPair(v, 31, Expand5);
            solid6[v] = BestPair(v, 63, Expand6);
            nearest5[v] = Nearest(v, 31, Expand5);
            nearest6[v] = Nearest(v, 63, Expand6);
        }
        for (int j = 0; j < 512; ++j) {
            fine5[j] = NearestQuarter(2 * j + 1, 31, Expand5);
            fine6[j] = NearestQuarter(2 * j + 1, 63, Expand6);
        }
    }
    static SolidEntry BestPair(int v, int max, int (*expand)(int)) {
        SolidEntry best{0, 0};
        int bestErr = 1 << 30;
        for (int a = 0; a <= max; ++a) {
            for (int b = 0; b <= max; ++b) {
                const int d = (2 * expand(a) + expand(b)) / 3 - v;
                // Prefer endpoints close together: they survive the rest of the block best.
                const int err = d * d * 256 + (a - b) * (a - b);
                if (err < bestErr) {
                    bestErr = err;
                    best = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
                }
            }
        }
        return best;
    }
    // The code nearest target4 / 4.
    static uint8_t NearestQuarter(int target4, int max, int (*expand)(int)) {
        int best = 0;
        for (int q = 1; q <= max; ++q)
            if (std::abs(4 * expand(q) - target4) < std::abs(4 * expand(best) - target4)) best = q;
        return static_cast<uint8_t>(best);
    }
    static uint8_t Nearest(int v, int max, int (*expand)(int)) {
        int best = 0;
        for (int q = 1; q <= max; ++q)
            if (std::abs(expand(q) - v) < std::abs(expand(best) - v)) best = q;
        return static_cast<uint8_t>(best);
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

struct Codes {
    int c[2][3];  // quantized endpoints: 5, 6, 5 bits
};

struct Texels {
    int v[16][3];
    int squares[3];  // per channel, the sum over the texels of the value squared
    int16_t rg[16][2];  // the same as (r, g) and (b, 0) pairs, for the vector path
    int16_t b0[16][2];
};

// Palette as the decoder builds it; threeColour: entry 2 is the average, entry 3 unused.
void Palette(const Codes& codes, bool threeColour, int pal[4][3]) {
    for (int ch = 0; ch < 3; ++ch) {
        const int e0 = ch == 1 ? Expand6(codes.c[0][ch]) : Expand5(codes.c[0][ch]);
        const int e1 = ch == 1 ? Expand6(codes.c[1][ch]) : Expand5(codes.c[1][ch]);
        pal[0][ch] = e0;
        pal[1][ch] = e1;
        if (threeColour) {
            pal[2][ch] = (e0 + e1) / 2;
            pal[3][ch] = -100000;
        } else {
            pal[2][ch] = (2 * e0 + e1) / 3;
            pal[3][ch] = (e0 + 2 * e1) / 3;
        }
    }
}

#if defined(__SSE2__)
// The same choice four texels at a time. Each texel is held as (r, g) and (b, 0) pairs, so two
// pmaddwd give its squared distance; the key 4 * error + entry makes one signed minimum pick the
// nearest entry and, among equals, the first (errors stay below 2^18).
template <int entries>
uint32_t SelectSse2(const Texels& t, const int pal[4][3], uint8_t* sel) {
    __m128i rg[4], b0[4];
    for (int q = 0; q < 4; ++q) {
        rg[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.rg[4 * q]));
        b0[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.b0[4 * q]));
    }
    __m128i best[4];
    for (int q = 0; q < 4; ++q) best[q] = _mm_set1_epi32(INT32_MAX);
    for (int k = 0; k < entries; ++k) {
        const __m128i prg = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(pal[k][1]) << 16) |
                                                                (static_cast<uint32_t>(pal[k][0]) & 0xffffu)));
        const __m128i pb = _mm_set1_epi32(pal[k][2] & 0xffff);
        const __m128i kv = _mm_set1_epi32(k);
        for (int q = 0; q < 4; ++q) {
            const __m128i d0 = _mm_sub_epi16(rg[q], prg);
            const __m128i d1 = _mm_sub_epi16(b0[q], pb);
            const __m128i err = _mm_add_epi32(_mm_madd_epi16(d0, d0), _mm_madd_epi16(d1, d1));
            const __m128i key = _mm_or_si128(_mm_slli_epi32(err, 2), kv);
            const __m128i better = _mm_cmplt_epi32(key, best[q]);
            best[q] = _mm_or_si128(_mm_and_si128(better, key), _mm_andnot_si128(better, best[q]));
        }
    }
    __m128i sum = _mm_setzero_si128();
    const __m128i three = _mm_set1_epi32(3);
    for (int q = 0; q < 4; ++q) sum = _mm_add_epi32(sum, _mm_srli_epi32(best[q], 2));
    const __m128i lo = _mm_packs_epi32(_mm_and_si128(best[0], three), _mm_and_si128(best[1], three));
    const __m128i hi = _mm_packs_epi32(_mm_and_si128(best[2], three), _mm_and_si128(best[3], three));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sel), _mm_packus_epi16(lo, hi));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}
#endif

// Nearest palette entry per texel (first of equals); returns the summed squared error.
uint32_t Select(const Texels& t, const Codes& codes, bool threeColour, uint8_t* sel) {
    int pal[4][3];
    Palette(codes, threeColour, pal);
#if defined(__SSE2__)
    const int level = TexcompSimdLevel();
    if (level >= kTexcompAvx2) return NearestColourAvx2(t.rg, t.b0, pal, threeColour ? 3 : 4, sel);
    if (level >= kTexcompSse2) return threeColour ? SelectSse2<3>(t, pal, sel) : SelectSse2<4>(t, pal, sel);
#endif
    const int entries = threeColour ? 3 : 4;
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        int bestErr = 1 << 30;
        for (int k = 0; k < entries; ++k) {
            const int dr = t.v[i][0] - pal[k][0];
            const int dg = t.v[i][1] - pal[k][1];
            const int db = t.v[i][2] - pal[k][2];
            const int err = dr * dr + dg * dg + db * db;
            if (err < bestErr) {
                bestErr = err;
                best = k;
            }
        }
        sel[i] = static_cast<uint8_t>(best);
        total += static_cast<uint32_t>(bestErr);
    }
    return total;
}

// Half units of a target, clamped to 0 .. 255.
int HalfUnits(float x) {
    const float h = x > 0.0f ? x * 2.0f : 0.0f;
    return static_cast<int>(h < 510.0f ? h : 510.0f);
}

void Quantize(const float e0[3], const float e1[3], Codes& codes) {
    const Tables& tab = GetTables();
    for (int ch = 0; ch < 3; ++ch) {
        const uint8_t* nearest = ch == 1 ? tab.fine6 : tab.fine5;
        codes.c[0][ch] = nearest[HalfUnits(e0[ch])];
        codes.c[1][ch] = nearest[HalfUnits(e1[ch])];
    }
}

// Per selector: texel count and channel sums. With them (and the texels' sums of squares) a
// channel's squared error with the selectors held is exact in a few operations for any
// endpoints, and the least-squares endpoints need nothing more.
struct SelectorSums {
    int n[4];
    int s1[3][4];
    const int* s2;

    SelectorSums(const Texels& t, const uint8_t* sel) : s2(t.squares) {
        for (int k = 0; k < 4; ++k) {
            n[k] = 0;
            for (int ch = 0; ch < 3; ++ch) s1[ch][k] = 0;
        }
        for (int i = 0; i < 16; ++i) {
            ++n[sel[i]];
            for (int ch = 0; ch < 3; ++ch) s1[ch][sel[i]] += t.v[i][ch];
        }
    }

    // Endpoints are widened 8-bit values, so the blends divide unsigned numbers.
    int ChannelError(bool threeColour, int ch, int e0, int e1) const {
        const unsigned u0 = static_cast<unsigned>(e0), u1 = static_cast<unsigned>(e1);
        const int p2 = static_cast<int>(threeColour ? (u0 + u1) / 2 : (2 * u0 + u1) / 3);
        const int p3 = static_cast<int>((u0 + 2 * u1) / 3);
        return s2[ch] + e0 * (n[0] * e0 - 2 * s1[ch][0]) + e1 * (n[1] * e1 - 2 * s1[ch][1]) +
               p2 * (n[2] * p2 - 2 * s1[ch][2]) + p3 * (n[3] * p3 - 2 * s1[ch][3]);
    }
};

// Least-squares endpoints for fixed selectors. Returns false when the selectors cannot
// separate two endpoints (all texels on one palette weight). With the weights in thirds (halves
// for three colours) every sum is an exact integer: only the last division rounds.
bool FitEndpoints(const SelectorSums& sums, bool threeColour, Codes& codes) {
    // Endpoint 1's weight per selector, and the scale it is counted in.
    static const int kWeight4[4] = {0, 3, 1, 2};
    static const int kWeight3[4] = {0, 2, 1, 0};
    const int* weight = threeColour ? kWeight3 : kWeight4;
    const int scale = threeColour ? 2 : 3;
    int64_t aa = 0, ab = 0, bb = 0, ax[3] = {0, 0, 0}, bx[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const int b = weight[k], a = scale - b;
        aa += sums.n[k] * a * a;
        ab += sums.n[k] * a * b;
        bb += sums.n[k] * b * b;
        for (int ch = 0; ch < 3; ++ch) {
            ax[ch] += a * sums.s1[ch][k];
            bx[ch] += b * sums.s1[ch][k];
        }
    }
    const int64_t det = aa * bb - ab * ab;
    if (det <= 0) return false;
    const double unit = static_cast<double>(scale) / static_cast<double>(det);
    float e0[3], e1[3];
    for (int ch = 0; ch < 3; ++ch) {
        e0[ch] = static_cast<float>(static_cast<double>(ax[ch] * bb - bx[ch] * ab) * unit);
        e1[ch] = static_cast<float>(static_cast<double>(bx[ch] * aa - ax[ch] * ab) * unit);
    }
    Quantize(e0, e1, codes);
    return true;
}

// The block's mean and principal axis (power iterations on the covariance). False when the
// iterations collapse (no spread), the axis then left as it was.
bool PrincipalAxis(const Texels& t, float mean[3], float axis[3]) {
    mean[0] = mean[1] = mean[2] = 0;
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < 3; ++ch) mean[ch] += static_cast<float>(t.v[i][ch]);
    for (int ch = 0; ch < 3; ++ch) mean[ch] *= 1.0f / 16.0f;
    float cov[6] = {0, 0, 0, 0, 0, 0};  // rr gg bb rg rb gb
    for (int i = 0; i < 16; ++i) {
        const float r = static_cast<float>(t.v[i][0]) - mean[0];
        const float g = static_cast<float>(t.v[i][1]) - mean[1];
        const float b = static_cast<float>(t.v[i][2]) - mean[2];
        cov[0] += r * r;
        cov[1] += g * g;
        cov[2] += b * b;
        cov[3] += r * g;
        cov[4] += r * b;
        cov[5] += g * b;
    }
    axis[0] = cov[0] + cov[3] + cov[4];
    axis[1] = cov[3] + cov[1] + cov[5];
    axis[2] = cov[4] + cov[5] + cov[2];
    for (int it = 0; it < 4; ++it) {
        const float x = cov[0] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
        const float y = cov[3] * axis[0] + cov[1] * axis[1] + cov[5] * axis[2];
        const float z = cov[4] * axis[0] + cov[5] * axis[1] + cov[2] * axis[2];
        const float m = Max(std::fabs(x), Max(std::fabs(y), std::fabs(z)));
        if (m < 1e-12f) return false;
        axis[0] = x / m;
        axis[1] = y / m;
        axis[2] = z / m;
    }
    return true;
}

// The block's mean and principal axis, found once for the endpoint start and the cluster fit.
struct Axis {
    float mean[3], axis[3];
    bool spread;  // PrincipalAxis succeeded
    explicit Axis(const Texels& t) : spread(PrincipalAxis(t, mean, axis)) {}
};

// Endpoints from the block's principal axis: extremes of the projections, pulled in slightly.
void AxisEndpoints(const Texels& t, const Axis& principal, Codes& codes) {
    const float* mean = principal.mean;
    float axis[3] = {principal.axis[0], principal.axis[1], principal.axis[2]};
    const float len2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (len2 < 1e-12f) {
        axis[0] = axis[1] = axis[2] = 1.0f;
    }
    float lo = 1e30f, hi = -1e30f;
    for (int i = 0; i < 16; ++i) {
        float p = 0;
        for (int ch = 0; ch < 3; ++ch) p += (static_cast<float>(t.v[i][ch]) - mean[ch]) * axis[ch];
        lo = Min(lo, p);
        hi = Max(hi, p);
    }
    const float norm = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    const float inset = (hi - lo) / 32.0f;
    lo = (lo + inset) / norm;
    hi = (hi - inset) / norm;
    float e0[3], e1[3];
    for (int ch = 0; ch < 3; ++ch) {
        e0[ch] = mean[ch] + axis[ch] * hi;
        e1[ch] = mean[ch] + axis[ch] * lo;
    }
    Quantize(e0, e1, codes);
}

struct Best {
    Codes codes;
    uint8_t sel[16];
    uint32_t error;
    bool threeColour;
};

void Consider(const Texels& t, const Codes& codes, bool threeColour, Best& best) {
    uint8_t sel[16];
    const uint32_t err = Select(t, codes, threeColour, sel);
    if (err < best.error) {
        best.error = err;
        best.codes = codes;
        best.threeColour = threeColour;
        for (int i = 0; i < 16; ++i) best.sel[i] = sel[i];
    }
}

// Four-colour candidates, judged together: up to 16 endpoint pairs held lane by lane, as the
// vector search reads them.
struct Candidates {
    alignas(32) int32_t code[kColourCandidateGroups][2][3][8];
    int count = 0;

    // Every slot of the first `groups` groups set to one pair, to be changed a channel at a time.
    void Fill(const Codes& codes, int groups) {
        for (int g = 0; g < groups; ++g)
            for (int e = 0; e < 2; ++e)
                for (int ch = 0; ch < 3; ++ch)
                    for (int l = 0; l < 8; ++l) code[g][e][ch][l] = codes.c[e][ch];
    }
    int32_t& At(int i, int e, int ch) { return code[i >> 3][e][ch][i & 7]; }
    Codes Get(int i) const {
        Codes codes;
        for (int e = 0; e < 2; ++e)
            for (int ch = 0; ch < 3; ++ch) codes.c[e][ch] = code[i >> 3][e][ch][i & 7];
        return codes;
    }
};

// Each candidate's summed error, each texel at its nearest entry: the integers Select returns, on
// every path.
void CandidateErrors(const Texels& t, const Candidates& cands, uint32_t* errors) {
#if defined(__SSE2__)
    if (TexcompSimdLevel() >= kTexcompAvx2) {
        ColourCandidateErrorsAvx2(t.rg, t.b0, t.squares[0] + t.squares[1] + t.squares[2], cands.code, cands.count, errors);
        return;
    }
#endif
    uint8_t sel[16];
    for (int i = 0; i < cands.count; ++i) errors[i] = Select(t, cands.Get(i), false, sel);
}

// The first candidate of the least error replaces the best if it beats it.
void ConsiderAll(const Texels& t, const Candidates& cands, Best& best) {
    if (cands.count == 0) return;
    uint32_t errors[8 * kColourCandidateGroups];
    CandidateErrors(t, cands, errors);
    int winner = 0;
    for (int i = 1; i < cands.count; ++i)
        if (errors[i] < errors[winner]) winner = i;
    if (errors[winner] < best.error) Consider(t, cands.Get(winner), false, best);
}

// Rounds of "selectors, then least-squares endpoints", keeping the best.
void Refine(const Texels& t, bool threeColour, int rounds, Best& best) {
    Codes codes = best.codes;
    uint8_t sel[16];
    for (int i = 0; i < 16; ++i) sel[i] = best.sel[i];
    if (best.threeColour != threeColour) Select(t, codes, threeColour, sel);
    for (int r = 0; r < rounds; ++r) {
        if (!FitEndpoints(SelectorSums(t, sel), threeColour, codes)) return;
        const uint32_t before = best.error;
        Consider(t, codes, threeColour, best);
        if (best.error >= before) return;
        for (int i = 0; i < 16; ++i) sel[i] = best.sel[i];
    }
}

// For each channel the best endpoint pair within one step of the current one with the selectors
// held (exact and cheap from the selector sums), then selectors afresh; repeated while it pays.
// Then single steps judged with selectors afresh.
void LocalSearch(const Texels& t, int heldPasses, int fullPasses, Best& best) {
    static const int kMax[3] = {31, 63, 31};
    constexpr int kWindow = 1;
    for (int pass = 0; pass < heldPasses && best.error > 0; ++pass) {
        Codes codes = best.codes;
        bool moved = false;
        const SelectorSums sums(t, best.sel);
        for (int ch = 0; ch < 3; ++ch) {
            const int c0 = codes.c[0][ch], c1 = codes.c[1][ch];
            int widened0[2 * kWindow + 1], widened1[2 * kWindow + 1];
            for (int d = -kWindow; d <= kWindow; ++d) {
                widened0[d + kWindow] = ch == 1 ? Expand6((c0 + d) & 63) : Expand5((c0 + d) & 31);
                widened1[d + kWindow] = ch == 1 ? Expand6((c1 + d) & 63) : Expand5((c1 + d) & 31);
            }
            int base = sums.ChannelError(best.threeColour, ch, widened0[kWindow], widened1[kWindow]);
            int best0 = c0, best1 = c1;
            for (int d0 = -kWindow; d0 <= kWindow && base > 0; ++d0) {
                const int v0 = c0 + d0;
                if (v0 < 0 || v0 > kMax[ch]) continue;
                for (int d1 = -kWindow; d1 <= kWindow; ++d1) {
                    const int v1 = c1 + d1;
                    if (v1 < 0 || v1 > kMax[ch]) continue;
                    const int err = sums.ChannelError(best.threeColour, ch, widened0[d0 + kWindow], widened1[d1 + kWindow]);
                    if (err < base) {
                        base = err;
                        best0 = v0;
                        best1 = v1;
                    }
                }
            }
            if (best0 != c0 || best1 != c1) {
                codes.c[0][ch] = best0;
                codes.c[1][ch] = best1;
                moved = true;
            }
        }
        if (!moved) break;
        const uint32_t before = best.error;
        Consider(t, codes, best.threeColour, best);
        if (best.error >= before) break;
    }
    // Then each single step judged with selectors chosen afresh.
    for (int pass = 0; pass < fullPasses && best.error > 0; ++pass) {
        const uint32_t before = best.error;
        for (int e = 0; e < 2; ++e) {
            for (int ch = 0; ch < 3; ++ch) {
                for (int step = -1; step <= 1; step += 2) {
                    Codes codes = best.codes;
                    const int v = codes.c[e][ch] + step;
                    if (v < 0 || v > kMax[ch]) continue;
                    codes.c[e][ch] = v;
                    Consider(t, codes, best.threeColour, best);
                }
            }
        }
        if (best.error >= before) break;
    }
}

constexpr int kCuts = 969;       // the cuts of 16 texels into four runs
constexpr int kCutSlots = 976;  // padded to whole groups of 8

// Cluster fit: the texels in order along their principal axis, cut into four runs (weights 1,
// 2/3, 1/3 and 0 of endpoint 0) in every way. With the projections centred, a cut's least-squares
// fit along the axis explains (P0 + (P1 + P2))^2 * k of their variance, P the prefix sums of the
// sorted projections at the three cuts and k a constant of the run lengths: every cut is ranked
// in a few operations, and the best few are fitted in full (least squares per channel) and judged
// exactly. Cuts are numbered run end by run end, the third innermost; a cut whose runs cannot
// separate two endpoints has k = 0.
struct Cuts {
    uint8_t end[kCuts][3];  // where runs 0, 1 and 2 end
    alignas(32) float k[kCutSlots];
    Cuts() {
        int c = 0;
        for (int e0 = 0; e0 <= 16; ++e0)
            for (int e1 = e0; e1 <= 16; ++e1)
                for (int e2 = e1; e2 <= 16; ++e2, ++c) {
                    const int c0 = e0, c1 = e1 - e0, c2 = e2 - e1, c3 = 16 - e2;
                    const double aa = c0 + c1 * (4.0 / 9) + c2 * (1.0 / 9), bb = c3 + c2 * (4.0 / 9) + c1 * (1.0 / 9);
                    const double ab = (c1 + c2) * (2.0 / 9), det = aa * bb - ab * ab;
                    end[c][0] = static_cast<uint8_t>(e0);
                    end[c][1] = static_cast<uint8_t>(e1);
                    end[c][2] = static_cast<uint8_t>(e2);
                    k[c] = det < 1e-9 ? 0.0f : static_cast<float>((bb + 2 * ab + aa) / det);
                }
        for (; c < kCutSlots; ++c) k[c] = 0;
    }
};

const Cuts& GetCuts() {
    static const Cuts cuts;
    return cuts;
}

constexpr int kClusterCandidates = 8;

// The texels' order by projection, stable: each texel's place is counted rather than found by
// exchanges, so no branch depends on the data.
void SortedOrder(const float proj[16], int order[16]) {
#if defined(__SSE2__)
    const int level = TexcompSimdLevel();
    if (level >= kTexcompAvx2) {
        SortedOrderAvx2(proj, order);
        return;
    }
    if (level >= kTexcompSse2) {
        // Lane by lane: how many texels go before texel i, one texel j at a time.
        __m128 p[4];
        __m128i place[4];
        for (int q = 0; q < 4; ++q) {
            p[q] = _mm_loadu_ps(proj + 4 * q);
            place[q] = _mm_setzero_si128();
        }
        const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        for (int j = 0; j < 16; ++j) {
            const __m128 pj = _mm_set1_ps(proj[j]);
            for (int q = 0; q < 4; ++q) {
                // j goes before i if lower, or equal and earlier.
                const __m128i later = _mm_cmpgt_epi32(_mm_add_epi32(lane, _mm_set1_epi32(4 * q)), _mm_set1_epi32(j));
                const __m128 before = _mm_or_ps(_mm_cmplt_ps(pj, p[q]), _mm_and_ps(_mm_cmpeq_ps(pj, p[q]), _mm_castsi128_ps(later)));
                place[q] = _mm_sub_epi32(place[q], _mm_castps_si128(before));
            }
        }
        alignas(16) int32_t places[16];
        for (int q = 0; q < 4; ++q) _mm_store_si128(reinterpret_cast<__m128i*>(places + 4 * q), place[q]);
        for (int i = 0; i < 16; ++i) order[places[i]] = i;
        return;
    }
#endif
    for (int i = 0; i < 16; ++i) {
        int place = 0;
        for (int j = 0; j < 16; ++j) place += j < i ? proj[j] <= proj[i] : proj[j] < proj[i];
        order[place] = i;
    }
}

void ClusterFit(const Texels& t, const Axis& principal, Best& best) {
    if (!principal.spread) return;
    const float* mean = principal.mean;
    const float* axis = principal.axis;
    // Texels sorted by projection (stable), with prefix sums. Each texel's place is counted
    // rather than found by exchanges: no branch depends on the data.
    float proj[16];
    for (int i = 0; i < 16; ++i) {
        proj[i] = 0;
        for (int ch = 0; ch < 3; ++ch) proj[i] += (static_cast<float>(t.v[i][ch]) - mean[ch]) * axis[ch];
    }
    int order[16];
    SortedOrder(proj, order);
    float prefix[24];  // read up to 7 past the end by the vector scan
    int sums[17][3];
    prefix[0] = 0;
    sums[0][0] = sums[0][1] = sums[0][2] = 0;
    for (int i = 0; i < 16; ++i) {
        prefix[i + 1] = prefix[i] + proj[order[i]];
        for (int ch = 0; ch < 3; ++ch) sums[i + 1][ch] = sums[i][ch] + t.v[order[i]][ch];
    }
    for (int i = 17; i < 24; ++i) prefix[i] = 0;
    // The best few cuts by explained variance (first found among equals).
    const Cuts& cuts = GetCuts();
    int top[kClusterCandidates];
    const int level = TexcompSimdLevel();
    int found = level >= kTexcompAvx2   ? BestCutsAvx2(prefix, cuts.k, kClusterCandidates, top)
                : level >= kTexcompSse2 ? BestCutsSse2(prefix, cuts.k, kClusterCandidates, top)
                                        : -1;
    if (found < 0) found = BestCuts(prefix, cuts.k, kClusterCandidates, top);
    // Each cut's least-squares endpoints: integers over the determinant, each below 2^24 and so
    // exact in float, scaled in one rounding each.
    float scaled[2][3][kClusterCandidates] = {};
    int fitted = 0;
    for (int k = 0; k < found; ++k) {
        const uint8_t* end = cuts.end[top[k]];
        const int c0 = end[0], c1 = end[1] - end[0], c2 = end[2] - end[1], c3 = 16 - end[2];
        // In ninths: weights of endpoint 0 are 3, 2, 1, 0 thirds per run.
        const int aa = 9 * c0 + 4 * c1 + c2, bb = 9 * c3 + 4 * c2 + c1, ab = 2 * (c1 + c2);
        const int det = aa * bb - ab * ab;
        if (det <= 0) continue;
        const float unit = 3.0f / static_cast<float>(det);
        for (int ch = 0; ch < 3; ++ch) {
            // 3 * (sum of endpoint 0's weights times x) and 3 * (sum of endpoint 1's).
            const int ax = sums[end[0]][ch] + sums[end[1]][ch] + sums[end[2]][ch];
            const int bx = 3 * sums[16][ch] - ax;
            scaled[0][ch][fitted] = static_cast<float>(ax * bb - bx * ab) * unit;
            scaled[1][ch][fitted] = static_cast<float>(bx * aa - ax * ab) * unit;
        }
        ++fitted;
    }
    const Tables& tab = GetTables();
    Candidates fits;
    fits.Fill(Codes{}, 1);  // lanes past the fits are searched too, and ignored
    fits.count = fitted;
    for (int e = 0; e < 2; ++e)
        for (int ch = 0; ch < 3; ++ch) {
            const uint8_t* nearest = ch == 1 ? tab.fine6 : tab.fine5;
            int half[kClusterCandidates];
            for (int k = 0; k < kClusterCandidates; ++k) half[k] = HalfUnits(scaled[e][ch][k]);
            for (int k = 0; k < fitted; ++k) fits.At(k, e, ch) = nearest[half[k]];
        }
    ConsiderAll(t, fits, best);
}

// BC3: sixteen steps around the best, judged together with selectors afresh, the best of them
// taken while it improves: each endpoint channel a step either way, and the endpoints of green
// and of red stepped apart and together (steps that shift both one way rarely win). Steps past a
// code's range stay at its end (a repeat never beats the best).
void NeighbourSearch(const Texels& t, int passes, Best& best) {
    static const int kMax[3] = {31, 63, 31};
    for (int pass = 0; pass < passes && best.error > 0; ++pass) {
        Candidates cands;
        cands.Fill(best.codes, 2);
        int n = 0;
        auto step = [&](int e, int ch, int by) {
            const int v = best.codes.c[e][ch] + by;
            cands.At(n, e, ch) = v < 0 ? 0 : (v > kMax[ch] ? kMax[ch] : v);
        };
        for (int e = 0; e < 2; ++e)
            for (int ch = 0; ch < 3; ++ch)
                for (int by = -1; by <= 1; by += 2, ++n) step(e, ch, by);
        for (int ch : {1, 0}) {
            step(0, ch, -1);
            step(1, ch, 1);
            ++n;
            step(0, ch, 1);
            step(1, ch, -1);
            ++n;
        }
        cands.count = n;
        const uint32_t before = best.error;
        ConsiderAll(t, cands, best);
        if (best.error >= before) break;
    }
}

int Pack565(const int c[3]) { return (c[0] << 11) | (c[1] << 5) | c[2]; }

void Emit(const Best& best, uint8_t* out) {
    int c0 = Pack565(best.codes.c[0]);
    int c1 = Pack565(best.codes.c[1]);
    uint8_t sel[16];
    for (int i = 0; i < 16; ++i) sel[i] = best.sel[i];
    if (best.threeColour) {
        if (c0 > c1) {  // the three-colour form needs c0 <= c1
            const int t = c0;
            c0 = c1;
            c1 = t;
            for (int i = 0; i < 16; ++i) sel[i] = sel[i] == 2 ? 2 : static_cast<uint8_t>(sel[i] ^ 1);
        }
    } else if (c0 < c1) {  // the four-colour form needs c0 > c1
        const int t = c0;
        c0 = c1;
        c1 = t;
        for (int i = 0; i < 16; ++i) sel[i] = static_cast<uint8_t>(sel[i] ^ 1);
    } else if (c0 == c1) {  // one colour: decodes as three colours, entry 0 is exact
        for (int i = 0; i < 16; ++i) sel[i] = 0;
    }
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(sel[i]) << (2 * i);
    out[0] = static_cast<uint8_t>(c0);
    out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1);
    out[3] = static_cast<uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Summed squared error (16 texels, three channels) below which a BC1 block skips the costlier
// searches; measured on the corpus, they gain next to nothing under these figures.
constexpr uint32_t kStepSearchMinError = 80;
constexpr uint32_t kThreeColourMinError = 600;

}  // namespace

void EncodeColourBlock(const uint8_t* rgba, bool allowThreeColour, uint8_t* out) {
    Texels t;
    int differ = 0;
    for (int ch = 0; ch < 3; ++ch) t.squares[ch] = 0;
    for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            const int v = rgba[4 * i + ch];
            t.v[i][ch] = v;
            t.squares[ch] += v * v;
            differ |= v ^ rgba[ch];
        }
        t.rg[i][0] = static_cast<int16_t>(rgba[4 * i]);
        t.rg[i][1] = static_cast<int16_t>(rgba[4 * i + 1]);
        t.b0[i][0] = static_cast<int16_t>(rgba[4 * i + 2]);
        t.b0[i][1] = 0;
    }
    const bool solid = differ == 0;
    Best best;
    best.error = UINT32_MAX;
    best.threeColour = false;
    if (solid) {
        const Tables& tab = GetTables();
        const SolidEntry r = tab.solid5[t.v[0][0]], g = tab.solid6[t.v[0][1]], b = tab.solid5[t.v[0][2]];
        Codes codes = {{{r.major, g.major, b.major}, {r.minor, g.minor, b.minor}}};
        Consider(t, codes, false, best);
        // Exactly representable colours need no blend at all.
        Codes exact = {{{tab.nearest5[t.v[0][0]], tab.nearest6[t.v[0][1]], tab.nearest5[t.v[0][2]]}}};
        exact.c[1][0] = exact.c[0][0];
        exact.c[1][1] = exact.c[0][1];
        exact.c[1][2] = exact.c[0][2];
        Consider(t, exact, false, best);
        Emit(best, out);
        return;
    }
    const Axis principal(t);
    AxisEndpoints(t, principal, best.codes);
    best.error = Select(t, best.codes, false, best.sel);
    if (allowThreeColour) {
        // BC1 trades a little of the search for speed: single steps with fresh selectors only
        // where the error left is worth it, and the three-colour trial only on blocks that
        // fit four colours poorly (elsewhere it almost never wins).
        Refine(t, false, 2, best);
        LocalSearch(t, 2, best.error < kStepSearchMinError ? 0 : 1, best);
    } else if (best.error > 0) {
        // BC3 spends more: the cluster fit on every block the axis leaves short of exact (it
        // gains on blocks of every error, and judging its fits together costs little), then
        // steps around the best.
        ClusterFit(t, principal, best);
        NeighbourSearch(t, 4, best);
    }
    if (allowThreeColour && best.error >= kThreeColourMinError) {
        Best three = best;
        three.error = UINT32_MAX;
        Consider(t, best.codes, true, three);
        Refine(t, true, 1, three);
        if (three.error < best.error) {
            Refine(t, true, 2, three);
            LocalSearch(t, 2, 0, three);
            best = three;
        }
    }
    Emit(best, out);
}

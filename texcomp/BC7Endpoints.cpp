#include "texcomp/BC7Endpoints.h"

#include "texcomp/BC7Tables.h"
#include "texcomp/NearestAvx2.h"
#include "texcomp/SimdSwitch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace {

// Plain comparisons: the values are never NaN, and these stay inline.
inline float Min(float a, float b) { return b < a ? b : a; }
inline float Max(float a, float b) { return b > a ? b : a; }

// How a field value widens to 8 bits: (v << (8 - n)) | (v >> (2n - 8)).
constexpr int Expand(int v, int bits) {
    const int x = (v << (8 - bits)) & 0xFF;
    return x | (x >> bits);
}

// pmode 0: no p-bit; 1: p-bit 0; 2: p-bit 1.
constexpr int DecodeSlow(int code, int bits, int pmode) {
    return pmode == 0 ? Expand(code, bits) : Expand((code << 1) | (pmode - 1), bits + 1);
}

struct DecodeTables {
    uint8_t value[9][3][256];
};

constexpr DecodeTables MakeDecodeTables() {
    DecodeTables t{};
    for (int bits = 1; bits <= 8; ++bits)
        for (int pmode = 0; pmode < 3; ++pmode)
            for (int c = 0; c < 256; ++c)
                t.value[bits][pmode][c] =
                    static_cast<uint8_t>(c < (1 << bits) && (pmode == 0 || bits < 8) ? DecodeSlow(c, bits, pmode) : 0);
    return t;
}

constexpr DecodeTables kDecoded = MakeDecodeTables();

int Decode(int code, int bits, int pmode) { return kDecoded.value[bits][pmode][code]; }

// The field value whose widened value is nearest each target, per width and p-bit, at half-unit
// steps: entry j serves targets in [j / 2, (j + 1) / 2), judged at the middle of that span, so a
// target between two widened values rounds the way it leans (rounding it to a whole number first
// would send every target near an odd value's midpoint down).
struct QuantTables {
    uint8_t code[9][3][512];
    QuantTables() {
        for (int bits = 1; bits <= 8; ++bits) {
            for (int pmode = 0; pmode < 3; ++pmode) {
                if (pmode && bits == 8) continue;
                for (int j = 0; j < 512; ++j) {
                    const int target4 = 2 * j + 1;  // the span's middle, in quarters
                    int best = 0, bestErr = 1 << 30;
                    for (int c = 0; c < (1 << bits); ++c) {
                        const int d = 4 * DecodeSlow(c, bits, pmode) - target4;
                        if (d * d < bestErr) {
                            bestErr = d * d;
                            best = c;
                        }
                    }
                    code[bits][pmode][j] = static_cast<uint8_t>(best);
                }
            }
        }
    }
    int Nearest(int bits, int pmode, float x) const {
        const int j = !(x > 0.0f) ? 0 : (x >= 255.0f ? 510 : static_cast<int>(x * 2.0f));
        return code[bits][pmode][j];
    }
};

const QuantTables& Quant() {
    static const QuantTables tables;
    return tables;
}

struct Quantized {
    uint8_t code[2][4];
    uint8_t pbit[2];
    int dec[2][4];
};

int BitsOf(const BC7EndpointFormat& f, int ch) { return ch < 3 ? f.colourBits : f.alphaBits; }

// Alpha's exact values: where a subset holds texels of alpha 0, an endpoint decodes to exactly 0
// and those texels take only entries of alpha 0, so clear texels stay clear; where every texel is
// 0 (or 255, when held), both endpoints decode to it, so an opaque block decodes as opaque (mode 6
// and 7 endpoints otherwise often round 255 to 254 through a p-bit of 0). Texels of 255 beside
// lower alpha are left to the fit: holding them too would fix both of mode 7's p-bits and cost
// the colours a bit of precision.
struct AlphaExtremes {
    int channel = -1;  // the channel that carries alpha, or -1
    bool low = false;  // some texel is 0
    bool uniform = false;  // every texel is 0, or every one 255 and held so
    int value = 0;  // that value, when uniform
    uint16_t zeroTexels = 0;  // which texels are 0

    AlphaExtremes(const int (*t)[4], int count, int ch, bool holdOpaque) : channel(ch) {
        if (ch < 0) return;
        int lo = 255, hi = 0;
        for (int i = 0; i < count; ++i) {
            lo = t[i][ch] < lo ? t[i][ch] : lo;
            hi = t[i][ch] > hi ? t[i][ch] : hi;
            zeroTexels = static_cast<uint16_t>(zeroTexels | (t[i][ch] == 0 ? 1u << i : 0u));
        }
        low = lo == 0;
        uniform = lo == hi && (lo == 0 || (lo == 255 && holdOpaque));
        value = lo;
    }

    // The value each endpoint's alpha must decode to (-1: free), for alpha targets a0 and a1.
    void Pins(float a0, float a1, int pin[2]) const {
        pin[0] = pin[1] = -1;
        if (uniform) pin[0] = pin[1] = value;
        else if (low) pin[a1 >= a0 ? 0 : 1] = 0;
    }

    // Whether decoded alpha endpoints d0, d1 keep the values they must.
    bool Kept(int d0, int d1) const {
        if (uniform) return d0 == value && d1 == value;
        return !low || d0 == 0 || d1 == 0;
    }
};

// Texels whose alpha must come out exact (0): each may take only the palette entries whose alpha
// is 0 (the endpoint held at 0 is one). channel -1: no such texels.
struct ExactTexels {
    int channel = -1;
    uint16_t zero = 0;
};

// Where alpha is measured and the subset mixes 0 with other values, the indices the colours
// would prefer can leave those texels a step off; they are held to exact entries.
ExactTexels ExactOf(const AlphaExtremes& ax, int channels) {
    ExactTexels x;
    if (ax.channel < 0 || ax.channel >= channels || ax.uniform || !ax.low) return x;
    x.channel = ax.channel;
    x.zero = ax.zeroTexels;
    return x;
}

// A format whose endpoints share one p-bit carries no alpha, so its extremes are not kept.
AlphaExtremes ExtremesOf(const int (*t)[4], int count, const BC7EndpointFormat& f) {
    return AlphaExtremes(t, count, f.pbits == 2 ? -1 : f.alphaChannel, f.holdOpaque);
}

// Endpoints to field values; with p-bits, the choice that widens closest to the targets.
// pbitChoice: -1 picks the p-bits that widen closest; 0..3 imposes p0 = bit 0, p1 = bit 1.
// False when the imposed p-bits cannot keep alpha's extremes (a pinned endpoint needs p = 1 for
// 255, p = 0 for 0).
bool QuantizePair(const QuantTables& tab, const float e[2][4], const BC7EndpointFormat& f, const AlphaExtremes& ax,
                  int pbitChoice, Quantized& q) {
    const int stored = f.alphaBits ? 4 : 3;
    const int ac = ax.channel >= 0 && ax.channel < stored ? ax.channel : -1;
    int pin[2] = {-1, -1};
    if (ac >= 0) ax.Pins(e[0][ac], e[1][ac], pin);
    if (f.pbits == 0) {
        for (int k = 0; k < 2; ++k) {
            q.pbit[k] = 0;
            for (int ch = 0; ch < 4; ++ch) {
                if (ch >= stored) {
                    q.code[k][ch] = 0;
                    q.dec[k][ch] = 255;
                    continue;
                }
                const int bits = BitsOf(f, ch);
                const int code = ch == ac && pin[k] >= 0 ? (pin[k] ? (1 << bits) - 1 : 0) : tab.Nearest(bits, 0, e[k][ch]);
                q.code[k][ch] = static_cast<uint8_t>(code);
                q.dec[k][ch] = Decode(code, bits, 0);
            }
        }
        return true;
    }
    // allowed[k]: bit p set when endpoint k may take p-bit p.
    int allowed[2];
    for (int k = 0; k < 2; ++k) {
        allowed[k] = 3;
        if (pbitChoice >= 0) allowed[k] &= 1 << ((pbitChoice >> k) & 1);
        if (pin[k] >= 0) allowed[k] &= pin[k] ? 2 : 1;
    }
    if (f.pbits == 2) allowed[0] = allowed[1] = allowed[0] & allowed[1];
    if (!allowed[0] || !allowed[1]) return false;
    uint8_t code[2][2][4];  // [endpoint][p][channel]
    float err[2][2] = {{0, 0}, {0, 0}};
    for (int k = 0; k < 2; ++k) {
        for (int p = 0; p < 2; ++p) {
            if (!(allowed[k] & (1 << p))) continue;
            for (int ch = 0; ch < stored; ++ch) {
                const int bits = BitsOf(f, ch);
                if (ch == ac && pin[k] >= 0) {
                    code[k][p][ch] = static_cast<uint8_t>(pin[k] ? (1 << bits) - 1 : 0);
                    continue;
                }
                const int c = tab.Nearest(bits, p + 1, e[k][ch]);
                code[k][p][ch] = static_cast<uint8_t>(c);
                const float d = static_cast<float>(Decode(c, bits, p + 1)) - e[k][ch];
                if (ch < f.channels) err[k][p] += d * d;
            }
        }
    }
    int p0, p1;
    if (f.pbits == 2) {
        p0 = p1 = allowed[0] != 3 ? allowed[0] >> 1 : ((err[0][1] + err[1][1] < err[0][0] + err[1][0]) ? 1 : 0);
    } else {
        p0 = allowed[0] != 3 ? allowed[0] >> 1 : (err[0][1] < err[0][0] ? 1 : 0);
        p1 = allowed[1] != 3 ? allowed[1] >> 1 : (err[1][1] < err[1][0] ? 1 : 0);
    }
    const int pb[2] = {p0, p1};
    for (int k = 0; k < 2; ++k) {
        q.pbit[k] = static_cast<uint8_t>(pb[k]);
        for (int ch = 0; ch < 4; ++ch) {
            if (ch >= stored) {
                q.code[k][ch] = 0;
                q.dec[k][ch] = 255;
            } else {
                q.code[k][ch] = code[k][pb[k]][ch];
                q.dec[k][ch] = Decode(q.code[k][ch], BitsOf(f, ch), pb[k] + 1);
            }
        }
    }
    return true;
}

// The subset's texels channel by channel and interleaved, padded to 16 with zeros, so the loops
// over texels have a fixed length the compiler can keep in vector registers.
struct Planes {
    alignas(16) int32_t v[4][16];
    alignas(16) int16_t c16[4][16];  // the same as int16
    alignas(16) int16_t rgba[16][4];  // interleaved; channels not measured are 0
    int count;
};

void ToPlanes(const int (*t)[4], int count, int channels, Planes& p) {
    p.count = count;
    const int16_t alphaMask = channels == 4 ? -1 : 0;
#if defined(__SSE2__)
    if (TexcompVectorPaths()) {
        const __m128i mask = _mm_set_epi16(alphaMask, -1, -1, -1, alphaMask, -1, -1, -1);
        for (int q = 0; q < 4; ++q) {
            __m128i row[4];
            for (int k = 0; k < 4; ++k) {
                const int i = 4 * q + k;
                row[k] = i < count ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(t[i])) : _mm_setzero_si128();
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(p.rgba[4 * q]), _mm_and_si128(_mm_packs_epi32(row[0], row[1]), mask));
            _mm_store_si128(reinterpret_cast<__m128i*>(p.rgba[4 * q + 2]), _mm_and_si128(_mm_packs_epi32(row[2], row[3]), mask));
            __m128 r0 = _mm_castsi128_ps(row[0]), r1 = _mm_castsi128_ps(row[1]), r2 = _mm_castsi128_ps(row[2]),
                   r3 = _mm_castsi128_ps(row[3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_si128(reinterpret_cast<__m128i*>(&p.v[0][4 * q]), _mm_castps_si128(r0));
            _mm_store_si128(reinterpret_cast<__m128i*>(&p.v[1][4 * q]), _mm_castps_si128(r1));
            _mm_store_si128(reinterpret_cast<__m128i*>(&p.v[2][4 * q]), _mm_castps_si128(r2));
            _mm_store_si128(reinterpret_cast<__m128i*>(&p.v[3][4 * q]), _mm_castps_si128(r3));
        }
        for (int ch = 0; ch < 4; ++ch)
            for (int h = 0; h < 2; ++h)
                _mm_store_si128(reinterpret_cast<__m128i*>(&p.c16[ch][8 * h]),
                                _mm_packs_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(&p.v[ch][8 * h])),
                                                _mm_load_si128(reinterpret_cast<const __m128i*>(&p.v[ch][8 * h + 4]))));
        return;
    }
#endif
    for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            const int x = i < count ? t[i][ch] : 0;
            p.v[ch][i] = x;
            p.c16[ch][i] = static_cast<int16_t>(x);
            p.rgba[i][ch] = static_cast<int16_t>(ch == 3 ? x & alphaMask : x);
        }
    }
}

// Each texel's nearest palette entry (first of equals), by trying every entry.
template <int Channels>
uint32_t AssignIndicesN(const Planes& t, const int dec[2][4], int indexBits, const ExactTexels& x, uint8_t* index) {
    const int n = 1 << indexBits;
    const uint8_t* w = BC7Weights(indexBits);
    int32_t best[16], which[16];
    for (int i = 0; i < 16; ++i) {
        best[i] = INT32_MAX;
        which[i] = 0;
    }
    for (int k = 0; k < n; ++k) {
        int32_t pal[4];
        for (int ch = 0; ch < Channels; ++ch) pal[ch] = (w[k] * dec[1][ch] + (64 - w[k]) * dec[0][ch] + 32) >> 6;
        const uint32_t barred = x.channel >= 0 && pal[x.channel] != 0 ? x.zero : 0u;
        for (int i = 0; i < t.count; ++i) {
            if ((barred >> i) & 1) continue;
            int32_t err = 0;
            for (int ch = 0; ch < Channels; ++ch) {
                const int32_t d = t.v[ch][i] - pal[ch];
                err += d * d;
            }
            const bool better = err < best[i];
            best[i] = better ? err : best[i];
            which[i] = better ? k : which[i];
        }
    }
    uint32_t total = 0;
    for (int i = 0; i < t.count; ++i) {
        total += static_cast<uint32_t>(best[i]);
        index[i] = static_cast<uint8_t>(which[i]);
    }
    return total;
}

#if defined(__SSE2__)
// The palette scaled by 4 (see below), n entries of R, G, B, A, two entries at a time:
// (w * e1 + (64 - w) * e0 + 32) >> 6 stays within 16 bits.
void ScaledPaletteSse2(const int dec[2][4], int channels, int indexBits, int16_t (*palette)[4]) {
    const int n = 1 << indexBits;
    const uint8_t* w = BC7Weights(indexBits);
    const __m128i e0 = _mm_set_epi16(0, 0, 0, 0, static_cast<int16_t>(channels == 4 ? dec[0][3] : 0),
                                     static_cast<int16_t>(dec[0][2]), static_cast<int16_t>(dec[0][1]),
                                     static_cast<int16_t>(dec[0][0]));
    const __m128i e1 = _mm_set_epi16(0, 0, 0, 0, static_cast<int16_t>(channels == 4 ? dec[1][3] : 0),
                                     static_cast<int16_t>(dec[1][2]), static_cast<int16_t>(dec[1][1]),
                                     static_cast<int16_t>(dec[1][0]));
    const __m128i e0x2 = _mm_unpacklo_epi64(e0, e0), e1x2 = _mm_unpacklo_epi64(e1, e1);
    for (int k = 0; k < n; k += 2) {
        const int16_t wa = w[k], wb = w[k + 1];
        const __m128i wk = _mm_set_epi16(wb, wb, wb, wb, wa, wa, wa, wa);
        const __m128i iwk = _mm_sub_epi16(_mm_set1_epi16(64), wk);
        const __m128i v = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(wk, e1x2), _mm_mullo_epi16(iwk, e0x2)), _mm_set1_epi16(32)), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(palette[k]), _mm_slli_epi16(v, 2));
    }
}

// The same search four texels at a time. The channels are regrouped as (R, G) and (B, A) pairs per
// texel so that pmaddwd leaves each texel's sum of squares whole in its own lane. Differences are
// scaled by 4, which makes every error a multiple of 16 with the entry's number in the low bits:
// one minimum over those keys is the nearest entry, the first of equals.
// Exact texels: an entry whose alpha is not 0 gets the key INT32_MAX, never below the best.
uint32_t AssignIndicesSse2(const Planes& t, const int16_t (*palette)[4], int n, const ExactTexels& x, uint8_t* index) {
    // Only the quads that hold texels of the subset: a partition's subsets are mostly small.
    const int quads = (t.count + 3) >> 2;
    __m128i rg[4], ba[4], key[4], zeroLanes[4];
    const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
    for (int q = 0; q < quads; ++q) {
        const __m128i z = _mm_and_si128(_mm_set1_epi32(x.zero >> (4 * q)), laneBits);
        zeroLanes[q] = _mm_and_si128(_mm_cmpeq_epi32(z, laneBits), _mm_set1_epi32(INT32_MAX));
        const __m128 lo = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.rgba[4 * q])));
        const __m128 hi = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.rgba[4 * q + 2])));
        rg[q] = _mm_slli_epi16(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))), 2);
        ba[q] = _mm_slli_epi16(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))), 2);
        key[q] = _mm_set1_epi32(INT32_MAX);
    }
    for (int k = 0; k < n; ++k) {
        const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(palette[k]));
        const __m128i prg = _mm_shuffle_epi32(one, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128i pba = _mm_shuffle_epi32(one, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128i kv = _mm_set1_epi32(k);
        const int alpha = x.channel < 0 ? 0 : palette[k][x.channel];
        const __m128i barZero = _mm_set1_epi32(x.channel >= 0 && alpha != 0 ? -1 : 0);
        for (int q = 0; q < quads; ++q) {
            const __m128i d0 = _mm_sub_epi16(rg[q], prg);
            const __m128i d1 = _mm_sub_epi16(ba[q], pba);
            const __m128i barred = _mm_and_si128(zeroLanes[q], barZero);
            const __m128i k16 =
                _mm_or_si128(_mm_or_si128(_mm_add_epi32(_mm_madd_epi16(d0, d0), _mm_madd_epi16(d1, d1)), kv), barred);
            const __m128i better = _mm_cmplt_epi32(k16, key[q]);
            key[q] = _mm_or_si128(_mm_and_si128(better, k16), _mm_andnot_si128(better, key[q]));
        }
    }
    alignas(16) int32_t keyOut[16];
    for (int q = 0; q < quads; ++q) _mm_store_si128(reinterpret_cast<__m128i*>(keyOut + 4 * q), key[q]);
    uint32_t total = 0;
    for (int i = 0; i < t.count; ++i) {
        total += static_cast<uint32_t>(keyOut[i]) >> 4;
        index[i] = static_cast<uint8_t>(keyOut[i] & 15);
    }
    return total;
}
#endif

uint32_t AssignIndices(const Planes& t, const int dec[2][4], int channels, int indexBits, const ExactTexels& x,
                       uint8_t* index) {
#if defined(__SSE2__)
    const int level = TexcompSimdLevel();
    if (level >= kTexcompAvx2) return NearestBC7Avx2(t.rgba, t.count, dec, channels, indexBits, x.channel, x.zero, index);
    if (level >= kTexcompSse2) {
        alignas(16) int16_t palette[16][4];
        ScaledPaletteSse2(dec, channels, indexBits, palette);
        return AssignIndicesSse2(t, palette, 1 << indexBits, x, index);
    }
#endif
    return channels == 4 ? AssignIndicesN<4>(t, dec, indexBits, x, index) : AssignIndicesN<3>(t, dec, indexBits, x, index);
}

// The error AssignIndices would report, without the indices.
uint32_t AssignedError(const Planes& t, const int dec[2][4], int channels, int indexBits, const ExactTexels& x) {
#if defined(__SSE2__)
    if (TexcompSimdLevel() >= kTexcompAvx2 && x.channel < 0) return NearestErrorBC7Avx2(t.rgba, t.count, dec, channels, indexBits);
#endif
    uint8_t index[16];
    return AssignIndices(t, dec, channels, indexBits, x, index);
}

// Least-squares endpoints for fixed indices; false when the indices do not separate them. With
// the weights in 64ths, every sum is an exact integer: only the last division rounds.
bool LeastSquares(const Planes& t, const uint8_t* index, int indexBits, int channels, float e[2][4]) {
    const uint8_t* w = BC7Weights(indexBits);
    int32_t sw = 0, sww = 0, swx[4] = {0, 0, 0, 0}, sx[4] = {0, 0, 0, 0};
    for (int i = 0; i < t.count; ++i) {
        const int32_t b = w[index[i]];
        sw += b;
        sww += b * b;
        for (int ch = 0; ch < 4; ++ch) {
            swx[ch] += b * t.v[ch][i];
            sx[ch] += t.v[ch][i];
        }
    }
    // a = 64 - w, b = w: sums of a * a, a * b, b * b.
    const int64_t aa = 4096 * static_cast<int64_t>(t.count) - 128 * static_cast<int64_t>(sw) + sww;
    const int64_t ab = 64 * static_cast<int64_t>(sw) - sww;
    const int64_t bb = sww;
    const int64_t det = aa * bb - ab * ab;
    if (det <= 0) return false;
    const double scale = 64.0 / static_cast<double>(det);
    for (int ch = 0; ch < channels; ++ch) {
        const int64_t bx = swx[ch], ax = 64 * static_cast<int64_t>(sx[ch]) - bx;
        e[0][ch] = static_cast<float>(static_cast<double>(ax * bb - bx * ab) * scale);
        e[1][ch] = static_cast<float>(static_cast<double>(bx * aa - ax * ab) * scale);
    }
    return true;
}

// Channel sums and sums of channel products (a <= b) over the texels, exact integers.
template <int C>
void Moments(const Planes& t, int32_t sum[C], int32_t prod[C][C]) {
#if defined(__SSE2__)
    if (TexcompVectorPaths()) {
        __m128i x[C][2];
        for (int a = 0; a < C; ++a)
            for (int h = 0; h < 2; ++h) x[a][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(&t.c16[a][8 * h]));
        const __m128i ones = _mm_set1_epi16(1);
        alignas(16) int32_t lanes[4];
        auto total = [&lanes](__m128i v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
            return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        };
        for (int a = 0; a < C; ++a) {
            sum[a] = total(_mm_add_epi32(_mm_madd_epi16(x[a][0], ones), _mm_madd_epi16(x[a][1], ones)));
            for (int b = a; b < C; ++b)
                prod[a][b] = total(_mm_add_epi32(_mm_madd_epi16(x[a][0], x[b][0]), _mm_madd_epi16(x[a][1], x[b][1])));
        }
        return;
    }
#endif
    for (int a = 0; a < C; ++a) {
        sum[a] = 0;
        for (int b = a; b < C; ++b) prod[a][b] = 0;
    }
    for (int i = 0; i < t.count; ++i)
        for (int a = 0; a < C; ++a) {
            sum[a] += t.v[a][i];
            for (int b = a; b < C; ++b) prod[a][b] += t.v[a][i] * t.v[b][i];
        }
}

// The extremes of the texels' projections (x - mean) . axis, summed channel by channel from 0.
template <int C>
void ProjectionRange(const Planes& t, const float mean[C], const float axis[C], float& lo, float& hi) {
    lo = 1e30f;
    hi = -1e30f;
#if defined(__SSE2__)
    if (TexcompVectorPaths()) {
        __m128 vlo = _mm_set1_ps(1e30f), vhi = _mm_set1_ps(-1e30f);
        for (int q = 0; 4 * q < t.count; ++q) {
            __m128 p = _mm_setzero_ps();
            for (int a = 0; a < C; ++a) {
                const __m128 x = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(&t.v[a][4 * q])));
                p = _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(x, _mm_set1_ps(mean[a])), _mm_set1_ps(axis[a])));
            }
            // Lanes past the count keep the extremes as they were.
            const __m128 valid = _mm_castsi128_ps(
                _mm_cmpgt_epi32(_mm_set1_epi32(t.count - 4 * q), _mm_setr_epi32(0, 1, 2, 3)));
            vlo = _mm_min_ps(_mm_or_ps(_mm_and_ps(valid, p), _mm_andnot_ps(valid, vlo)), vlo);
            vhi = _mm_max_ps(_mm_or_ps(_mm_and_ps(valid, p), _mm_andnot_ps(valid, vhi)), vhi);
        }
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, vlo);
        _mm_store_ps(h, vhi);
        for (int k = 0; k < 4; ++k) {
            lo = Min(lo, l[k]);
            hi = Max(hi, h[k]);
        }
        return;
    }
#endif
    for (int i = 0; i < t.count; ++i) {
        float p = 0;
        for (int a = 0; a < C; ++a) p += (static_cast<float>(t.v[a][i]) - mean[a]) * axis[a];
        lo = Min(lo, p);
        hi = Max(hi, p);
    }
}

// Endpoints at the extremes of the texels' projections on their principal axis (power
// iterations on the covariance, from the widest channel's row). Sums are exact integers.
template <int C>
void AxisEndpointsN(const Planes& t, float e[2][4]) {
    int32_t sum[C], prod[C][C];
    Moments<C>(t, sum, prod);
    const float inv = 1.0f / static_cast<float>(t.count);
    float mean[C], cov[C][C];
    for (int a = 0; a < C; ++a) mean[a] = static_cast<float>(sum[a]) * inv;
    for (int a = 0; a < C; ++a)
        for (int b = a; b < C; ++b)
            cov[a][b] = cov[b][a] = static_cast<float>(prod[a][b]) - static_cast<float>(sum[a]) * mean[b];
    int widest = 0;
    for (int a = 1; a < C; ++a)
        if (cov[a][a] > cov[widest][widest]) widest = a;
    float axis[C];
    for (int a = 0; a < C; ++a) axis[a] = cov[widest][a];
    for (int it = 0; it < 3; ++it) {
        float next[C], m = 0;
        for (int a = 0; a < C; ++a) {
            next[a] = 0;
            for (int b = 0; b < C; ++b) next[a] += cov[a][b] * axis[b];
            m = Max(m, std::fabs(next[a]));
        }
        if (m < 1e-9f) break;
        const float scale = 1.0f / m;
        for (int a = 0; a < C; ++a) axis[a] = next[a] * scale;
    }
    float norm = 0;
    for (int a = 0; a < C; ++a) norm += axis[a] * axis[a];
    float lo = 0, hi = 0;
    if (norm > 1e-12f) {
        ProjectionRange<C>(t, mean, axis, lo, hi);
        lo /= norm;
        hi /= norm;
    }
    for (int a = 0; a < C; ++a) {
        e[0][a] = mean[a] + axis[a] * lo;
        e[1][a] = mean[a] + axis[a] * hi;
    }
}

void AxisEndpoints(const Planes& t, int channels, float e[2][4]) {
    if (channels == 4) AxisEndpointsN<4>(t, e);
    else AxisEndpointsN<3>(t, e);
}

// Squared errors of one channel with the indices held, for five candidate endpoint pairs at once
// (d0[k], d1[k]), in one pass over the texels. The weights are set once per index set.
struct HeldWeights {
    int32_t weight[16];
#if defined(__SSE2__)
    __m128i w[2], iw[2], mask[2];
#endif
    HeldWeights(const Planes& t, const uint8_t* index, int indexBits) {
        const uint8_t* table = BC7Weights(indexBits);
        for (int i = 0; i < 16; ++i) weight[i] = i < t.count ? table[index[i]] : 0;
#if defined(__SSE2__)
        if (TexcompVectorPaths()) {
            // Every product and sum stays below 64 * 255 + 32; texels past the count are masked.
            const __m128i c64 = _mm_set1_epi16(64);
            for (int h = 0; h < 2; ++h) {
                const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(weight + 8 * h));
                const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(weight + 8 * h + 4));
                w[h] = _mm_packs_epi32(lo, hi);
                iw[h] = _mm_sub_epi16(c64, w[h]);
                mask[h] = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(t.count - 8 * h)),
                                          _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
            }
        }
#endif
    }
};

void HeldErrors(const Planes& t, const HeldWeights& hw, int ch, const int d0[5], const int d1[5], int32_t err[5]) {
#if defined(__SSE2__)
    if (TexcompVectorPaths()) {
        const __m128i c32 = _mm_set1_epi16(32);
        __m128i x[2];
        for (int h = 0; h < 2; ++h) x[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(&t.c16[ch][8 * h]));
        __m128i sums[5];
        for (int k = 0; k < 5; ++k) {
            const __m128i e0 = _mm_set1_epi16(static_cast<int16_t>(d0[k])), e1 = _mm_set1_epi16(static_cast<int16_t>(d1[k]));
            __m128i sum = _mm_setzero_si128();
            for (int h = 0; h < 2; ++h) {
                const __m128i v = _mm_srli_epi16(
                    _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(hw.w[h], e1), _mm_mullo_epi16(hw.iw[h], e0)), c32), 6);
                const __m128i d = _mm_and_si128(_mm_sub_epi16(x[h], v), hw.mask[h]);
                sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
            }
            sums[k] = sum;
        }
        // Four candidates' lanes summed at once, then the fifth.
        const __m128i t01lo = _mm_unpacklo_epi32(sums[0], sums[1]), t01hi = _mm_unpackhi_epi32(sums[0], sums[1]);
        const __m128i t23lo = _mm_unpacklo_epi32(sums[2], sums[3]), t23hi = _mm_unpackhi_epi32(sums[2], sums[3]);
        const __m128i s01 = _mm_add_epi32(t01lo, t01hi), s23 = _mm_add_epi32(t23lo, t23hi);
        const __m128i four = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), four);
        for (int k = 0; k < 4; ++k) err[k] = lanes[k];
        const __m128i f2 = _mm_add_epi32(sums[4], _mm_shuffle_epi32(sums[4], _MM_SHUFFLE(1, 0, 3, 2)));
        err[4] = _mm_cvtsi128_si32(_mm_add_epi32(f2, _mm_shuffle_epi32(f2, _MM_SHUFFLE(2, 3, 0, 1))));
        return;
    }
#endif
    for (int k = 0; k < 5; ++k) err[k] = 0;
    for (int i = 0; i < t.count; ++i) {
        const int32_t w = hw.weight[i], x = t.v[ch][i];
        for (int k = 0; k < 5; ++k) {
            const int32_t d = x - ((w * d1[k] + (64 - w) * d0[k] + 32) >> 6);
            err[k] += d * d;
        }
    }
}

// The best single code step of either endpoint on each stored channel, judged with the indices
// held; then indices afresh, kept when the whole improves. Rounding the least-squares endpoints
// to the nearest codes is often one step off the best.
void TryNeighbours(const Planes& t, const BC7EndpointFormat& f, const AlphaExtremes& ax, BC7SubsetFit& out) {
    const int stored = f.alphaBits ? 4 : 3;
    const HeldWeights weight(t, out.index, f.indexBits);
    int dec[2][4];
    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 4; ++ch)
            dec[k][ch] = ch < stored ? Decode(out.code[k][ch], BitsOf(f, ch), f.pbits ? out.pbit[k] + 1 : 0) : 255;
    uint8_t code[2][4];
    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 4; ++ch) code[k][ch] = out.code[k][ch];
    bool changed = false;
    for (int ch = 0; ch < stored && ch < f.channels; ++ch) {
        if (ch == ax.channel && ax.uniform) continue;
        const int bits = BitsOf(f, ch), top = (1 << bits) - 1;
        int c[5][2], d0[5], d1[5];
        for (int k = 0; k < 5; ++k) {
            c[k][0] = code[0][ch];
            c[k][1] = code[1][ch];
        }
        c[1][0] -= 1;
        c[2][0] += 1;
        c[3][1] -= 1;
        c[4][1] += 1;
        for (int k = 0; k < 5; ++k) {
            const int c0 = c[k][0] < 0 ? 0 : (c[k][0] > top ? top : c[k][0]);
            const int c1 = c[k][1] < 0 ? 0 : (c[k][1] > top ? top : c[k][1]);
            c[k][0] = c0;
            c[k][1] = c1;
            d0[k] = Decode(c0, bits, f.pbits ? out.pbit[0] + 1 : 0);
            d1[k] = Decode(c1, bits, f.pbits ? out.pbit[1] + 1 : 0);
        }
        int32_t err[5];
        HeldErrors(t, weight, ch, d0, d1, err);
        if (ch == ax.channel)
            for (int k = 1; k < 5; ++k)
                if (!ax.Kept(d0[k], d1[k])) err[k] = INT32_MAX;
        int best = 0;
        for (int k = 1; k < 5; ++k)
            if (err[k] < err[best]) best = k;
        if (best == 0) continue;
        code[0][ch] = static_cast<uint8_t>(c[best][0]);
        code[1][ch] = static_cast<uint8_t>(c[best][1]);
        dec[0][ch] = d0[best];
        dec[1][ch] = d1[best];
        changed = true;
    }
    if (!changed) return;
    uint8_t index[16];
    // Fresh indices do at least as well as the held ones, whose error the steps lowered.
    out.error = AssignIndices(t, dec, f.channels, f.indexBits, ExactOf(ax, f.channels), index);
    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 4; ++ch) out.code[k][ch] = code[k][ch];
    for (int i = 0; i < t.count; ++i) out.index[i] = index[i];
}

// Steps of whole endpoints: every measured channel of endpoint 0 by step[0] codes and of endpoint 1
// by step[1], either all in one direction (toward[2] == 0) or each channel toward the other
// endpoint's side (toward == 1: positive steps spread the pair, negative ones draw it in). Each is
// judged with indices chosen afresh and kept when it lowers the error; dec follows out.
struct WholeStep {
    int8_t step[2];
    int8_t toward;
};

// Brighter or darker, one endpoint or both.
constexpr WholeStep kShifts[6] = {{{-1, 0}, 0}, {{1, 0}, 0}, {{0, -1}, 0}, {{0, 1}, 0}, {{-1, -1}, 0}, {{1, 1}, 0}};
// The steps that pay most often after a quick fit, most often first: endpoint 0 spread away,
// endpoint 1 brighter, endpoint 1 spread away, endpoint 0 darker. On smooth blocks a slightly
// wider pair often lands the interpolated colours on the texels' values exactly.
constexpr WholeStep kSpreads[4] = {{{1, 0}, 1}, {{0, 1}, 0}, {{0, 1}, 1}, {{-1, 0}, 0}};

void WholeSteps(const Planes& t, const BC7EndpointFormat& f, const AlphaExtremes& ax, const WholeStep* steps, int count,
                int dec[2][4], BC7SubsetFit& out) {
    const int stored = f.alphaBits ? 4 : 3;
    const ExactTexels exact = ExactOf(ax, f.channels);
    uint8_t index[16];
    for (int move = 0; move < count && out.error > 0; ++move) {
        uint8_t code[2][4];
        int trial[2][4];
        bool valid = true;
        for (int k = 0; k < 2; ++k)
            for (int ch = 0; ch < 4; ++ch) {
                code[k][ch] = out.code[k][ch];
                trial[k][ch] = dec[k][ch];
                int step = steps[move].step[k];
                if (ch >= stored || ch >= f.channels || step == 0) continue;
                // Alpha held at an extreme it must keep stays where it is.
                if (ch == ax.channel && (ax.uniform || (dec[k][ch] == 0 && ax.low))) continue;
                if (steps[move].toward && (dec[1 - k][ch] > dec[k][ch]) == (k == 0)) step = -step;
                const int c = out.code[k][ch] + step;
                if (c < 0 || c >= (1 << BitsOf(f, ch))) {
                    valid = false;
                    continue;
                }
                code[k][ch] = static_cast<uint8_t>(c);
                trial[k][ch] = Decode(c, BitsOf(f, ch), f.pbits ? out.pbit[k] + 1 : 0);
            }
        if (ax.channel >= 0 && ax.channel < f.channels && !ax.Kept(trial[0][ax.channel], trial[1][ax.channel])) valid = false;
        if (!valid) continue;
        uint32_t err = AssignedError(t, trial, f.channels, f.indexBits, exact);
        if (err < out.error) {
            err = AssignIndices(t, trial, f.channels, f.indexBits, exact, index);
            out.error = err;
            for (int k = 0; k < 2; ++k)
                for (int ch = 0; ch < 4; ++ch) {
                    out.code[k][ch] = code[k][ch];
                    dec[k][ch] = trial[k][ch];
                }
            for (int i = 0; i < t.count; ++i) out.index[i] = index[i];
        }
    }
}

// Steps of one or both endpoints of each channel, judged with indices chosen afresh for each;
// repeated while they pay, twice at most. Slower than the held-index steps, and a little better.
void TryNeighboursReassigning(const Planes& t, const BC7EndpointFormat& f, const AlphaExtremes& ax, BC7SubsetFit& out) {
    const int stored = f.alphaBits ? 4 : 3;
    int dec[2][4];
    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 4; ++ch)
            dec[k][ch] = ch < stored ? Decode(out.code[k][ch], BitsOf(f, ch), f.pbits ? out.pbit[k] + 1 : 0) : 255;
    uint8_t index[16];
    // Two passes: a third or fourth one almost never finds a step the first two missed.
    for (int pass = 0; pass < 2 && out.error > 0; ++pass) {
        const uint32_t before = out.error;
        for (int ch = 0; ch < stored && ch < f.channels; ++ch) {
            if (ch == ax.channel && ax.uniform) continue;
            const int bits = BitsOf(f, ch), top = (1 << bits) - 1;
            const int base0 = out.code[0][ch], base1 = out.code[1][ch];
            int best0 = base0, best1 = base1;
            for (int s0 = -1; s0 <= 1; ++s0) {
                for (int s1 = -1; s1 <= 1; ++s1) {
                    const int c0 = base0 + s0, c1 = base1 + s1;
                    if ((s0 == 0 && s1 == 0) || c0 < 0 || c0 > top || c1 < 0 || c1 > top) continue;
                    const int saved0 = dec[0][ch], saved1 = dec[1][ch];
                    dec[0][ch] = Decode(c0, bits, f.pbits ? out.pbit[0] + 1 : 0);
                    dec[1][ch] = Decode(c1, bits, f.pbits ? out.pbit[1] + 1 : 0);
                    if (ch == ax.channel && !ax.Kept(dec[0][ch], dec[1][ch])) {
                        dec[0][ch] = saved0;
                        dec[1][ch] = saved1;
                        continue;
                    }
                    const uint32_t err = AssignIndices(t, dec, f.channels, f.indexBits, ExactOf(ax, f.channels), index);
                    if (err < out.error) {
                        out.error = err;
                        best0 = c0;
                        best1 = c1;
                        for (int i = 0; i < t.count; ++i) out.index[i] = index[i];
                    }
                    dec[0][ch] = saved0;
                    dec[1][ch] = saved1;
                }
            }
            out.code[0][ch] = static_cast<uint8_t>(best0);
            out.code[1][ch] = static_cast<uint8_t>(best1);
            dec[0][ch] = Decode(best0, bits, f.pbits ? out.pbit[0] + 1 : 0);
            dec[1][ch] = Decode(best1, bits, f.pbits ? out.pbit[1] + 1 : 0);
        }
        // Whole endpoints one step brighter or darker, alone or together.
        WholeSteps(t, f, ax, kShifts, 6, dec, out);
        if (out.error >= before) break;
    }
}

void KeepAnchorLow(int count, int anchorPos, const BC7EndpointFormat& f, BC7SubsetFit& out);

// The code-step search after a fit: held-index steps, then steps judged with fresh indices (all
// kinds when thorough; else whole-endpoint steps where the indices are fine enough for them to
// pay, four bits).
void Polish(const Planes& t, const BC7EndpointFormat& f, const AlphaExtremes& ax, bool thorough, BC7SubsetFit& out) {
    if (out.error > 0) TryNeighbours(t, f, ax, out);
    if (out.error == 0) return;
    if (thorough) {
        TryNeighboursReassigning(t, f, ax, out);
    } else if (f.indexBits == 4) {
        const int stored = f.alphaBits ? 4 : 3;
        int dec[2][4];
        for (int k = 0; k < 2; ++k)
            for (int ch = 0; ch < 4; ++ch)
                dec[k][ch] = ch < stored ? Decode(out.code[k][ch], BitsOf(f, ch), f.pbits ? out.pbit[k] + 1 : 0) : 255;
        WholeSteps(t, f, ax, kSpreads, 4, dec, out);
    }
}

}  // namespace

void BC7AxisEndpoints(const int (*t)[4], int count, int channels, float e[2][4]) {
    Planes planes;
    ToPlanes(t, count, channels, planes);
    AxisEndpoints(planes, channels, e);
}

namespace {

// Where the rounds start: the axis extremes moved apart by these shares of their span, each end.
// From the extremes themselves the rounds settle quickly; from a little beyond them they often
// settle on other indices, and better ones.
constexpr float kAxisStart[1] = {0.0f};
constexpr float kOutwardStart[1] = {0.25f};
constexpr float kThoroughStarts[2] = {0.0f, 0.25f};

void Fit(const int (*t)[4], int count, int anchorPos, const BC7EndpointFormat& f, int rounds, bool polish,
         BC7SubsetFit& out, uint64_t giveUp, uint32_t giveUpScale, const float (*axis)[4], const float* spread,
         int startCount) {
    const QuantTables& quant = Quant();
    Planes planes;
    ToPlanes(t, count, f.channels, planes);
    float e[2][4] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
    if (axis) {
        for (int k = 0; k < 2; ++k)
            for (int ch = 0; ch < f.channels; ++ch) e[k][ch] = axis[k][ch];
    } else {
        AxisEndpoints(planes, f.channels, e);
    }
    out.error = UINT32_MAX;
    const AlphaExtremes ax = ExtremesOf(t, count, f);
    const ExactTexels exact = ExactOf(ax, f.channels);
    // A thorough search (four or more passes) judges every p-bit choice by its decoded error
    // (p-bits that alpha's extremes fix are not a choice).
    const bool thorough = rounds >= 4;
    int choices[4] = {-1, 0, 0, 0};
    int choiceCount = 1;
    if (thorough && f.pbits && !(ax.uniform && ax.channel >= 0 && ax.channel < (f.alphaBits ? 4 : 3))) {
        choiceCount = 0;
        for (int c = 0; c < 4; ++c)
            if (f.pbits == 1 || c == 0 || c == 3) choices[choiceCount++] = c;
    }
    uint8_t index[16];
    float axisEnds[2][4];
    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 4; ++ch) axisEnds[k][ch] = e[k][ch];
    for (int start = 0; start < startCount; ++start) {
        for (int k = 0; k < 2; ++k)
            for (int ch = 0; ch < 4; ++ch)
                e[k][ch] = axisEnds[k][ch] + (axisEnds[k][ch] - axisEnds[1 - k][ch]) * spread[start];
        int previous[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
        uint8_t previousIndex[16];
        for (int r = 0;; ++r) {
            uint32_t roundBest = UINT32_MAX;
            uint8_t roundIndex[16];
            bool repeated = false;
            for (int c = 0; c < choiceCount; ++c) {
                Quantized q;
                if (!QuantizePair(quant, e, f, ax, choices[c], q)) continue;
                if (choiceCount == 1) {
                    // The same endpoints as the round before: every further round would repeat it.
                    repeated = true;
                    for (int k = 0; k < 2; ++k)
                        for (int ch = 0; ch < 4; ++ch) {
                            repeated = repeated && previous[k][ch] == q.dec[k][ch];
                            previous[k][ch] = q.dec[k][ch];
                        }
                    if (repeated) break;
                }
                const uint32_t err = AssignIndices(planes, q.dec, f.channels, f.indexBits, exact, index);
                if (err < roundBest) {
                    roundBest = err;
                    for (int i = 0; i < count; ++i) roundIndex[i] = index[i];
                }
                if (err < out.error) {
                    out.error = err;
                    for (int k = 0; k < 2; ++k) {
                        out.pbit[k] = q.pbit[k];
                        for (int ch = 0; ch < 4; ++ch) out.code[k][ch] = q.code[k][ch];
                    }
                    for (int i = 0; i < count; ++i) out.index[i] = index[i];
                }
            }
            if (start == 0 && r == 0 && giveUp < UINT64_MAX / 256 &&
                static_cast<uint64_t>(out.error) * giveUpScale >= giveUp * 64) {
                KeepAnchorLow(count, anchorPos, f, out);
                return;
            }
            if (repeated || r >= rounds || roundBest == 0) break;
            // The same indices as the round before give the same least-squares endpoints again.
            bool sameIndices = r > 0;
            for (int i = 0; i < count && sameIndices; ++i) sameIndices = previousIndex[i] == roundIndex[i];
            if (sameIndices) break;
            for (int i = 0; i < count; ++i) previousIndex[i] = roundIndex[i];
            if (!LeastSquares(planes, roundIndex, f.indexBits, f.channels, e)) break;
        }
    }
    if (polish) Polish(planes, f, ax, thorough, out);
    KeepAnchorLow(count, anchorPos, f, out);
}

}  // namespace

void FitBC7Subset(const int (*t)[4], int count, int anchorPos, const BC7EndpointFormat& f, int rounds, bool polish,
                  BC7SubsetFit& out, uint64_t giveUp, uint32_t giveUpScale, const float (*axis)[4]) {
    const bool thorough = rounds >= 4;
    Fit(t, count, anchorPos, f, rounds, polish, out, giveUp, giveUpScale, axis, thorough ? kThoroughStarts : kAxisStart,
        thorough ? 2 : 1);
}

void RefitBC7Subset(const int (*t)[4], int count, int anchorPos, const BC7EndpointFormat& f, int rounds,
                    BC7SubsetFit& fit, const float (*axis)[4]) {
    BC7SubsetFit other;
    Fit(t, count, anchorPos, f, rounds, true, other, UINT64_MAX, 64, axis, kOutwardStart, 1);
    if (other.error < fit.error) fit = other;
}

void PolishBC7Subset(const int (*t)[4], int count, int anchorPos, const BC7EndpointFormat& f, int rounds,
                     BC7SubsetFit& out) {
    Planes planes;
    ToPlanes(t, count, f.channels, planes);
    Polish(planes, f, ExtremesOf(t, count, f), rounds >= 4, out);
    KeepAnchorLow(count, anchorPos, f, out);
}

namespace {

// The anchor texel's index has no top bit: keep it in the lower half by swapping the endpoints
// and mirroring every index (the weights are symmetric, so the texels decode the same).
void KeepAnchorLow(int count, int anchorPos, const BC7EndpointFormat& f, BC7SubsetFit& out) {
    const int n = 1 << f.indexBits;
    if (out.index[anchorPos] >= n / 2) {
        for (int ch = 0; ch < 4; ++ch) {
            const uint8_t c = out.code[0][ch];
            out.code[0][ch] = out.code[1][ch];
            out.code[1][ch] = c;
        }
        const uint8_t p = out.pbit[0];
        out.pbit[0] = out.pbit[1];
        out.pbit[1] = p;
        for (int i = 0; i < count; ++i) out.index[i] = static_cast<uint8_t>(n - 1 - out.index[i]);
    }
}

// Each value's nearest palette entry (first of equals), entry by entry over all 16 values, in
// plain selects the compiler keeps in vector registers.
uint32_t AssignScalar(const int* v, int d0, int d1, int indexBits, uint8_t* index) {
    const int n = 1 << indexBits;
    const uint8_t* w = BC7Weights(indexBits);
    int32_t best[16], which[16];
    for (int i = 0; i < 16; ++i) {
        best[i] = 1 << 30;
        which[i] = 0;
    }
    for (int k = 0; k < n; ++k) {
        const int32_t pal = (w[k] * d1 + (64 - w[k]) * d0 + 32) >> 6;
        for (int i = 0; i < 16; ++i) {
            const int32_t d = v[i] - pal;
            const int32_t e = d * d;
            const bool better = e < best[i];
            best[i] = better ? e : best[i];
            which[i] = better ? k : which[i];
        }
    }
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        index[i] = static_cast<uint8_t>(which[i]);
        total += static_cast<uint32_t>(best[i]);
    }
    return total;
}

// A scalar that must keep its extremes (alpha) takes only endpoint pairs that hold them exactly.
void ConsiderScalar(const int* v, int c0, int c1, int bits, int indexBits, const AlphaExtremes* keep, BC7ScalarFit& out) {
    if (c0 < 0 || c1 < 0 || c0 >= (1 << bits) || c1 >= (1 << bits)) return;
    const int d0 = Expand(c0, bits), d1 = Expand(c1, bits);
    if (keep && !keep->Kept(d0, d1)) return;
    uint8_t index[16];
    const uint32_t err = AssignScalar(v, d0, d1, indexBits, index);
    if (err < out.error) {
        out.error = err;
        out.code[0] = static_cast<uint8_t>(c0);
        out.code[1] = static_cast<uint8_t>(c1);
        for (int i = 0; i < 16; ++i) out.index[i] = index[i];
    }
}

}  // namespace

void FitBC7Scalar(const int* v, int bits, int indexBits, int rounds, bool keepExtremes, BC7ScalarFit& out) {
    const QuantTables& tab = Quant();
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    out.error = UINT32_MAX;
    int asRows[16][4];
    for (int i = 0; i < 16; ++i) asRows[i][0] = v[i];
    const AlphaExtremes extremes(asRows, 16, 0, true);
    const AlphaExtremes* keep = keepExtremes ? &extremes : nullptr;
    // lo and hi are codes 0 and all ones where they are 0 and 255: the first pair keeps them.
    ConsiderScalar(v, tab.Nearest(bits, 0, static_cast<float>(lo)), tab.Nearest(bits, 0, static_cast<float>(hi)), bits, indexBits, keep, out);
    const uint8_t* w = BC7Weights(indexBits);
    for (int r = 0; r < rounds && out.error > 0; ++r) {
        float aa = 0, ab = 0, bb = 0, ax = 0, bx = 0;
        for (int i = 0; i < 16; ++i) {
            const float b = static_cast<float>(w[out.index[i]]) * (1.0f / 64.0f);
            const float a = 1.0f - b;
            aa += a * a;
            ab += a * b;
            bb += b * b;
            ax += a * static_cast<float>(v[i]);
            bx += b * static_cast<float>(v[i]);
        }
        const float det = aa * bb - ab * ab;
        if (!(std::fabs(det) > 1e-4f)) break;
        const float e0 = (ax * bb - bx * ab) / det, e1 = (bx * aa - ax * ab) / det;
        const uint32_t before = out.error;
        int c[2] = {tab.Nearest(bits, 0, e0), tab.Nearest(bits, 0, e1)};
        if (keep) {
            int pin[2];
            keep->Pins(e0, e1, pin);
            for (int k = 0; k < 2; ++k)
                if (pin[k] >= 0) c[k] = pin[k] ? (1 << bits) - 1 : 0;
        }
        ConsiderScalar(v, c[0], c[1], bits, indexBits, keep, out);
        // The neighbouring codes often round better than the nearest ones.
        const int b0 = out.code[0], b1 = out.code[1];
        ConsiderScalar(v, b0 - 1, b1, bits, indexBits, keep, out);
        ConsiderScalar(v, b0 + 1, b1, bits, indexBits, keep, out);
        ConsiderScalar(v, b0, b1 - 1, bits, indexBits, keep, out);
        ConsiderScalar(v, b0, b1 + 1, bits, indexBits, keep, out);
        if (out.error >= before) break;
    }
    const int n = 1 << indexBits;
    if (out.index[0] >= n / 2) {
        const uint8_t c = out.code[0];
        out.code[0] = out.code[1];
        out.code[1] = c;
        for (int i = 0; i < 16; ++i) out.index[i] = static_cast<uint8_t>(n - 1 - out.index[i]);
    }
}

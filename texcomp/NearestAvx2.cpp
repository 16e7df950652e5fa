#include "texcomp/NearestAvx2.h"

#include <immintrin.h>

#include <climits>

// Keys as in the SSE2 searches: the scaled error with the entry's number in the low bits, so one
// signed minimum per texel keeps the nearest entry and, among equals, the first.

namespace {

// Each index width's weights (the format's 64ths: k / (n - 1) of 64, rounded), every one repeated
// for the four channels of its entry. Built by the compiler: nothing of this file may run before
// the switch has chosen AVX2.
struct WideWeights {
    alignas(32) int16_t w[5][16][4];
};

constexpr WideWeights MakeWideWeights() {
    WideWeights t{};
    for (int bits = 2; bits <= 4; ++bits) {
        const int top = (1 << bits) - 1;
        for (int k = 0; k <= top; ++k)
            for (int ch = 0; ch < 4; ++ch) t.w[bits][k][ch] = static_cast<int16_t>((64 * k + top / 2) / top);
    }
    return t;
}

constexpr WideWeights kWide = MakeWideWeights();

// Both endpoints' R, G, B, A as int16, repeated for four entries; alpha 0 when not measured.
__m256i Endpoint(const int* dec, int channels) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dec));
    const __m128i mask = _mm_setr_epi16(-1, -1, -1, channels == 4 ? -1 : 0, 0, 0, 0, 0);
    return _mm256_broadcastq_epi64(_mm_and_si128(_mm_packs_epi32(four, four), mask));
}

// Palette entries (w * e1 + (64 - w) * e0 + 32) >> 6, scaled by 4, four entries of R, G, B, A
// int16 to a register; channels not measured are 0.
void ScaledPalette(const int dec[2][4], int channels, int indexBits, int16_t (*palette)[4]) {
    const int n = 1 << indexBits;
    const __m256i e0 = Endpoint(dec[0], channels), e1 = Endpoint(dec[1], channels);
    const __m256i c64 = _mm256_set1_epi16(64), c32 = _mm256_set1_epi16(32);
    for (int k = 0; k < n; k += 4) {
        const __m256i wk = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWide.w[indexBits][k]));
        const __m256i v = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(wk, e1), _mm256_mullo_epi16(_mm256_sub_epi16(c64, wk), e0)), c32),
            6);
        _mm256_store_si256(reinterpret_cast<__m256i*>(palette[k]), _mm256_slli_epi16(v, 2));
    }
}

// The texels as (R, G) and (B, A) pairs, eight to a register, scaled by 4. The in-lane shuffle
// leaves texels in the order 0 1 4 5 2 3 6 7 within each register.
struct Texels {
    __m256i rg[2], ba[2];
    Texels(const int16_t (*rgba)[4], int octs) {
        rg[1] = ba[1] = rg[0] = ba[0] = _mm256_setzero_si256();
        for (int o = 0; o < octs; ++o) {
            const __m256 lo = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba[8 * o])));
            const __m256 hi = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba[8 * o + 4])));
            rg[o] = _mm256_slli_epi16(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))), 2);
            ba[o] = _mm256_slli_epi16(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))), 2);
        }
    }
};

__m256i Distance(__m256i rg, __m256i ba, __m256i prg, __m256i pba) {
    const __m256i d0 = _mm256_sub_epi16(rg, prg);
    const __m256i d1 = _mm256_sub_epi16(ba, pba);
    return _mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1));
}

uint32_t HorizontalSum(__m256i v) {
    const __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i s2 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i s1 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s1));
}

}  // namespace

uint32_t NearestBC7Avx2(const int16_t (*rgba)[4], int count, const int dec[2][4], int channels, int indexBits,
                        int exactChannel, uint16_t zero, uint8_t* index) {
    const int n = 1 << indexBits;
    alignas(32) int16_t palette[16][4];
    ScaledPalette(dec, channels, indexBits, palette);
    const int octs = (count + 7) >> 3;
    const Texels t(rgba, octs);
    __m256i key[2] = {_mm256_set1_epi32(INT_MAX), _mm256_set1_epi32(INT_MAX)};
    if (exactChannel >= 0) {
        // An entry whose value there is not 0 gets the key INT_MAX, never below the best. Lanes
        // hold texels 0 1 4 5 2 3 6 7 (plus 8 in the second register).
        const __m256i laneBit = _mm256_setr_epi32(1, 2, 16, 32, 4, 8, 64, 128);
        __m256i zeroLanes[2];
        for (int o = 0; o < 2; ++o)
            zeroLanes[o] = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(zero >> (8 * o)), laneBit), laneBit);
        const __m256i big = _mm256_set1_epi32(INT_MAX);
        for (int k = 0; k < n; ++k) {
            int32_t pairs[2];
            __builtin_memcpy(pairs, palette[k], sizeof(pairs));
            const __m256i prg = _mm256_set1_epi32(pairs[0]), pba = _mm256_set1_epi32(pairs[1]);
            const __m256i kv = _mm256_set1_epi32(k);
            const int value = palette[k][exactChannel];
            const __m256i barZero = _mm256_set1_epi32(value != 0 ? -1 : 0);
            for (int o = 0; o < octs; ++o) {
                const __m256i barred = _mm256_and_si256(big, _mm256_and_si256(zeroLanes[o], barZero));
                key[o] = _mm256_min_epi32(key[o], _mm256_or_si256(_mm256_or_si256(Distance(t.rg[o], t.ba[o], prg, pba), kv), barred));
            }
        }
    } else {
        for (int k = 0; k < n; ++k) {
            int32_t pairs[2];
            __builtin_memcpy(pairs, palette[k], sizeof(pairs));
            const __m256i prg = _mm256_set1_epi32(pairs[0]), pba = _mm256_set1_epi32(pairs[1]);
            const __m256i kv = _mm256_set1_epi32(k);
            key[0] = _mm256_min_epi32(key[0], _mm256_or_si256(Distance(t.rg[0], t.ba[0], prg, pba), kv));
            if (octs > 1) key[1] = _mm256_min_epi32(key[1], _mm256_or_si256(Distance(t.rg[1], t.ba[1], prg, pba), kv));
        }
    }
    // Back to texel order.
    alignas(32) int32_t keys[16];
    for (int o = 0; o < octs; ++o)
        _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 8 * o), _mm256_permute4x64_epi64(key[o], _MM_SHUFFLE(3, 1, 2, 0)));
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += static_cast<uint32_t>(keys[i]) >> 4;
        index[i] = static_cast<uint8_t>(keys[i] & 15);
    }
    return total;
}

uint32_t NearestErrorBC7Avx2(const int16_t (*rgba)[4], int count, const int dec[2][4], int channels, int indexBits) {
    const int n = 1 << indexBits;
    alignas(32) int16_t palette[16][4];
    ScaledPalette(dec, channels, indexBits, palette);
    const int octs = (count + 7) >> 3;
    const Texels t(rgba, octs);
    __m256i best[2] = {_mm256_set1_epi32(INT_MAX), _mm256_set1_epi32(INT_MAX)};
    for (int k = 0; k < n; ++k) {
        int32_t pairs[2];
        __builtin_memcpy(pairs, palette[k], sizeof(pairs));
        const __m256i prg = _mm256_set1_epi32(pairs[0]), pba = _mm256_set1_epi32(pairs[1]);
        best[0] = _mm256_min_epi32(best[0], Distance(t.rg[0], t.ba[0], prg, pba));
        if (octs > 1) best[1] = _mm256_min_epi32(best[1], Distance(t.rg[1], t.ba[1], prg, pba));
    }
    // Texels past count (copies of the first) are left out of the sum.
    const __m256i lane = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    __m256i sum = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(count), lane), best[0]);
    if (octs > 1) sum = _mm256_add_epi32(sum, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(count - 8), lane), best[1]));
    return HorizontalSum(sum) >> 4;
}

uint32_t NearestColourAvx2(const int16_t (*rg)[2], const int16_t (*b0)[2], const int pal[4][3], int entries, uint8_t* sel) {
    __m256i trg[2], tb[2], best[2];
    for (int o = 0; o < 2; ++o) {
        trg[o] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rg[8 * o]));
        tb[o] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b0[8 * o]));
        best[o] = _mm256_set1_epi32(INT_MAX);
    }
    for (int k = 0; k < entries; ++k) {
        const __m256i prg = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(pal[k][1]) << 16) |
                                                                   (static_cast<uint32_t>(pal[k][0]) & 0xffffu)));
        const __m256i pb = _mm256_set1_epi32(pal[k][2] & 0xffff);
        const __m256i kv = _mm256_set1_epi32(k);
        for (int o = 0; o < 2; ++o) {
            const __m256i d0 = _mm256_sub_epi16(trg[o], prg);
            const __m256i d1 = _mm256_sub_epi16(tb[o], pb);
            const __m256i err = _mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1));
            best[o] = _mm256_min_epi32(best[o], _mm256_or_si256(_mm256_slli_epi32(err, 2), kv));
        }
    }
    // The entries packed to bytes: the 32-bit pack interleaves the registers' halves, the
    // permutation restores texel order.
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_and_si256(best[0], three), _mm256_and_si256(best[1], three)), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sel),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    return HorizontalSum(_mm256_add_epi32(_mm256_srli_epi32(best[0], 2), _mm256_srli_epi32(best[1], 2)));
}

void ColourCandidateErrorsAvx2(const int16_t (*rg)[2], const int16_t (*b0)[2], int squares, const int32_t (*codes)[2][3][8],
                               int count, uint32_t* errors) {
    // Eight candidates to a register, one per lane. |x - p|^2 = |x|^2 + (|p|^2 - 2 x.p): the
    // texels' own squares are summed once, and per texel and entry two pmaddwd of its (R, G) and
    // (B, 0) pairs with the entry's doubled ones give the rest.
    for (int first = 0; first < count; first += 8) {
        const int32_t (*code)[3][8] = codes[first >> 3];
        __m256i entry[4][3];
        const __m256i third = _mm256_set1_epi32(0xaaab);  // x / 3 = (x * 0xaaab) >> 17 for x < 2^16
        for (int ch = 0; ch < 3; ++ch) {
            const __m256i c0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(code[0][ch]));
            const __m256i c1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(code[1][ch]));
            const int up = ch == 1 ? 2 : 3, down = ch == 1 ? 4 : 2;
            const __m256i e0 = _mm256_or_si256(_mm256_slli_epi32(c0, up), _mm256_srli_epi32(c0, down));
            const __m256i e1 = _mm256_or_si256(_mm256_slli_epi32(c1, up), _mm256_srli_epi32(c1, down));
            entry[0][ch] = e0;
            entry[1][ch] = e1;
            entry[2][ch] = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_add_epi32(e0, e0), e1), third), 17);
            entry[3][ch] = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_add_epi32(e1, e1), e0), third), 17);
        }
        __m256i prg[4], pb[4], p2[4];
        for (int k = 0; k < 4; ++k) {
            prg[k] = _mm256_slli_epi16(_mm256_or_si256(entry[k][0], _mm256_slli_epi32(entry[k][1], 16)), 1);
            pb[k] = _mm256_slli_epi32(entry[k][2], 1);
            p2[k] = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(entry[k][0], entry[k][0]),
                                                      _mm256_mullo_epi32(entry[k][1], entry[k][1])),
                                     _mm256_mullo_epi32(entry[k][2], entry[k][2]));
        }
        __m256i total = _mm256_set1_epi32(squares);
        for (int i = 0; i < 16; ++i) {
            int32_t pair[2];
            __builtin_memcpy(&pair[0], rg[i], 4);
            __builtin_memcpy(&pair[1], b0[i], 4);
            const __m256i trg = _mm256_set1_epi32(pair[0]), tb = _mm256_set1_epi32(pair[1]);
            __m256i best = _mm256_set1_epi32(0x7fffffff);
            for (int k = 0; k < 4; ++k) {
                const __m256i dot = _mm256_add_epi32(_mm256_madd_epi16(trg, prg[k]), _mm256_madd_epi16(tb, pb[k]));
                best = _mm256_min_epi32(best, _mm256_sub_epi32(p2[k], dot));
            }
            total = _mm256_add_epi32(total, best);
        }
        alignas(32) uint32_t sums[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), total);
        for (int l = 0; l < 8 && first + l < count; ++l) errors[first + l] = sums[l];
    }
}

uint32_t NearestAlphaAvx2(const int16_t* values, int a0, int a1, uint8_t* sel) {
    // The palette: endpoint weights in sevenths (fifths), the division a multiply-high that is
    // exact up to 7 * 255 (5 * 255); the six-value form's entry 6 comes out 0 and entry 7 is set.
    const bool eight = a0 > a1;
    const __m128i w0 = eight ? _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1) : _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0);
    const __m128i w1 = eight ? _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6) : _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(w0, _mm_set1_epi16(static_cast<int16_t>(a0))),
                                      _mm_mullo_epi16(w1, _mm_set1_epi16(static_cast<int16_t>(a1))));
    __m128i pal = _mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<int16_t>(eight ? 9363 : 13108)));
    if (!eight) pal = _mm_or_si128(pal, _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
    alignas(16) int16_t entry[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(entry), pal);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    if (sel) {
        // Keys 8 * distance + entry, as in the SSE2 search.
        __m256i key = _mm256_set1_epi16(INT16_MAX);
        for (int k = 0; k < 8; ++k) {
            const __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(x, _mm256_set1_epi16(entry[k])));
            key = _mm256_min_epi16(key, _mm256_or_si256(_mm256_slli_epi16(d, 3), _mm256_set1_epi16(static_cast<int16_t>(k))));
        }
        const __m256i which = _mm256_and_si256(key, _mm256_set1_epi16(7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sel),
                         _mm_packus_epi16(_mm256_castsi256_si128(which), _mm256_extracti128_si256(which, 1)));
        const __m256i d = _mm256_srli_epi16(key, 3);
        return HorizontalSum(_mm256_madd_epi16(d, d));
    }
    __m256i d = _mm256_set1_epi16(INT16_MAX);
    for (int k = 0; k < 8; ++k) d = _mm256_min_epi16(d, _mm256_abs_epi16(_mm256_sub_epi16(x, _mm256_set1_epi16(entry[k]))));
    return HorizontalSum(_mm256_madd_epi16(d, d));
}

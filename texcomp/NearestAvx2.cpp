#include "texcomp/NearestAvx2.h"

#include <immintrin.h>

#include <climits>

// Keys as in the SSE2 searches: the scaled error with the entry's number in the low bits, so one
// signed minimum per texel keeps the nearest entry and, among equals, the first.

uint32_t NearestBC7Avx2(const int16_t (*rgba)[4], int count, const int16_t (*palette)[4], int n, uint8_t* index) {
    // Eight texels a register: (R, G) pairs in one, (B, A) pairs in the other. The in-lane shuffle
    // leaves texels in the order 0 1 4 5 2 3 6 7; the 64-bit permute puts them back.
    const int octs = (count + 7) >> 3;
    __m256i rg[2], ba[2], key[2];
    for (int o = 0; o < octs; ++o) {
        const __m256 lo = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba[8 * o])));
        const __m256 hi = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba[8 * o + 4])));
        rg[o] = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                         _MM_SHUFFLE(3, 1, 2, 0));
        ba[o] = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))),
                                         _MM_SHUFFLE(3, 1, 2, 0));
        rg[o] = _mm256_slli_epi16(rg[o], 2);
        ba[o] = _mm256_slli_epi16(ba[o], 2);
        key[o] = _mm256_set1_epi32(INT_MAX);
    }
    for (int k = 0; k < n; ++k) {
        int32_t pairs[2];
        __builtin_memcpy(pairs, palette[k], sizeof(pairs));
        const __m256i prg = _mm256_set1_epi32(pairs[0]), pba = _mm256_set1_epi32(pairs[1]);
        const __m256i kv = _mm256_set1_epi32(k);
        for (int o = 0; o < octs; ++o) {
            const __m256i d0 = _mm256_sub_epi16(rg[o], prg);
            const __m256i d1 = _mm256_sub_epi16(ba[o], pba);
            const __m256i e = _mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1));
            key[o] = _mm256_min_epi32(key[o], _mm256_or_si256(e, kv));
        }
    }
    alignas(32) int32_t keys[16];
    for (int o = 0; o < octs; ++o) _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 8 * o), key[o]);
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += static_cast<uint32_t>(keys[i]) >> 4;
        index[i] = static_cast<uint8_t>(keys[i] & 15);
    }
    return total;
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
    alignas(32) int32_t keys[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(keys), best[0]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(keys + 8), best[1]);
    const __m256i sum = _mm256_add_epi32(_mm256_srli_epi32(best[0], 2), _mm256_srli_epi32(best[1], 2));
    const __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const __m128i s2 = _mm_add_epi32(s4, _mm_shuffle_epi32(s4, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i s1 = _mm_add_epi32(s2, _mm_shuffle_epi32(s2, _MM_SHUFFLE(2, 3, 0, 1)));
    for (int i = 0; i < 16; ++i) sel[i] = static_cast<uint8_t>(keys[i] & 3);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s1));
}

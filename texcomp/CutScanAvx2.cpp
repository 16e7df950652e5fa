#include "texcomp/CutScanAvx2.h"

#include <immintrin.h>

#include <cstdint>

namespace {

// The keep-th greatest (keep <= 16) of the sixteen values in a and b: the greatest v that at
// least keep of them reach.
float KthGreatest(__m256 a, __m256 b, int keep) {
    const __m256i rotate = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    __m256i na = _mm256_setzero_si256(), nb = na;
    __m256 ra = a, rb = b;
    for (int r = 0; r < 8; ++r) {
        na = _mm256_sub_epi32(na, _mm256_castps_si256(_mm256_cmp_ps(ra, a, _CMP_GE_OQ)));
        na = _mm256_sub_epi32(na, _mm256_castps_si256(_mm256_cmp_ps(rb, a, _CMP_GE_OQ)));
        nb = _mm256_sub_epi32(nb, _mm256_castps_si256(_mm256_cmp_ps(ra, b, _CMP_GE_OQ)));
        nb = _mm256_sub_epi32(nb, _mm256_castps_si256(_mm256_cmp_ps(rb, b, _CMP_GE_OQ)));
        ra = _mm256_permutevar8x32_ps(ra, rotate);
        rb = _mm256_permutevar8x32_ps(rb, rotate);
    }
    const __m256i below = _mm256_set1_epi32(keep - 1);
    const __m256 none = _mm256_set1_ps(-1.0f);
    const __m256 va = _mm256_blendv_ps(none, a, _mm256_castsi256_ps(_mm256_cmpgt_epi32(na, below)));
    const __m256 vb = _mm256_blendv_ps(none, b, _mm256_castsi256_ps(_mm256_cmpgt_epi32(nb, below)));
    __m256 m = _mm256_max_ps(va, vb);
    __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
    m4 = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
    m4 = _mm_max_ss(m4, _mm_shuffle_ps(m4, m4, 1));
    return _mm_cvtss_f32(m4);
}

}  // namespace

// Four steps, none with a branch on the scores but the rare one that finds a cut worth a look:
// - every score, run by run of the first run end: the sums P[e1] + P[e2] of the later two run
//   ends do not depend on it, and those with e1 >= e0 are a contiguous tail of their list;
// - each lane's two greatest scores: sixteen different cuts, so the keep-th greatest of them is
//   at most the keep-th best score, and no cut below it can be among the best;
// - the cuts at or above that bar, in order (few: the bar is close to the answer);
// - of those, the ones above the keep-th best score and the first ones at it.
int BestCutsAvx2(const float* prefix, const float* k, int keep, int* top) {
    constexpr int kCuts = 969, kPairs = 153, kPadded = 992;
    alignas(32) float pairs[kPairs + 7];
    int tail[17];
    for (int e1 = 0, j = 0; e1 <= 16; ++e1) {
        tail[e1] = j;
        const __m256 p1 = _mm256_set1_ps(prefix[e1]);
        for (int d = 0; d < 17 - e1; d += 8)
            _mm256_storeu_ps(pairs + j + d, _mm256_add_ps(p1, _mm256_loadu_ps(prefix + e1 + d)));
        j += 17 - e1;
    }
    alignas(32) float score[kPadded];
    for (int e0 = 0, c = 0; e0 <= 16; ++e0) {
        const __m256 base = _mm256_set1_ps(prefix[e0]);
        // Lanes past the run write ahead and are overwritten by the next run's.
        const int from = tail[e0], n = kPairs - from;
        for (int j = 0; j < n; j += 8) {
            const __m256 a = _mm256_add_ps(base, _mm256_loadu_ps(pairs + from + j));
            _mm256_storeu_ps(score + c + j, _mm256_mul_ps(_mm256_mul_ps(a, a), _mm256_loadu_ps(k + c + j)));
        }
        c += n;
    }
    for (int i = kCuts; i < kPadded; ++i) score[i] = -1.0f;
    __m256 hi[2], lo[2];
    for (int r = 0; r < 2; ++r) {
        const __m256 a = _mm256_load_ps(score + 16 * r), b = _mm256_load_ps(score + 16 * r + 8);
        hi[r] = _mm256_max_ps(a, b);
        lo[r] = _mm256_min_ps(a, b);
    }
    for (int i = 32; i < kPadded; i += 32)
        for (int r = 0; r < 2; ++r)
            for (int h = 0; h < 2; ++h) {
                const __m256 v = _mm256_load_ps(score + i + 16 * r + 8 * h);
                lo[r] = _mm256_max_ps(lo[r], _mm256_min_ps(hi[r], v));
                hi[r] = _mm256_max_ps(hi[r], v);
            }
    const __m256 top0 = _mm256_max_ps(hi[0], hi[1]);
    const __m256 top1 = _mm256_max_ps(_mm256_min_ps(hi[0], hi[1]), _mm256_max_ps(lo[0], lo[1]));
    const __m256 vbar = _mm256_set1_ps(KthGreatest(top0, top1, keep));
    alignas(32) int list[kPadded];
    int count = 0;
    for (int i = 0; i < kPadded; i += 32) {
        uint32_t ge = 0;
        for (int r = 0; r < 4; ++r)
            ge |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(score + i + 8 * r), vbar, _CMP_GE_OQ)))
                  << (8 * r);
        for (; ge; ge &= ge - 1) list[count++] = i + __builtin_ctz(ge);
    }
    // Rare: more cuts reached the bar than the last step takes (ties); the caller's scan decides.
    if (count > 16) return -1;
    alignas(32) float listed[16];
    for (int q = 0; q < 16; ++q) listed[q] = q < count ? score[list[q]] : -1.0f;
    const __m256 l0 = _mm256_load_ps(listed), l1 = _mm256_load_ps(listed + 8);
    const __m256 t = _mm256_set1_ps(KthGreatest(l0, l1, keep));
    const unsigned above = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(l0, t, _CMP_GT_OQ))) |
                           static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(l1, t, _CMP_GT_OQ))) << 8;
    unsigned at = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(l0, t, _CMP_EQ_OQ))) |
                  static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(l1, t, _CMP_EQ_OQ))) << 8;
    // Those above the keep-th best, and of those at it the earliest, in order.
    for (int drop = __builtin_popcount(at) - (keep - __builtin_popcount(above)); drop > 0; --drop)
        at &= ~(1u << (31 - __builtin_clz(at)));
    int found = 0;
    for (unsigned chosen = above | at; chosen; chosen &= chosen - 1) top[found++] = list[__builtin_ctz(chosen)];
    return found;
}

void SortedOrderAvx2(const float* proj, int* order) {
    // Each texel's place: how many texels go before it (lower, or equal and earlier), counted one
    // texel j at a time for all sixteen in two registers.
    const __m256 p[2] = {_mm256_loadu_ps(proj), _mm256_loadu_ps(proj + 8)};
    const __m256i index[2] = {_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15)};
    __m256i place[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int j = 0; j < 16; ++j) {
        const __m256 pj = _mm256_broadcast_ss(proj + j);
        const __m256i vj = _mm256_set1_epi32(j);
        for (int h = 0; h < 2; ++h) {
            const __m256 later = _mm256_castsi256_ps(_mm256_cmpgt_epi32(index[h], vj));
            const __m256 before = _mm256_or_ps(_mm256_cmp_ps(pj, p[h], _CMP_LT_OQ),
                                               _mm256_and_ps(_mm256_cmp_ps(pj, p[h], _CMP_EQ_OQ), later));
            place[h] = _mm256_sub_epi32(place[h], _mm256_castps_si256(before));
        }
    }
    alignas(32) int32_t places[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(places), place[0]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(places + 8), place[1]);
    for (int i = 0; i < 16; ++i) order[places[i]] = i;
}

#include "texcomp/CutScanAvx2.h"

#include <immintrin.h>

// The scores first, all of them; then the fourth-best (say) score T from per-lane running tops;
// then the cuts above T in order, and those at T in order until `keep` are found. That is the
// set and order of the scalar scan, which keeps the best so far and lets a later cut in only
// above the last of them.
int BestCutsAvx2(const float* prefix, const float* k, int keep, int* top) {
    constexpr int kCuts = 969;
    alignas(32) float score[kCuts + 7 + 8];
    int c = 0;
    for (int e0 = 0; e0 <= 16; ++e0)
        for (int e1 = e0; e1 <= 16; ++e1) {
            // The third run end goes from e1 to 16: contiguous prefix sums and constants. Lanes
            // past the run write ahead and are overwritten by the next pair's.
            const __m256 base = _mm256_set1_ps(prefix[e0] + prefix[e1]);
            const int n = 17 - e1;
            for (int j = 0; j < n; j += 8) {
                const __m256 a = _mm256_add_ps(base, _mm256_loadu_ps(prefix + e1 + j));
                _mm256_storeu_ps(score + c + j, _mm256_mul_ps(_mm256_mul_ps(a, a), _mm256_loadu_ps(k + c + j)));
            }
            c += n;
        }
    for (int i = kCuts; i < kCuts + 15; ++i) score[i] = -1.0f;  // scores are never negative
    // Each lane's best `keep` values, kept sorted by a compare-exchange chain.
    __m256 best[8];
    for (int r = 0; r < keep; ++r) best[r] = _mm256_set1_ps(-1.0f);
    for (int i = 0; i < kCuts; i += 8) {
        __m256 v = _mm256_loadu_ps(score + i);
        for (int r = 0; r < keep; ++r) {
            const __m256 hi = _mm256_max_ps(best[r], v);
            v = _mm256_min_ps(best[r], v);
            best[r] = hi;
        }
    }
    alignas(32) float all[64];
    for (int r = 0; r < keep; ++r) _mm256_store_ps(all + 8 * r, best[r]);
    // The keep-th largest of those values.
    float tops[8];
    int have = 0;
    for (int i = 0; i < 8 * keep; ++i) {
        const float s = all[i];
        if (have == keep && !(s > tops[have - 1])) continue;
        int j = have < keep ? have++ : have - 1;
        while (j > 0 && tops[j - 1] < s) {
            tops[j] = tops[j - 1];
            --j;
        }
        tops[j] = s;
    }
    const float bar = tops[keep - 1];
    // Above the bar in order, then at it in order.
    int above[8], at[8];
    int nAbove = 0, nAt = 0;
    const __m256 vbar = _mm256_set1_ps(bar);
    for (int i = 0; i < kCuts; i += 8) {
        const __m256 v = _mm256_loadu_ps(score + i);
        unsigned ge = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(v, vbar, _CMP_GE_OQ)));
        for (; ge; ge &= ge - 1) {
            const int l = __builtin_ctz(ge);
            if (score[i + l] > bar) {
                if (nAbove < keep) above[nAbove++] = i + l;
            } else if (nAt < keep) {
                at[nAt++] = i + l;
            }
        }
    }
    // Best first: the ones above the bar by score (earlier first among equals), then the bar's.
    int found = 0;
    for (int a = 0; a < nAbove; ++a) {
        const int idx = above[a];
        int j = found++;
        while (j > 0 && score[top[j - 1]] < score[idx]) {
            top[j] = top[j - 1];
            --j;
        }
        top[j] = idx;
    }
    for (int a = 0; a < nAt && found < keep; ++a) top[found++] = at[a];
    return found;
}

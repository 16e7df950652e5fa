#include "texcomp/CutScanAvx2.h"

#include <immintrin.h>

// The scores first, all of them; then each lane's greatest. The least of those eight bounds
// the eighth-best score from below (eight cuts reach it), so only cuts at or above it can be
// among the best: those are taken in order, as the scalar scan takes them, which keeps the best
// so far and lets a later cut in only above the last of them.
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
    __m256 most = _mm256_set1_ps(-1.0f);
    for (int i = 0; i < kCuts; i += 8) most = _mm256_max_ps(most, _mm256_loadu_ps(score + i));
    __m128 m4 = _mm_min_ps(_mm256_castps256_ps128(most), _mm256_extractf128_ps(most, 1));
    m4 = _mm_min_ps(m4, _mm_movehl_ps(m4, m4));
    m4 = _mm_min_ss(m4, _mm_shuffle_ps(m4, m4, 1));
    const __m256 bar = _mm256_broadcastss_ps(m4);
    float topScore[8];
    int found = 0;
    for (int i = 0; i < kCuts; i += 8) {
        unsigned ge = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(score + i), bar, _CMP_GE_OQ)));
        for (; ge; ge &= ge - 1) {
            const int idx = i + __builtin_ctz(ge);
            const float s = score[idx];
            if (found == keep && !(s > topScore[found - 1])) continue;
            int j = found < keep ? found++ : found - 1;
            while (j > 0 && topScore[j - 1] < s) {
                top[j] = top[j - 1];
                topScore[j] = topScore[j - 1];
                --j;
            }
            top[j] = idx;
            topScore[j] = s;
        }
    }
    return found;
}

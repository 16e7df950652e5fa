#include "texcomp/CutScan.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int BestCuts(const float* prefix, const float* k, int keep, int* top) {
    float topScore[16];
    int found = 0;
    int c = 0;
    for (int e0 = 0; e0 <= 16; ++e0)
        for (int e1 = e0; e1 <= 16; ++e1) {
            for (int e2 = e1; e2 <= 16; ++e2, ++c) {
                const float a = prefix[e0] + (prefix[e1] + prefix[e2]);
                const float score = (a * a) * k[c];
                if (found == keep && !(score > topScore[found - 1])) continue;
                int j = found < keep ? found++ : found - 1;
                while (j > 0 && topScore[j - 1] < score) {
                    top[j] = top[j - 1];
                    topScore[j] = topScore[j - 1];
                    --j;
                }
                top[j] = c;
                topScore[j] = score;
            }
        }
    // Best first so far; handed on in increasing order.
    for (int i = 1; i < found; ++i)
        for (int j = i; j > 0 && top[j] < top[j - 1]; --j) {
            const int tmp = top[j];
            top[j] = top[j - 1];
            top[j - 1] = tmp;
        }
    return found;
}


#if defined(__SSE2__)

namespace {

// Sixteen values in four registers.
struct Sixteen {
    __m128 v[4];
};

// The keep-th greatest (keep <= 16) of the sixteen values: the greatest v that at least keep of
// them reach, counted against each register in its four rotations.
float KthGreatest(const Sixteen& s, int keep) {
    __m128i reach[4];
    for (int a = 0; a < 4; ++a) reach[a] = _mm_setzero_si128();
    for (int b = 0; b < 4; ++b) {
        __m128 r = s.v[b];
        for (int turn = 0; turn < 4; ++turn) {
            for (int a = 0; a < 4; ++a) reach[a] = _mm_sub_epi32(reach[a], _mm_castps_si128(_mm_cmpge_ps(r, s.v[a])));
            r = _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 3, 2, 1));
        }
    }
    const __m128i below = _mm_set1_epi32(keep - 1);
    const __m128 none = _mm_set1_ps(-1.0f);
    __m128 best = none;
    for (int a = 0; a < 4; ++a) {
        const __m128 ok = _mm_castsi128_ps(_mm_cmpgt_epi32(reach[a], below));
        best = _mm_max_ps(best, _mm_or_ps(_mm_and_ps(ok, s.v[a]), _mm_andnot_ps(ok, none)));
    }
    best = _mm_max_ps(best, _mm_movehl_ps(best, best));
    best = _mm_max_ss(best, _mm_shuffle_ps(best, best, 1));
    return _mm_cvtss_f32(best);
}

// A 16-bit mask of the four registers' lanes at or above (or over, or at) the value.
unsigned Mask(const float* at, __m128 value, int predicate) {
    unsigned mask = 0;
    for (int r = 0; r < 4; ++r) {
        const __m128 x = _mm_loadu_ps(at + 4 * r);
        const __m128 hit = predicate == 0 ? _mm_cmpge_ps(x, value) : predicate == 1 ? _mm_cmpgt_ps(x, value) : _mm_cmpeq_ps(x, value);
        mask |= static_cast<unsigned>(_mm_movemask_ps(hit)) << (4 * r);
    }
    return mask;
}

}  // namespace

// As BestCutsAvx2: every score; each of sixteen lanes' greatest (sixteen different cuts, whose
// keep-th greatest bounds the keep-th best from below); the cuts at or above that bar, in order;
// of those, the ones above the keep-th best score and the first ones at it.
int BestCutsSse2(const float* prefix, const float* k, int keep, int* top) {
    constexpr int kCuts = 969, kPairs = 153, kPadded = 992;
    float pairs[kPairs + 3];
    int tail[17];
    for (int e1 = 0, j = 0; e1 <= 16; ++e1) {
        tail[e1] = j;
        for (int e2 = e1; e2 <= 16; ++e2) pairs[j++] = prefix[e1] + prefix[e2];
    }
    alignas(16) float score[kPadded];
    for (int e0 = 0, c = 0; e0 <= 16; ++e0) {
        // Lanes past the run write ahead and are overwritten by the next run's.
        const __m128 base = _mm_set1_ps(prefix[e0]);
        const int from = tail[e0], n = kPairs - from;
        for (int j = 0; j < n; j += 4) {
            const __m128 a = _mm_add_ps(base, _mm_loadu_ps(pairs + from + j));
            _mm_storeu_ps(score + c + j, _mm_mul_ps(_mm_mul_ps(a, a), _mm_loadu_ps(k + c + j)));
        }
        c += n;
    }
    for (int i = kCuts; i < kPadded; ++i) score[i] = -1.0f;  // scores are never negative
    Sixteen most;
    for (int r = 0; r < 4; ++r) most.v[r] = _mm_load_ps(score + 4 * r);
    for (int i = 16; i < kPadded; i += 16)
        for (int r = 0; r < 4; ++r) most.v[r] = _mm_max_ps(most.v[r], _mm_load_ps(score + i + 4 * r));
    const __m128 bar = _mm_set1_ps(KthGreatest(most, keep));
    int list[kCuts];
    int count = 0;
    for (int i = 0; i < kPadded; i += 16)
        for (unsigned ge = Mask(score + i, bar, 0); ge; ge &= ge - 1) list[count++] = i + __builtin_ctz(ge);
    if (count > 16) return -1;
    alignas(16) float listed[16];
    for (int q = 0; q < 16; ++q) listed[q] = q < count ? score[list[q]] : -1.0f;
    Sixteen l;
    for (int r = 0; r < 4; ++r) l.v[r] = _mm_load_ps(listed + 4 * r);
    const __m128 t = _mm_set1_ps(KthGreatest(l, keep));
    const unsigned above = Mask(listed, t, 1);
    unsigned at = Mask(listed, t, 2);
    for (int drop = __builtin_popcount(at) - (keep - __builtin_popcount(above)); drop > 0; --drop)
        at &= ~(1u << (31 - __builtin_clz(at)));
    int found = 0;
    for (unsigned chosen = above | at; chosen; chosen &= chosen - 1) top[found++] = list[__builtin_ctz(chosen)];
    return found;
}

#else

int BestCutsSse2(const float*, const float*, int, int*) { return -1; }

#endif

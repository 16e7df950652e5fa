#include "texcomp/BC7Partitions.h"

#include "texcomp/BC7Tables.h"

namespace {

// Texel masks of every subset of every partition, built once.
struct Masks {
    uint16_t two[64][2];
    uint16_t three[64][3];
    Masks() {
        for (int p = 0; p < 64; ++p) {
            two[p][0] = two[p][1] = 0;
            three[p][0] = three[p][1] = three[p][2] = 0;
            for (int i = 0; i < 16; ++i) {
                two[p][BC7SubsetOf(2, p, i)] |= static_cast<uint16_t>(1u << i);
                three[p][BC7SubsetOf(3, p, i)] |= static_cast<uint16_t>(1u << i);
            }
        }
    }
};

const Masks& GetMasks() {
    static const Masks masks;
    return masks;
}

// count, the channel sums, then the products of channel pairs (a <= b).
template <int C>
struct Moments {
    static constexpr int kSize = 1 + C + C * (C + 1) / 2;
    float m[kSize];
};

// Moments of each of the 16 subsets of each row's 4 texels.
template <int C>
struct RowSums {
    Moments<C> row[4][16];
    Moments<C> total;

    explicit RowSums(const int (*t)[4]) {
        constexpr int S = Moments<C>::kSize;
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < S; ++k) row[r][0].m[k] = 0;
            for (int mask = 1; mask < 16; ++mask) {
                const int low = __builtin_ctz(static_cast<unsigned>(mask));
                const int* p = t[4 * r + low];
                const float* prev = row[r][mask & (mask - 1)].m;
                float* m = row[r][mask].m;
                m[0] = prev[0] + 1.0f;
                int k = 1 + C;
                for (int a = 0; a < C; ++a) {
                    m[1 + a] = prev[1 + a] + static_cast<float>(p[a]);
                    for (int b = a; b < C; ++b, ++k) m[k] = prev[k] + static_cast<float>(p[a] * p[b]);
                }
            }
        }
        Sum(0xFFFF, total);
    }

    void Sum(uint32_t mask, Moments<C>& out) const {
        constexpr int S = Moments<C>::kSize;
        const float* r0 = row[0][mask & 15].m;
        const float* r1 = row[1][(mask >> 4) & 15].m;
        const float* r2 = row[2][(mask >> 8) & 15].m;
        const float* r3 = row[3][(mask >> 12) & 15].m;
        for (int k = 0; k < S; ++k) out.m[k] = (r0[k] + r1[k]) + (r2[k] + r3[k]);
    }
};

// Scatter off the principal axis: trace of the covariance minus an estimate of its largest
// eigenvalue (Rayleigh quotient after one power step from the widest channel's row).
template <int C>
float Residual(const Moments<C>& mo) {
    const float* m = mo.m;
    if (m[0] < 1.5f) return 0.0f;
    const float inv = 1.0f / m[0];
    float cov[C][C];
    int k = 1 + C;
    for (int a = 0; a < C; ++a)
        for (int b = a; b < C; ++b, ++k) cov[a][b] = cov[b][a] = m[k] - m[1 + a] * m[1 + b] * inv;
    float trace = 0;
    int widest = 0;
    for (int a = 0; a < C; ++a) {
        trace += cov[a][a];
        if (cov[a][a] > cov[widest][widest]) widest = a;
    }
    if (!(trace > 0.0f)) return 0.0f;
    float v[C], cv[C];
    for (int a = 0; a < C; ++a) {
        v[a] = 0;
        for (int b = 0; b < C; ++b) v[a] += cov[a][b] * cov[widest][b];
    }
    float vv = 0, vcv = 0;
    for (int a = 0; a < C; ++a) {
        cv[a] = 0;
        for (int b = 0; b < C; ++b) cv[a] += cov[a][b] * v[b];
        vv += v[a] * v[a];
        vcv += v[a] * cv[a];
    }
    if (!(vv > 0.0f)) return trace;
    const float rest = trace - vcv / vv;
    return rest > 0.0f ? rest : 0.0f;
}

template <int C>
void Score(const int (*t)[4], int subsets, int partitions, float* score) {
    const RowSums<C> rs(t);
    const Masks& masks = GetMasks();
    constexpr int S = Moments<C>::kSize;
    for (int p = 0; p < partitions; ++p) {
        Moments<C> a, b, rest;
        if (subsets == 2) {
            rs.Sum(masks.two[p][1], a);
            for (int k = 0; k < S; ++k) rest.m[k] = rs.total.m[k] - a.m[k];
            score[p] = Residual<C>(a) + Residual<C>(rest);
        } else {
            rs.Sum(masks.three[p][1], a);
            rs.Sum(masks.three[p][2], b);
            for (int k = 0; k < S; ++k) rest.m[k] = rs.total.m[k] - a.m[k] - b.m[k];
            score[p] = Residual<C>(a) + Residual<C>(b) + Residual<C>(rest);
        }
    }
}

}  // namespace

int RankBC7Partitions(const int (*t)[4], int channels, int subsets, int partitions, int keep, uint8_t* out,
                      float* estimate) {
    if (keep > partitions) keep = partitions;
    if (keep <= 0) return 0;
    float score[64];
    if (channels == 4) Score<4>(t, subsets, partitions, score);
    else Score<3>(t, subsets, partitions, score);
    uint64_t taken = 0;
    for (int k = 0; k < keep; ++k) {
        int best = -1;
        for (int p = 0; p < partitions; ++p)
            if (!((taken >> p) & 1) && (best < 0 || score[p] < score[best])) best = p;
        taken |= uint64_t(1) << best;
        out[k] = static_cast<uint8_t>(best);
        estimate[k] = score[best];
    }
    return keep;
}

// The partition estimates (RankBC7Partitions' scatter and EstimateBC7PartitionFits), written once
// over a lane type: one partition a lane for the scalar reference, four for SSE2, eight for AVX2.
// Every path runs the same operations in the same order, so all give the same bits. Internal to
// the partition files.
#pragma once

#include "texcomp/BC7Partitions.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One block's texels and its partitions' subset moments (count, channel sums, products of
// channel pairs a <= b, each for every partition), with the texel masks of subsets 1 and 2.
template <int C>
struct BC7FitInput {
    float x[16][4];
    const float (*moments[3])[64];
    const int32_t* inOne;
    const int32_t* inTwo;
    int subsets;
};

void BC7FitsAvx2(const BC7FitInput<3>& in, int partitions, BC7PartitionFits& out);
void BC7FitsAvx2(const BC7FitInput<4>& in, int partitions, BC7PartitionFits& out);

// One subset's scatter for every partition: moments m[k][p] for count, C channel sums and the
// products (a <= b); the kSize of them for C = 3 is 10, for C = 4 it is 15.
void BC7Scatter3Avx2(const float (*m)[64], int partitions, float* out);
void BC7Scatter4Avx2(const float (*m)[64], int partitions, float* out);

struct ScalarLanes {
    static constexpr int kWidth = 1;
    using F = float;
    using M = bool;
    using B = int32_t;
    static F Set(float x) { return x; }
    static F Load(const float* p) { return *p; }
    static void Store(float* p, F v) { *p = v; }
    static F Add(F a, F b) { return a + b; }
    static F Sub(F a, F b) { return a - b; }
    static F Mul(F a, F b) { return a * b; }
    static F Div(F a, F b) { return a / b; }
    static F Min(F a, F b) { return a < b ? a : b; }
    static F Max(F a, F b) { return a > b ? a : b; }
    static F Abs(F a) { return a < 0.0f ? -a : a; }
    static M Gt(F a, F b) { return a > b; }
    static F Select(M m, F a, F b) { return m ? a : b; }
    static M Or(M a, M b) { return a || b; }
    static M Not(M a) { return !a; }
    // Nearest whole number of a non-negative value, halves up.
    static F Round(F a) { return static_cast<float>(static_cast<int>(a + 0.5f)); }
    static B LoadBits(const int32_t* masks, int p) { return masks[p]; }
    static M In(B bits, int texel) { return (bits >> texel) & 1; }
};

#if defined(__SSE2__)
struct Sse2Lanes {
    static constexpr int kWidth = 4;
    using F = __m128;
    using M = __m128;
    using B = __m128i;
    static F Set(float x) { return _mm_set1_ps(x); }
    static F Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, F v) { _mm_storeu_ps(p, v); }
    static F Add(F a, F b) { return _mm_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm_div_ps(a, b); }
    static F Min(F a, F b) { return _mm_min_ps(a, b); }
    static F Max(F a, F b) { return _mm_max_ps(a, b); }
    static F Abs(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static M Gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static F Select(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static M Or(M a, M b) { return _mm_or_ps(a, b); }
    static M Not(M a) { return _mm_xor_ps(a, _mm_castsi128_ps(_mm_set1_epi32(-1))); }
    static F Round(F a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(a, _mm_set1_ps(0.5f)))); }
    static B LoadBits(const int32_t* masks, int p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + p)); }
    static M In(B bits, int texel) {
        const __m128i bit = _mm_set1_epi32(1 << texel);
        return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(bits, bit), bit));
    }
};
#endif

// Lanes p .. p + L::kWidth - 1 of the estimate.
template <class L, int C>
void FitLanes(const BC7FitInput<C>& in, int p, BC7PartitionFits& out) {
    using F = typename L::F;
    using M = typename L::M;
    const int subsets = in.subsets;
    const F zero = L::Set(0.0f), one = L::Set(1.0f);
    F mean[3][C], axis[3][C], invNorm[3], trace[3];
    for (int s = 0; s < subsets; ++s) {
        const float (*q)[64] = in.moments[s];
        const F n = L::Load(&q[0][p]);
        const F inv = L::Div(one, L::Select(L::Gt(n, L::Set(0.5f)), n, one));
        F sum[C], cov[C][C];
        for (int a = 0; a < C; ++a) {
            sum[a] = L::Load(&q[1 + a][p]);
            mean[s][a] = L::Mul(sum[a], inv);
        }
        int k = 1 + C;
        for (int a = 0; a < C; ++a)
            for (int b = a; b < C; ++b, ++k) cov[a][b] = cov[b][a] = L::Sub(L::Load(&q[k][p]), L::Mul(sum[a], mean[s][b]));
        trace[s] = cov[0][0];
        for (int a = 1; a < C; ++a) trace[s] = L::Add(trace[s], cov[a][a]);
        // Power iterations from the widest channel's row, as the endpoint fit's axis.
        F widest = cov[0][0];
        F* v = axis[s];
        for (int b = 0; b < C; ++b) v[b] = cov[0][b];
        for (int a = 1; a < C; ++a) {
            const M wider = L::Gt(cov[a][a], widest);
            widest = L::Select(wider, cov[a][a], widest);
            for (int b = 0; b < C; ++b) v[b] = L::Select(wider, cov[a][b], v[b]);
        }
        for (int it = 0; it < 3; ++it) {
            F next[C], m = zero;
            for (int a = 0; a < C; ++a) {
                next[a] = L::Mul(cov[a][0], v[0]);
                for (int b = 1; b < C; ++b) next[a] = L::Add(next[a], L::Mul(cov[a][b], v[b]));
                m = L::Max(m, L::Abs(next[a]));
            }
            const M moves = L::Gt(m, L::Set(1e-9f));
            const F scale = L::Div(one, L::Select(moves, m, one));
            for (int a = 0; a < C; ++a) v[a] = L::Select(moves, L::Mul(next[a], scale), v[a]);
        }
        F norm = L::Mul(v[0], v[0]);
        for (int a = 1; a < C; ++a) norm = L::Add(norm, L::Mul(v[a], v[a]));
        const M real = L::Gt(norm, L::Set(1e-12f));
        invNorm[s] = L::Select(real, L::Div(one, L::Select(real, norm, one)), zero);
    }
    // Projections on the subset's axis, their extremes and their squares.
    const typename L::B bitsOne = L::LoadBits(in.inOne, p), bitsTwo = L::LoadBits(in.inTwo, p);
    F proj[16], lo[3], hi[3], squares[3];
    M member[16][3];
    for (int s = 0; s < subsets; ++s) {
        lo[s] = L::Set(1e30f);
        hi[s] = L::Set(-1e30f);
        squares[s] = zero;
    }
    for (int i = 0; i < 16; ++i) {
        M* here = member[i];
        here[1] = L::In(bitsOne, i);
        here[2] = subsets == 3 ? L::In(bitsTwo, i) : here[1];
        here[0] = L::Not(subsets == 3 ? L::Or(here[1], here[2]) : here[1]);
        F t = zero;
        for (int a = 0; a < C; ++a) {
            F mu = L::Select(here[1], mean[1][a], mean[0][a]), ax = L::Select(here[1], axis[1][a], axis[0][a]);
            if (subsets == 3) {
                mu = L::Select(here[2], mean[2][a], mu);
                ax = L::Select(here[2], axis[2][a], ax);
            }
            t = L::Add(t, L::Mul(L::Sub(L::Set(in.x[i][a]), mu), ax));
        }
        proj[i] = t;
        const F t2 = L::Mul(t, t);
        for (int s = 0; s < subsets; ++s) {
            lo[s] = L::Select(here[s], L::Min(lo[s], t), lo[s]);
            hi[s] = L::Select(here[s], L::Max(hi[s], t), hi[s]);
            squares[s] = L::Add(squares[s], L::Select(here[s], t2, zero));
        }
    }
    F off = zero, span[3], invSpan[3];
    for (int s = 0; s < subsets; ++s) {
        off = L::Add(off, L::Max(L::Sub(trace[s], L::Mul(squares[s], invNorm[s])), zero));
        span[s] = L::Max(L::Sub(hi[s], lo[s]), zero);
        const M wide = L::Gt(span[s], zero);
        invSpan[s] = L::Select(wide, L::Div(one, L::Select(wide, span[s], one)), zero);
    }
    // Each projection's distance to the nearest of 4 and of 8 evenly spaced levels.
    F along4 = zero, along8 = zero;
    const F three = L::Set(3.0f), seven = L::Set(7.0f), third = L::Set(1.0f / 3.0f), seventh = L::Set(1.0f / 7.0f);
    for (int i = 0; i < 16; ++i) {
        const M* here = member[i];
        F l = L::Select(here[1], lo[1], lo[0]), w = L::Select(here[1], span[1], span[0]);
        F iw = L::Select(here[1], invSpan[1], invSpan[0]), inn = L::Select(here[1], invNorm[1], invNorm[0]);
        if (subsets == 3) {
            l = L::Select(here[2], lo[2], l);
            w = L::Select(here[2], span[2], w);
            iw = L::Select(here[2], invSpan[2], iw);
            inn = L::Select(here[2], invNorm[2], inn);
        }
        const F f = L::Mul(L::Sub(proj[i], l), iw);
        const F d4 = L::Sub(proj[i], L::Add(l, L::Mul(w, L::Mul(L::Round(L::Mul(f, three)), third))));
        const F d8 = L::Sub(proj[i], L::Add(l, L::Mul(w, L::Mul(L::Round(L::Mul(f, seven)), seventh))));
        along4 = L::Add(along4, L::Mul(L::Mul(d4, d4), inn));
        along8 = L::Add(along8, L::Mul(L::Mul(d8, d8), inn));
    }
    L::Store(out.offAxis + p, off);
    L::Store(out.twoBit + p, L::Add(off, along4));
    L::Store(out.threeBit + p, L::Add(off, along8));
}

// Lanes p .. p + L::kWidth - 1 of one subset's scatter off its principal axis: the trace of the
// covariance less an estimate of its largest eigenvalue (the Rayleigh quotient after one power
// step from the widest channel's row); 0 for a subset of fewer than two texels.
template <class L, int C>
void ScatterLanes(const float (*m)[64], int p, float* out) {
    using F = typename L::F;
    using M = typename L::M;
    const F zero = L::Set(0.0f), one = L::Set(1.0f);
    const F n = L::Load(&m[0][p]);
    const F inv = L::Div(one, L::Select(L::Gt(n, L::Set(0.5f)), n, one));
    F cov[C][C];
    int k = 1 + C;
    for (int a = 0; a < C; ++a)
        for (int b = a; b < C; ++b, ++k)
            cov[a][b] = cov[b][a] = L::Sub(L::Load(&m[k][p]), L::Mul(L::Mul(L::Load(&m[1 + a][p]), L::Load(&m[1 + b][p])), inv));
    F trace = zero;
    for (int a = 0; a < C; ++a) trace = L::Add(trace, cov[a][a]);
    F row[C];
    F widest = cov[0][0];
    for (int b = 0; b < C; ++b) row[b] = cov[0][b];
    for (int a = 1; a < C; ++a) {
        const M wider = L::Gt(cov[a][a], widest);
        widest = L::Select(wider, cov[a][a], widest);
        for (int b = 0; b < C; ++b) row[b] = L::Select(wider, cov[a][b], row[b]);
    }
    F v[C], vv = zero, vcv = zero;
    for (int a = 0; a < C; ++a) {
        v[a] = zero;
        for (int b = 0; b < C; ++b) v[a] = L::Add(v[a], L::Mul(cov[a][b], row[b]));
    }
    for (int a = 0; a < C; ++a) {
        F cv = zero;
        for (int b = 0; b < C; ++b) cv = L::Add(cv, L::Mul(cov[a][b], v[b]));
        vv = L::Add(vv, L::Mul(v[a], v[a]));
        vcv = L::Add(vcv, L::Mul(v[a], cv));
    }
    const M positive = L::Gt(vv, zero);
    const F lambda = L::Select(positive, L::Div(vcv, L::Select(positive, vv, one)), zero);
    const F rest = L::Sub(trace, lambda);
    L::Store(out + p, L::Select(L::Gt(n, L::Set(1.5f)), L::Select(L::Gt(rest, zero), rest, zero), zero));
}

// The partition estimates eight partitions at a time (compiled for AVX2 alone).
#include "texcomp/BC7FitLanes.h"

#include <immintrin.h>

namespace {

// Supplies the eight-lane float, mask and integer operations that the FitLanes and ScatterLanes
// templates are instantiated with.
struct Avx2Lanes {
    static constexpr int kWidth = 8;
    using F = __m256;
    using M = __m256;
    using B = __m256i;
    static F Set(float x) { return _mm256_set1_ps(x); }
    static F Load(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm256_div_ps(a, b); }
    static F Min(F a, F b) { return _mm256_min_ps(a, b); }
    static F Max(F a, F b) { return _mm256_max_ps(a, b); }
    // Clears the sign bit by and-not with -0.0f.
    static F Abs(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static M Gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    // blendv takes a in lanes where m's sign bit is set and b elsewhere; the comparison masks are
    // all ones or all zeros per lane.
    static F Select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
    static M Or(M a, M b) { return _mm256_or_ps(a, b); }
    // Flips every bit by xor with all ones.
    static M Not(M a) { return _mm256_xor_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(-1))); }
    // Adds 0.5 and then truncates toward zero, so 2.5 gives 3 but -1.7 gives -1.2 and then -1.
    static F Round(F a) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_add_ps(a, _mm256_set1_ps(0.5f)))); }
    // Reads the eight consecutive masks of partitions p to p+7.
    static B LoadBits(const int32_t* masks, int p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + p)); }
    static M In(B bits, int texel) {
        // A lane is true when the texel's bit is set in that lane's partition mask.
        const __m256i bit = _mm256_set1_epi32(1 << texel);
        return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(bits, bit), bit));
    }
};

template <int C>
void Run(const BC7FitInput<C>& in, int partitions, BC7PartitionFits& out) {
    // Each call covers partitions p to p+7, so 16 partitions take two calls and 64 take eight.
    for (int p = 0; p < partitions; p += Avx2Lanes::kWidth) FitLanes<Avx2Lanes, C>(in, p, out);
}

}  // namespace

// Called by Fits in BC7Partitions.cpp when the SIMD level reaches AVX2, one overload per channel
// count.
void BC7FitsAvx2(const BC7FitInput<3>& in, int partitions, BC7PartitionFits& out) { Run<3>(in, partitions, out); }
void BC7FitsAvx2(const BC7FitInput<4>& in, int partitions, BC7PartitionFits& out) { Run<4>(in, partitions, out); }

// m[k] holds moment k for every partition; eight partitions are handled per call, giving one value
// per partition in out.
void BC7Scatter3Avx2(const float (*m)[64], int partitions, float* out) {
    for (int p = 0; p < partitions; p += Avx2Lanes::kWidth) ScatterLanes<Avx2Lanes, 3>(m, p, out);
}

void BC7Scatter4Avx2(const float (*m)[64], int partitions, float* out) {
    for (int p = 0; p < partitions; p += Avx2Lanes::kWidth) ScatterLanes<Avx2Lanes, 4>(m, p, out);
}

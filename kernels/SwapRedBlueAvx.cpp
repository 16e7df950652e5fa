// AVX variant (this file alone is compiled with -mavx; no AVX2): eight pixels a step. AVX has
// no 256-bit byte shuffle, so each half is shuffled with the VEX form of the 128-bit one. The
// last one to seven pixels use masked loads and stores: the switched-off lanes read and write
// nothing.
#include "kernels/KernelVariants.h"
#include "kernels/PaddedCopyPasses.h"

#include <immintrin.h>

namespace {

// Lanes [8 - n, 16 - n) of this table switch on the first n lanes.
alignas(32) const int32_t kLaneMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

__m256i MaskFor(uint64_t lanes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMasks + 8 - lanes));
}

__m256 SwapLanes(__m256 v)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i bits = _mm256_castps_si256(v);
    const __m128i low = _mm_shuffle_epi8(_mm256_castsi256_si128(bits), order);
    const __m128i high = _mm_shuffle_epi8(_mm256_extractf128_si256(bits, 1), order);
    return _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1));
}

struct AvxRuns {
    static void Swap(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        const uint64_t full = count & ~uint64_t(7);
        for (uint64_t i = 0; i < full; i += 8) {
            __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(src + i * 4));
            _mm256_storeu_ps(reinterpret_cast<float*>(dst + i * 4), SwapLanes(v));
        }
        if (count > full) {
            const __m256i mask = MaskFor(count - full);
            __m256 v = _mm256_maskload_ps(reinterpret_cast<const float*>(src + full * 4), mask);
            _mm256_maskstore_ps(reinterpret_cast<float*>(dst + full * 4), mask, SwapLanes(v));
        }
    }
    static void Copy(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        const uint64_t full = count & ~uint64_t(7);
        for (uint64_t i = 0; i < full; i += 8)
            _mm256_storeu_ps(reinterpret_cast<float*>(dst + i * 4),
                             _mm256_loadu_ps(reinterpret_cast<const float*>(src + i * 4)));
        if (count > full) {
            const __m256i mask = MaskFor(count - full);
            _mm256_maskstore_ps(reinterpret_cast<float*>(dst + full * 4), mask,
                                _mm256_maskload_ps(reinterpret_cast<const float*>(src + full * 4), mask));
        }
    }
};

} // namespace

void SwapRedBlueAvx(int32_t count, const uint8_t* src, uint8_t* dst)
{
    SwapRedBlueWith<AvxRuns>(count, src, dst);
}

void CopyPaddedSwapRedBlueAvx(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst)
{
    CopyPaddedSwapRedBlueWith<AvxRuns>(width, height, blockDim, src, dst);
}

// SSE4.1 variant (this file alone is compiled with -msse4.1): four pixels a step, the swap one
// byte shuffle. The last one to three pixels go through a small buffer, so nothing outside the
// caller's pixels is read or written.
#include "kernels/KernelVariants.h"
#include "kernels/PaddedCopyPasses.h"

#include <smmintrin.h>

namespace {

__m128i SwapLanes(__m128i v)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    return _mm_shuffle_epi8(v, order);
}

struct Sse41Runs {
    static void Swap(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        const uint64_t full = count & ~uint64_t(3);
        for (uint64_t i = 0; i < full; i += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), SwapLanes(v));
        }
        const uint64_t rest = count - full;
        if (rest) {
            alignas(16) uint8_t lanes[16] = {};
            std::memcpy(lanes, src + full * 4, rest * 4);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                            SwapLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes))));
            std::memcpy(dst + full * 4, lanes, rest * 4);
        }
    }
    static void Copy(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        const uint64_t full = count & ~uint64_t(3);
        for (uint64_t i = 0; i < full; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4)));
        if (count > full)
            std::memcpy(dst + full * 4, src + full * 4, (count - full) * 4);
    }
};

} // namespace

void SwapRedBlueSse41(int32_t count, const uint8_t* src, uint8_t* dst)
{
    if (count > 0)
        Sse41Runs::Swap(uint64_t(count), src, dst);
}

void CopyPaddedSwapRedBlueSse41(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst)
{
    CopyPaddedSwapRedBlueWith<Sse41Runs>(width, height, blockDim, src, dst);
}

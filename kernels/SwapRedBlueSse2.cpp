// SSE2 variant: four pixels a step, the swap done with shifts and masks (SSE2 has no byte
// shuffle). The last one to three pixels go through a small buffer, so nothing outside the
// caller's pixels is read or written.
#include "kernels/KernelVariants.h"
#include "kernels/PaddedCopyPasses.h"
#include "kernels/Sse128Runs.h"

#include <emmintrin.h>

namespace {

struct Sse2Lanes {
    static __m128i Swap(__m128i v)
    {
        const __m128i greenAlpha = _mm_set1_epi32(int32_t(0xFF00FF00u));
        const __m128i lowByte = _mm_set1_epi32(0xFF);
        const __m128i red = _mm_slli_epi32(_mm_and_si128(v, lowByte), 16);
        const __m128i blue = _mm_and_si128(_mm_srli_epi32(v, 16), lowByte);
        return _mm_or_si128(_mm_and_si128(v, greenAlpha), _mm_or_si128(red, blue));
    }
};

using Sse2Runs = Sse128Runs<Sse2Lanes>;

} // namespace

void SwapRedBlueSse2(int32_t count, const uint8_t* src, uint8_t* dst)
{
    SwapRedBlueWith<Sse2Runs>(count, src, dst);
}

void CopyPaddedSwapRedBlueSse2(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst)
{
    CopyPaddedSwapRedBlueWith<Sse2Runs>(width, height, blockDim, src, dst);
}

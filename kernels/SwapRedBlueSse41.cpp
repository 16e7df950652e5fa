// SSE4.1 variant (this file alone is compiled with -msse4.1): four pixels a step, the swap one
// byte shuffle. The last one to three pixels go through a small buffer, so nothing outside the
// caller's pixels is read or written.
#include "kernels/KernelVariants.h"
#include "kernels/PaddedCopyPasses.h"
#include "kernels/Sse128Runs.h"

#include <smmintrin.h>

namespace {

struct Sse41Lanes {
    static __m128i Swap(__m128i v)
    {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        return _mm_shuffle_epi8(v, order);
    }
};

using Sse41Runs = Sse128Runs<Sse41Lanes>;

} // namespace

void SwapRedBlueSse41(int32_t count, const uint8_t* src, uint8_t* dst)
{
    SwapRedBlueWith<Sse41Runs>(count, src, dst);
}

void CopyPaddedSwapRedBlueSse41(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst)
{
    CopyPaddedSwapRedBlueWith<Sse41Runs>(width, height, blockDim, src, dst);
}

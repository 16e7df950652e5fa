/*
 * Sends each public kernel to the AVX, SSE4.1 or SSE2 variant by the level GetSimdLevel reports: 2
 * or more picks AVX, exactly 1 picks SSE4.1, and anything else, negatives included, falls back to
 * SSE2.
 */
#include "kernels/SwapRedBlue.h"

#include "kernels/KernelVariants.h"
#include "kernels/SimdLevel.h"

void SwapRedBlue(int32_t count, const uint8_t* src, uint8_t* dst)
{
    // The level is asked for on every call, and the two kernels use the same test, so they always
    // take matching variants.
    const int32_t level = GetSimdLevel();
    if (level >= 2)
        SwapRedBlueAvx(count, src, dst);
    else if (level == 1)
        SwapRedBlueSse41(count, src, dst);
    else
        SwapRedBlueSse2(count, src, dst);
}

void CopyPaddedSwapRedBlue(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst)
{
    const int32_t level = GetSimdLevel();
    if (level >= 2)
        CopyPaddedSwapRedBlueAvx(width, height, blockDim, src, dst);
    else if (level == 1)
        CopyPaddedSwapRedBlueSse41(width, height, blockDim, src, dst);
    else
        CopyPaddedSwapRedBlueSse2(width, height, blockDim, src, dst);
}

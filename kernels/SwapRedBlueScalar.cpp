// The reference the SIMD variants are tested against: one pixel at a time.
#include "kernels/KernelVariants.h"
#include "kernels/PaddedCopyPasses.h"

namespace {

// Supplies the Swap and Copy runs that the shared templates call; both take a pixel count, so each
// touches count * 4 bytes.
struct ScalarRuns {
    static void Swap(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        for (uint64_t i = 0; i < count; ++i) {
            // Bytes 0 and 2 trade places while bytes 1 and 3 stay, so pixel (10, 20, 30, 40)
            // becomes (30, 20, 10, 40).
            dst[i * 4 + 0] = src[i * 4 + 2];
            dst[i * 4 + 1] = src[i * 4 + 1];
            dst[i * 4 + 2] = src[i * 4 + 0];
            dst[i * 4 + 3] = src[i * 4 + 3];
        }
    }
    static void Copy(uint64_t count, const uint8_t* src, uint8_t* dst)
    {
        // A plain byte copy of count * 4 bytes with no reordering.
        for (uint64_t i = 0; i < count * 4; ++i)
            dst[i] = src[i];
    }
};

} // namespace

void SwapRedBlueScalar(int32_t count, const uint8_t* src, uint8_t* dst)
{
    SwapRedBlueWith<ScalarRuns>(count, src, dst);
}

void CopyPaddedSwapRedBlueScalar(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst)
{
    CopyPaddedSwapRedBlueWith<ScalarRuns>(width, height, blockDim, src, dst);
}

#pragma once
// The swapped copy and the three passes of the padded swapped copy, shared by every variant.
// Runs supplies
//   static void Swap(uint64_t count, const uint8_t* src, uint8_t* dst)  swapped copy of pixels
//   static void Copy(uint64_t count, const uint8_t* src, uint8_t* dst)  plain copy of pixels
// in the variant's instruction set. Each variant passes a type of its own file's anonymous
// namespace, so every instantiation stays inside the file compiled for that instruction set
// (a shared inline function could be merged by the linker with a copy built for another one).
// Offsets are 64-bit; the passes run in the order the later ones depend on: the right fill
// copies the swapped last pixel, the bottom fill copies whole rows including their right fill.
#include <cstdint>
#include <cstring>

template <class Runs>
void SwapRedBlueWith(int32_t count, const uint8_t* src, uint8_t* dst)
{
    if (count > 0)
        Runs::Swap(uint64_t(count), src, dst);
}

template <class Runs>
void CopyPaddedSwapRedBlueWith(int32_t width, int32_t height, int32_t blockDim, const uint8_t* src, uint8_t* dst)
{
    if (width <= 0 || height <= 0 || blockDim <= 0 || (blockDim & (blockDim - 1)) != 0)
        return;
    const int64_t d = blockDim;
    const uint64_t pw = uint64_t((int64_t(width) + d - 1) & -d);
    const uint64_t ph = uint64_t((int64_t(height) + d - 1) & -d);
    const uint64_t w = uint64_t(width);
    const uint64_t h = uint64_t(height);
    const uint64_t dstPitch = pw * 4;

    for (uint64_t y = 0; y < h; ++y)
        Runs::Swap(w, src + y * w * 4, dst + y * dstPitch);

    for (uint64_t y = 0; y < h; ++y) {
        uint8_t* row = dst + y * dstPitch;
        const uint8_t* last = row + (w - 1) * 4;
        for (uint64_t x = w; x < pw; ++x)
            std::memcpy(row + x * 4, last, 4);
    }

    for (uint64_t y = h; y < ph; ++y)
        Runs::Copy(pw, dst + (y - 1) * dstPitch, dst + y * dstPitch);
}

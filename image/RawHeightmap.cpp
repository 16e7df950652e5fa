#include "image/RawHeightmap.h"

#include "core/SystemUtil.h"

#include <new>

ErrorKind LoadRawHeightmap(const uint16_t* samples, uint64_t* size, TImageSurfaces* descriptor)
{
    descriptor->mipCount = 1;
    descriptor->format = fmt_unorm8_c3;
    descriptor->flags = 0;
    descriptor->ClearSurfaces();

    // A side n whose n x n x 2 bytes pass 32 bits cannot come from the 32-bit square root; such
    // files (8 GiB and more) have no square side here and give no pixels.
    const uint64_t half = *size / 2;
    if (half > UINT32_MAX)
        return nullptr;
    const uint64_t n = IntegerSqrt(uint32_t(half));
    if (n * n * 2 != *size)
        return nullptr;
    descriptor->height = int32_t(n);
    descriptor->width = int32_t(n);
    if (n == 0)
        return nullptr;

    const uint64_t count = n * n;
    uint16_t minimum = samples[0];
    uint16_t maximum = samples[0];
    for (uint64_t i = 0; i < count; ++i) {
        const uint16_t v = samples[i];
        if (v < minimum)
            minimum = v;
        else if (v > maximum)
            maximum = v;
    }

    uint8_t* grey = new (std::nothrow) uint8_t[count * 3];
    if (!grey)
        return ReportError(Errors::OutOfMemory, "no room for a grey image of %llu x %llu",
                           static_cast<unsigned long long>(n), static_cast<unsigned long long>(n));
    // Single precision in exactly this order: a span of 7 tops out at 254, as it always has.
    const float scale = maximum == minimum ? 0.0f : 255.0f / (float(maximum) - float(minimum));
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t g = 0;
        if (maximum != minimum)
            g = uint8_t(uint32_t(int32_t((float(samples[i]) - float(minimum)) * scale)));
        grey[3 * i] = g;
        grey[3 * i + 1] = g;
        grey[3 * i + 2] = g;
    }
    descriptor->owned = grey;
    descriptor->surfaces[0] = {int32_t(3 * n), grey};
    return nullptr;
}

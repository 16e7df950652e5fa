/*
 * Small helpers that every conversion stage uses. They classify the float working formats, size
 * texels and images within the int range that the pixel libraries count in, make a zeroed
 * allocation that gives null rather than throwing, and print the two error messages that the
 * stages end with.
 */
#include "Tools/texmill/ConversionState.h"

#include <climits>
#include <cstdio>
#include <new>

bool IsFloatWorkingFormat(PixelFormat format)
{
    return format == fmt_float32_c1 || format == fmt_float32_c3 || format == fmt_float32_c4;
}

int32_t BytesPerTexel(const ConversionState& state)
{
    return state.channels * (IsFloatWorkingFormat(state.working->format) ? 4 : 1);
}

uint64_t ImageByteSize(int64_t width, int64_t height, int64_t texelBytes)
{
    if (width <= 0 || height <= 0 || texelBytes <= 0)
        return 0;
    // The resizer and the writers count rows and whole images in int; the PNG writer adds a
    // filter byte to every row.
    if (width >= INT_MAX / texelBytes)
        return 0;
    const int64_t rowBytes = width * texelBytes;
    // Dividing by rowBytes + 1 also keeps each PNG row and its filter byte within int. For
    // example, a width of 1000 texels of 4 bytes gives 4000-byte rows, so at most 536736 rows are
    // allowed.
    if (height > INT_MAX / (rowBytes + 1))
        return 0;
    return uint64_t(rowBytes) * uint64_t(height);
}

std::unique_ptr<uint8_t[]> AllocatePixels(uint64_t size)
{
    // A size of 0 still allocates one byte, so null means only that the memory could not be had.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]());
}

void ReportImageTooLarge(int64_t width, int64_t height, FILE* errors)
{
    std::fprintf(errors, "texmill: error: image too large: %lld x %lld\n", static_cast<long long>(width),
                 static_cast<long long>(height));
}

void ReportOutOfMemory(FILE* errors)
{
    std::fprintf(errors, "texmill: error: out of memory.\n");
}

#include "Tools/texmill/ResizeAndMips.h"

#include "convert/Downsample.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <new>

namespace {

// A level's buffer, left uninitialised: the resampler writes every byte of it. Null when the
// memory cannot be had.
std::unique_ptr<uint8_t[]> AllocateLevel(uint64_t size)
{
    return std::unique_ptr<uint8_t[]>(size ? new (std::nothrow) uint8_t[size] : nullptr);
}

// Resamples one image into another of the working descriptor's format. True on success; given
// the converter's channel counts and the resizer's default filters, the resizer fails only when
// its working memory cannot be had.
bool Resample(const ConversionState& state, const uint8_t* from, int32_t fromWidth, int32_t fromHeight,
              int32_t fromPitch, uint8_t* to, int32_t toWidth, int32_t toHeight)
{
    const int32_t toPitch = toWidth * BytesPerTexel(state);
    if (IsFloatWorkingFormat(state.working->format)) {
        return stbir_resize_float(reinterpret_cast<const float*>(from), fromWidth, fromHeight, fromPitch,
                                  reinterpret_cast<float*>(to), toWidth, toHeight, toPitch, state.channels) != 0;
    }
    // Shrinking (every mip level) gives the resizer's bytes faster; enlarging is the resizer's.
    if (DownsampleUint8(from, fromWidth, fromHeight, fromPitch, to, toWidth, toHeight, toPitch, state.channels))
        return true;
    return stbir_resize_uint8(from, fromWidth, fromHeight, fromPitch, to, toWidth, toHeight, toPitch,
                              state.channels) != 0;
}

// Makes levels 1 .. count - 1, each from the one before, and sets the mip count.
bool BuildLevels(ConversionState& state, int32_t count)
{
    TImageSurfaces& image = *state.working;
    const int32_t texelBytes = BytesPerTexel(state);
    for (int32_t i = 1; i < count; ++i) {
        const int32_t w = LevelSide(image.width, i);
        const int32_t h = LevelSide(image.height, i);
        const uint64_t size = ImageByteSize(w, h, texelBytes);
        std::unique_ptr<uint8_t[]> level = AllocateLevel(size);
        const TImageSurfaces::Surface& previous = image.surfaces[i - 1];
        if (!level || !Resample(state, previous.data, LevelSide(image.width, i - 1), LevelSide(image.height, i - 1),
                                previous.rowPitch, level.get(), w, h)) {
            ReportOutOfMemory();
            return false;
        }
        image.surfaces[i] = {w * texelBytes, level.get()};
        state.levelBuffers.push_back(std::move(level));
    }
    image.mipCount = count;
    return true;
}

// The resizer counts in int: level 0, the largest image it reads, must fit.
bool FitsResizer(const ConversionState& state)
{
    const TImageSurfaces& image = *state.working;
    if (ImageByteSize(image.width, image.height, BytesPerTexel(state)) == 0 || image.surfaces[0].rowPitch <= 0) {
        ReportImageTooLarge(image.width, image.height);
        return false;
    }
    return true;
}

} // namespace

int32_t FullMipCount(int32_t width, int32_t height)
{
    int32_t side = std::max(width, height);
    int32_t count = 1;
    while (side > 1) {
        side >>= 1;
        ++count;
    }
    return count;
}

bool ResizeLevel0(const ConverterOptions& options, ConversionState& state)
{
    if (!options.resize)
        return true;
    TImageSurfaces& image = *state.working;
    if (!FitsResizer(state))
        return false;
    const int32_t newWidth = options.outWidth > 0 ? options.outWidth : options.outHeight;
    const int32_t newHeight = options.outHeight > 0 ? options.outHeight : options.outWidth;
    const int32_t texelBytes = BytesPerTexel(state);
    const uint64_t size = ImageByteSize(newWidth, newHeight, texelBytes);
    if (size == 0) {
        ReportImageTooLarge(newWidth, newHeight);
        return false;
    }
    std::unique_ptr<uint8_t[]> resized = AllocateLevel(size);
    const TImageSurfaces::Surface level0 = image.surfaces[0];
    if (!resized || !Resample(state, level0.data, image.width, image.height, level0.rowPitch, resized.get(),
                              newWidth, newHeight)) {
        ReportOutOfMemory();
        return false;
    }

    const int32_t previousMipCount = image.mipCount;
    image.ClearSurfaces();
    image.width = newWidth;
    image.height = newHeight;
    image.owned = resized.release();
    image.surfaces[0] = {newWidth * texelBytes, image.owned};
    image.mipCount = 1;
    if (previousMipCount > 1 && options.mips == 1)
        return BuildLevels(state, std::min(previousMipCount, FullMipCount(newWidth, newHeight)));
    return true;
}

bool BuildMipChain(const ConverterOptions& options, ConversionState& state)
{
    if (options.mips == 1)
        return true;
    TImageSurfaces& image = *state.working;
    const int32_t full = FullMipCount(image.width, image.height);
    const int32_t count = (options.mips <= 0 || options.mips > full) ? full : options.mips;
    if (count > 1 && !FitsResizer(state))
        return false;
    return BuildLevels(state, count);
}

#include "Tools/texmill/AlphaModes.h"

#include "convert/AlphaDistanceField.h"
#include "convert/AlphaExpand.h"
#include "image/Image.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsFourByteColour(PixelFormat format) { return format == fmt_unorm8_c4 || format == fmt_unorm8_bgra; }

// Expands the colours of one level in place, through a view that borrows its pixels.
// False when the expansion could not get its working images.
bool ExpandLevel(TImageSurfaces& image, int32_t level)
{
    const TImageSurfaces::Surface& surface = image.surfaces[level];
    if (!surface.data)
        return true;
    RefPtr<VEK::TImage> view = new VEK::TImage;
    view->width = level >= 31 ? 1 : std::max(1, image.width >> level);
    view->height = level >= 31 ? 1 : std::max(1, image.height >> level);
    view->format = fmt_unorm8_c4;
    view->release = nullptr;  // the pixels are the descriptor's
    view->AddLevel(surface.data, surface.rowPitch);
    // Over a level of the converter's own, the expansion fails only for its working images.
    if (!ExpandAlphaColors(view, nullptr, 0.0f, true)) {
        ReportOutOfMemory();
        return false;
    }
    return true;
}

bool ApplyDistanceField(ConversionState& state)
{
    TImageSurfaces& image = *state.working;
    if (state.channels != 4 || !IsFourByteColour(image.format)) {
        std::fprintf(stderr, "texmill: error: distance transform requires RGBA8.\n");
        return false;
    }
    const int32_t width = image.width;
    const int32_t height = image.height;
    const uint64_t planeSize = uint64_t(width) * uint64_t(height);
    std::unique_ptr<uint8_t[]> plane = AllocatePixels(planeSize);
    if (!plane) {
        ReportOutOfMemory();
        return false;
    }
    const TImageSurfaces::Surface& level0 = image.surfaces[0];
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = level0.data + int64_t(y) * level0.rowPitch;
        for (int32_t x = 0; x < width; ++x)
            plane[uint64_t(y) * width + x] = row[4 * int64_t(x) + 3];
    }
    // Over a whole plane, the distance field fails only for its working memory.
    if (!ComputeAlphaDistanceField(Blob{plane.get(), planeSize}, AlphaPlaneBytes{plane.get(), planeSize}, width,
                                   height)) {
        ReportOutOfMemory();
        return false;
    }

    // The colours follow the image's own alpha, which level 0 still holds at this point.
    if (!ExpandLevel(image, 0))
        return false;

    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = level0.data + int64_t(y) * level0.rowPitch;
        for (int32_t x = 0; x < width; ++x)
            row[4 * int64_t(x) + 3] = plane[uint64_t(y) * width + x];
    }
    return true;
}

} // namespace

bool ApplyAlphaMode(const ConverterOptions& options, ConversionState& state)
{
    TImageSurfaces& image = *state.working;
    switch (options.alpha) {
    case AlphaMode_Expand:
        if (state.channels == 4 && IsFourByteColour(image.format)) {
            for (int32_t i = 0; i < image.mipCount && i < TImageSurfaces::kSurfaceCount; ++i) {
                if (!ExpandLevel(image, i))
                    return false;
            }
        }
        return true;
    case AlphaMode_DistanceField:
        return ApplyDistanceField(state);
    case AlphaMode_Unchanged:
    case AlphaMode_NoExpand:
        return true;
    }
    return true;
}

#include "image/DecodeRadiance.h"

#include "image/RadianceScanlines.h"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct DecoderBuffer {
    void operator()(float* pixels) const { stbi_image_free(pixels); }
};

} // namespace

void DecodeRadianceFromMemory(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor)
{
    descriptor->depth = 1;
    descriptor->mipCount = 1;
    descriptor->flags = 0;
    descriptor->format = fmt_invalid;
    descriptor->ClearSurfaces();
    // stb_image counts bytes in an int: a larger file cannot be handed to it whole. The walk
    // refuses every other kind of file too, so the float load never reads one as linear light.
    if (*size > uint64_t(INT_MAX) || !RadianceScanlinesComplete(bytes, *size))
        return;

    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<float, DecoderBuffer> pixels(
        stbi_loadf_from_memory(bytes, int(*size), &width, &height, &channels, 0));
    const PixelFormat format = channels == 3 ? fmt_float32_c3 : channels == 4 ? fmt_float32_c4 : fmt_invalid;
    if (!pixels || format == fmt_invalid || width <= 0 || height <= 0)
        return;
    const int64_t rowPitch = int64_t(channels) * int64_t(sizeof(float)) * width;
    if (rowPitch > INT32_MAX)
        return;
    const uint64_t bytesOfImage = uint64_t(rowPitch) * uint64_t(height);
    uint8_t* owned = new (std::nothrow) uint8_t[bytesOfImage];
    if (!owned)
        return;
    std::memcpy(owned, pixels.get(), bytesOfImage);
    descriptor->width = width;
    descriptor->height = height;
    descriptor->format = format;
    descriptor->owned = owned;
    descriptor->surfaces[0] = {int32_t(rowPitch), owned};
}

#include "image/DecodeRadiance.h"

#include "image/ImageDecoder.h"
#include "image/RadianceScanlines.h"

#include <climits>

ErrorKind DecodeRadianceFromMemory(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor)
{
    descriptor->depth = 1;
    descriptor->mipCount = 1;
    descriptor->flags = 0;
    descriptor->format = fmt_invalid;
    descriptor->ClearSurfaces();
    // The decoder counts bytes in an int: a larger file cannot be handed to it whole. The walk
    // refuses every other kind of file too, so the float load never reads one as linear light.
    if (*size > uint64_t(INT_MAX) || !RadianceScanlinesComplete(bytes, *size))
        return nullptr;

    DecodedPixels decoded;
    const ErrorKind error = DecodeImagePixels(bytes, int32_t(*size), DecodedSamples::Floats, &decoded);
    const int32_t channels = decoded.channels;
    const PixelFormat format = channels == 3 ? fmt_float32_c3 : channels == 4 ? fmt_float32_c4 : fmt_invalid;
    if (error || !decoded.samples || format == fmt_invalid || decoded.width <= 0 || decoded.height <= 0)
        return error;
    const int64_t rowPitch = int64_t(channels) * int64_t(sizeof(float)) * decoded.width;
    if (rowPitch > INT32_MAX)
        return nullptr;
    descriptor->width = decoded.width;
    descriptor->height = decoded.height;
    descriptor->format = format;
    descriptor->owned = decoded.samples.release();
    descriptor->surfaces[0] = {int32_t(rowPitch), descriptor->owned};
    return nullptr;
}

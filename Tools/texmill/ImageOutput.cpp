#include "Tools/texmill/ImageOutput.h"

#include "image/ImageWriter.h"
#include "image/StreamWriteCallback.h"
#include "kernels/SwapRedBlue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Level 0's pixels as the writers take them: either the descriptor's own bytes or a copy.
struct WriterPixels {
    const uint8_t* data = nullptr;
    int32_t rowPitch = 0;
    std::unique_ptr<uint8_t[]> copy;
};

// A copy of level 0 with rows back to back, or level 0 itself when its rows already are.
bool PackLevel0(const ConversionState& state, WriterPixels& pixels)
{
    const TImageSurfaces& image = *state.working;
    const TImageSurfaces::Surface& level0 = image.surfaces[0];
    const int32_t rowBytes = image.width * BytesPerTexel(state);
    if (level0.rowPitch == rowBytes) {
        pixels.data = level0.data;
        pixels.rowPitch = rowBytes;
        return true;
    }
    pixels.copy = AllocatePixels(uint64_t(rowBytes) * uint64_t(image.height));
    if (!pixels.copy) {
        ReportOutOfMemory();
        return false;
    }
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(pixels.copy.get() + int64_t(y) * rowBytes, level0.data + int64_t(y) * level0.rowPitch, rowBytes);
    pixels.data = pixels.copy.get();
    pixels.rowPitch = rowBytes;
    return true;
}

bool SwapBgra(const ConversionState& state, WriterPixels& pixels)
{
    const TImageSurfaces& image = *state.working;
    if (image.surfaces[0].rowPitch != image.width * 4) {
        std::fprintf(stderr, "texmill: error: unsupported line pitch.\n");
        return false;
    }
    // ImageByteSize has bounded the image to int bytes, so the count is within the kernel's range.
    const int32_t count = image.width * image.height;
    pixels.copy = AllocatePixels(uint64_t(count) * 4);
    if (!pixels.copy) {
        ReportOutOfMemory();
        return false;
    }
    SwapRedBlue(count, image.surfaces[0].data, pixels.copy.get());
    pixels.data = pixels.copy.get();
    pixels.rowPitch = image.width * 4;
    return true;
}

// The writers take red first: blue-green-red texels are reordered into a packed copy.
bool SwapBgr(const ConversionState& state, WriterPixels& pixels)
{
    const TImageSurfaces& image = *state.working;
    const TImageSurfaces::Surface& level0 = image.surfaces[0];
    const int64_t rowBytes = int64_t(image.width) * 3;
    pixels.copy = AllocatePixels(uint64_t(rowBytes) * uint64_t(image.height));
    if (!pixels.copy) {
        ReportOutOfMemory();
        return false;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* from = level0.data + int64_t(y) * level0.rowPitch;
        uint8_t* to = pixels.copy.get() + y * rowBytes;
        for (int32_t x = 0; x < image.width; ++x) {
            to[3 * x + 0] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x + 0];
        }
    }
    pixels.data = pixels.copy.get();
    pixels.rowPitch = int32_t(rowBytes);
    return true;
}

// Level 0 as the Radiance writer can take it: rows back to back, and every value one that the
// format holds. It has no sign, no infinity and no NaN, and its exponent byte ends below 2^127;
// the writer would turn other values into arbitrary bytes (a negative one, which resampling can
// leave beside a bright texel, into a bright one). Those become 0, or the largest value below
// 2^127.
bool RadianceTexels(const ConversionState& state, WriterPixels& pixels)
{
    const TImageSurfaces& image = *state.working;
    const TImageSurfaces::Surface& level0 = image.surfaces[0];
    const int64_t rowValues = int64_t(image.width) * state.channels;
    pixels.copy = AllocatePixels(uint64_t(rowValues) * sizeof(float) * uint64_t(image.height));
    if (!pixels.copy) {
        ReportOutOfMemory();
        return false;
    }
    const float largest = std::nextafter(0x1p127f, 0.0f);
    float* to = reinterpret_cast<float*>(pixels.copy.get());
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = level0.data + int64_t(y) * level0.rowPitch;
        for (int64_t i = 0; i < rowValues; ++i, ++to) {
            float value;
            std::memcpy(&value, row + i * int64_t(sizeof(float)), sizeof(float));
            *to = value > 0.0f ? std::min(value, largest) : 0.0f;  // NaN compares false
        }
    }
    pixels.data = pixels.copy.get();
    pixels.rowPitch = int32_t(rowValues * int64_t(sizeof(float)));
    return true;
}

// Writes level 0 through the image writer into the destination's stream, and reports a failure.
bool WriteFile(const ConverterOptions& options, ConversionState& state, ImageFileKind kind, const WriterPixels& pixels)
{
    const TImageSurfaces& image = *state.working;
    const ErrorKind error = WriteImageFile(kind, StreamWriteCallback, &state.stream, image.width, image.height,
                                           state.channels, pixels.data, pixels.rowPitch);
    if (error == Errors::OutOfMemory)
        ReportOutOfMemory();
    else if (error)
        std::fprintf(stderr, "texmill: error: failed to encode output file: %s\n", options.destinationPath);
    return !error;
}

bool WriteHdr(const ConverterOptions& options, ConversionState& state)
{
    const TImageSurfaces& image = *state.working;
    if (!IsFloatWorkingFormat(image.format)) {
        std::fprintf(stderr, "texmill: error: only float format exports are supported in HDR format.\n");
        return false;
    }
    WriterPixels pixels;
    if (!RadianceTexels(state, pixels))
        return false;
    return WriteFile(options, state, ImageFileKind::Hdr, pixels);
}

bool WriteEightBit(const ConverterOptions& options, ConversionState& state)
{
    const TImageSurfaces& image = *state.working;
    WriterPixels pixels;
    switch (image.format) {
    case fmt_unorm8_bgra:
        if (!SwapBgra(state, pixels))
            return false;
        break;
    case fmt_unorm8_bgr:
        if (!SwapBgr(state, pixels))
            return false;
        break;
    case fmt_unorm8_c1:
    case fmt_unorm8_c3:
    case fmt_unorm8_c4:
        if (!PackLevel0(state, pixels))
            return false;
        break;
    default:
        std::fprintf(stderr, "texmill: error: only 8-bit unorm format exports are supported in this format.\n");
        return false;
    }

    const ImageFileKind kind = options.outputKind == OutputKind_PNG   ? ImageFileKind::Png
                               : options.outputKind == OutputKind_BMP ? ImageFileKind::Bmp
                                                                      : ImageFileKind::Tga;
    return WriteFile(options, state, kind, pixels);
}

} // namespace

bool WriteImageOutput(const ConverterOptions& options, ConversionState& state)
{
    const TImageSurfaces& image = *state.working;
    // The writers count rows and whole images in int.
    if (ImageByteSize(image.width, image.height, BytesPerTexel(state)) == 0) {
        ReportImageTooLarge(image.width, image.height);
        return false;
    }
    if (options.outputKind == OutputKind_HDR)
        return WriteHdr(options, state);
    return WriteEightBit(options, state);
}

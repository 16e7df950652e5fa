#include "image/ImageDecoder.h"

#include "image/HeldBlocks.h"

#include <cstring>
#include <new>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_MALLOC(size) HeldAllocate(size)
#define STBI_REALLOC(bytes, size) HeldReallocate(bytes, size)
#define STBI_FREE(bytes) HeldFree(bytes)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
// Debian's header, its 4:2:2 upsampler mended where it needs it (cmake/MendedStbImage.cmake).
#include <texmill_stb_image.h>
#pragma GCC diagnostic pop

bool ProbeImage(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height, int32_t* channels)
{
    HeldBlocksCall held;
    try {
        return stbi_info_from_memory(bytes, length, width, height, channels) != 0;
    } catch (const HeldBlocksExhausted&) {
        return false;
    }
}

ErrorKind DecodeImagePixels(const uint8_t* bytes, int32_t length, DecodedSamples kind, DecodedPixels* image)
{
    HeldBlocksCall held;
    image->samples.reset();
    int width = 0, height = 0;
    int channels = image->channels;
    void* decoded = nullptr;
    try {
        decoded = kind == DecodedSamples::Bytes
                      ? static_cast<void*>(stbi_load_from_memory(bytes, length, &width, &height, &channels, 0))
                      : static_cast<void*>(stbi_loadf_from_memory(bytes, length, &width, &height, &channels, 0));
    } catch (const HeldBlocksExhausted&) {
        return ReportError(Errors::OutOfMemory, "image decoder: no memory for a file of %d bytes", length);
    }
    image->channels = channels;
    if (!decoded)
        return nullptr;
    const uint64_t sampleSize = kind == DecodedSamples::Bytes ? 1 : sizeof(float);
    const uint64_t size = uint64_t(width) * uint64_t(height) * uint64_t(channels) * sampleSize;
    uint8_t* copy = new (std::nothrow) uint8_t[size ? size : 1];
    if (!copy)
        return ReportError(Errors::OutOfMemory, "no room for the %llu bytes of a %d x %d image",
                           static_cast<unsigned long long>(size), width, height);
    std::memcpy(copy, decoded, size);
    image->width = width;
    image->height = height;
    image->samples.reset(copy);
    return nullptr;
}

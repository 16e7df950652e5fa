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

namespace {

// The size the decoder's buffer of a PNG file's image data comes to, as the room it grows in: it
// gathers the data chunks into one buffer, first as large as the first chunk (at least 4 KiB),
// doubled until the next one fits. 0 for other files. The walk stops where a chunk would pass
// the end of the file, which the decoder-input check has refused for data chunks.
uint64_t PngDataRoom(const uint8_t* bytes, int32_t length)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const uint64_t size = uint64_t(length > 0 ? length : 0);
    if (size < 8 || std::memcmp(bytes, kSignature, 8) != 0)
        return 0;
    uint64_t room = 0;
    uint64_t gathered = 0;
    for (uint64_t pos = 8; pos + 12 <= size;) {
        const uint8_t* chunk = bytes + pos;
        const uint64_t data = uint64_t(chunk[0]) << 24 | uint64_t(chunk[1]) << 16 | uint64_t(chunk[2]) << 8 | chunk[3];
        if (data > size - pos - 12 || std::memcmp(chunk + 4, "IEND", 4) == 0)
            break;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
            if (gathered + data > room) {
                if (room == 0)
                    room = data > 4096 ? data : 4096;
                while (gathered + data > room)
                    room *= 2;
            }
            gathered += data;
        }
        pos += 12 + data;
    }
    return room;
}

} // namespace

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
    HeldBlocksCall held(PngDataRoom(bytes, length));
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

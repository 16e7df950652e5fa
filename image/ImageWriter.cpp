#include "image/ImageWriter.h"

#include "image/HeldBlocks.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBIW_MALLOC(size) HeldAllocate(size)
#define STBIW_REALLOC(bytes, size) HeldReallocate(bytes, size)
#define STBIW_FREE(bytes) HeldFree(bytes)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The room for the PNG writer's compressed data: the most it can come to, and first the
// capacity one step short of that, where the data ends for every image that compresses to half
// of its filtered rows or less. The most is for an image that hardly compresses: it is larger
// than the decoder's copy of the image, freed before the writer runs, whose place and pages the
// first room can take.
struct PngRoom {
    uint64_t whole;
    uint64_t first;
};

// The most comes from the library's own compressor: a 2-byte header, a 3-bit block header, each
// filtered byte in at most 9 bits (a literal of its fixed codes; a match takes fewer a byte), a
// 7-bit end code, the last byte padded, a 4-byte checksum.
// Its buffer keeps two ints in front of a capacity that starts at 2 and becomes twice itself and
// one more whenever the bytes reach it.
PngRoom PngCompressedRoom(int32_t width, int32_t height, int32_t components)
{
    const uint64_t filtered = (uint64_t(width) * uint64_t(components) + 1) * uint64_t(height);
    const uint64_t most = 2 + (9 * filtered + 3 + 7 + 7) / 8 + 4;
    uint64_t previous = 0;
    uint64_t capacity = 2;
    while (capacity <= most) {
        previous = capacity;
        capacity = 2 * capacity + 1;
    }
    return {capacity + 2 * sizeof(int), previous + 2 * sizeof(int)};
}

// The library's answer: non-zero when the file went to write.
int Write(ImageFileKind kind, ImageWriteFunction* write, void* context, int32_t width, int32_t height,
          int32_t components, const void* pixels, int32_t rowPitch)
{
    switch (kind) {
    case ImageFileKind::Png: {
        int length = 0;
        unsigned char* png = stbi_write_png_to_mem(static_cast<const unsigned char*>(pixels), rowPitch, width, height,
                                                   components, &length);
        if (!png)
            return 0;
        write(context, png, length);
        STBIW_FREE(png);
        return 1;
    }
    case ImageFileKind::Bmp:
        return stbi_write_bmp_to_func(write, context, width, height, components, pixels);
    case ImageFileKind::Tga:
        return stbi_write_tga_to_func(write, context, width, height, components, pixels);
    case ImageFileKind::Hdr:
        return stbi_write_hdr_to_func(write, context, width, height, components, static_cast<const float*>(pixels));
    }
    return 0;
}

} // namespace

ErrorKind WriteImageFile(ImageFileKind kind, ImageWriteFunction* write, void* context, int32_t width, int32_t height,
                         int32_t components, const void* pixels, int32_t rowPitch)
{
    const bool png = kind == ImageFileKind::Png && width > 0 && height > 0 && components > 0;
    const PngRoom room = png ? PngCompressedRoom(width, height, components) : PngRoom{0, 0};
    HeldBlocksCall held(room.whole, room.first);
    int written = 0;
    try {
        written = Write(kind, write, context, width, height, components, pixels, rowPitch);
    } catch (const HeldBlocksExhausted&) {
        return ReportError(Errors::OutOfMemory, "image writer: no memory for a %d x %d image of %d channels", width,
                           height, components);
    }
    if (!written)
        return ReportError(Errors::InvalidFormat, "image writer: refused a %d x %d image of %d channels", width, height,
                           components);
    return nullptr;
}

void DisableTgaRunLengthEncoding()
{
    stbi_write_tga_with_rle = 0;
}

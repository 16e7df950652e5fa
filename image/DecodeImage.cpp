#include "image/DecodeImage.h"

#include "image/DdsHeader.h"
#include "image/DdsReader.h"
#include "image/DecoderInput.h"

#include <stb_image.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

PixelFormat FormatOfChannels(int channels)
{
    switch (channels) {
    case 1: return fmt_unorm8_c1;
    case 2: return fmt_unorm8_c2;
    case 3: return fmt_unorm8_c3;
    case 4: return fmt_unorm8_c4;
    default: return fmt_invalid;
    }
}

} // namespace

void DecodeImageFromMemory(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor)
{
    if (*size >= 4) {
        uint32_t magic;
        std::memcpy(&magic, bytes, sizeof(magic));
        if (magic == Dds::kMagic) {
            LayoutDdsSurfaces(bytes, size, descriptor);
            return;
        }
    }

    descriptor->depth = 1;
    descriptor->mipCount = 1;
    descriptor->flags = 0;
    descriptor->format = fmt_invalid;
    descriptor->ClearSurfaces();
    // stb_image counts bytes in an int: a larger file cannot be handed to it whole.
    if (*size > uint64_t(INT_MAX))
        return;
    // Only a file that holds all the decoder will read goes to it (mended where it may be).
    std::vector<uint8_t> mended;
    if (!PrepareDecoderInput(bytes, *size, &mended))
        return;
    if (!mended.empty())
        bytes = mended.data();
    const uint64_t inputSize = mended.empty() ? *size : mended.size();
    if (inputSize > uint64_t(INT_MAX))
        return;
    const int length = int(inputSize);

    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
        descriptor->width = width;
        descriptor->height = height;
        descriptor->format = FormatOfChannels(channels);
    }

    // Asked for the file's own channel count, the decoder's PIC reader takes the count it was
    // handed when it fails before setting one, and converts its freed buffer to that many
    // channels; four is the count it converts from, which it returns untouched.
    channels = 4;
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 0);
    const PixelFormat format = FormatOfChannels(channels);
    if (!pixels || format == fmt_invalid || width <= 0 || height <= 0) {
        stbi_image_free(pixels);
        descriptor->format = fmt_invalid;
        return;
    }
    const int64_t rowPitch = int64_t(channels) * width;
    const uint64_t bytesOfImage = uint64_t(rowPitch) * uint64_t(height);
    if (rowPitch > INT32_MAX) {
        stbi_image_free(pixels);
        descriptor->format = fmt_invalid;
        return;
    }
    descriptor->width = width;
    descriptor->height = height;
    descriptor->format = format;
    descriptor->owned = new uint8_t[bytesOfImage];
    std::memcpy(descriptor->owned, pixels, bytesOfImage);
    stbi_image_free(pixels);
    descriptor->surfaces[0] = {int32_t(rowPitch), descriptor->owned};
}

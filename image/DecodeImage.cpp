#include "image/DecodeImage.h"

#include "image/DdsHeader.h"
#include "image/DdsReader.h"
#include "image/DecoderInput.h"
#include "image/ImageDecoder.h"

#include <climits>
#include <cstring>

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

ErrorKind DecodeImageFromMemory(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor)
{
    if (*size >= 4) {
        uint32_t magic;
        std::memcpy(&magic, bytes, sizeof(magic));
        if (magic == Dds::kMagic) {
            LayoutDdsSurfaces(bytes, size, descriptor);
            return nullptr;
        }
    }

    descriptor->depth = 1;
    descriptor->mipCount = 1;
    descriptor->flags = 0;
    descriptor->format = fmt_invalid;
    descriptor->ClearSurfaces();
    // The decoder counts bytes in an int: a larger file cannot be handed to it whole.
    if (*size > uint64_t(INT_MAX))
        return nullptr;
    // Only a file that holds all the decoder will read goes to it (mended where it may be).
    ByteBuffer mended;
    switch (PrepareDecoderInput(bytes, *size, &mended)) {
    case DecoderInputAnswer::Decodable: break;
    case DecoderInputAnswer::Refused: return nullptr;
    case DecoderInputAnswer::OutOfMemory:
        return ReportError(Errors::OutOfMemory, "decoder input: no memory to check or mend a file of %llu bytes",
                           static_cast<unsigned long long>(*size));
    }
    if (!mended.Empty())
        bytes = mended.Data();
    const uint64_t inputSize = mended.Empty() ? *size : mended.Size();
    if (inputSize > uint64_t(INT_MAX))
        return nullptr;
    const int length = int(inputSize);

    int32_t width = 0, height = 0, channels = 0;
    if (ProbeImage(bytes, length, &width, &height, &channels)) {
        descriptor->width = width;
        descriptor->height = height;
        descriptor->format = FormatOfChannels(channels);
    }

    // Asked for the file's own channel count, the decoder's PIC reader takes the count it was
    // handed when it fails before setting one, and converts its freed buffer to that many
    // channels; four is the count it converts from, which it returns untouched.
    DecodedPixels decoded;
    decoded.channels = 4;
    const ErrorKind error = DecodeImagePixels(bytes, length, DecodedSamples::Bytes, &decoded);
    const PixelFormat format = FormatOfChannels(decoded.channels);
    descriptor->format = fmt_invalid;
    if (error || !decoded.samples || format == fmt_invalid || decoded.width <= 0 || decoded.height <= 0)
        return error;
    const int64_t rowPitch = int64_t(decoded.channels) * decoded.width;
    if (rowPitch > INT32_MAX)
        return nullptr;
    descriptor->width = decoded.width;
    descriptor->height = decoded.height;
    descriptor->format = format;
    descriptor->owned = decoded.samples.release();
    descriptor->surfaces[0] = {int32_t(rowPitch), descriptor->owned};
    return nullptr;
}

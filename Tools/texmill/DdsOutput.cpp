/*
 * Writes a DDS file from the working image. It checks the format and level count, appends the
 * signature, header and DX10 extension, and checks the profile. Then, for each level, it prepares
 * padded encoder texels, encodes them into a block buffer and appends that buffer. One
 * DdsLevelTexels serves every level, so its level-0-sized buffers are reused, and the size check
 * on level 0 covers every smaller level. Each failure returns 1 after one message, and whatever
 * was already appended stays in the stream.
 */
#include "Tools/texmill/DdsOutput.h"

#include "Tools/texmill/ConversionState.h"

#include "Tools/texmill/DdsLevelTexels.h"
#include "Tools/texmill/DdsOutputHeader.h"
#include "Tools/texmill/ProfilePreset.h"
#include "convert/BlockPadding.h"
#include "image/DdsHeader.h"
#include "texcomp/BC6H.h"
#include "texcomp/TextureCompressor.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace {

// The working formats the converter hands over (plain 8-bit and 32-bit float layouts).
bool IsEncodableFormat(PixelFormat format)
{
    const PixelFormatDesc& desc = GetPixelFormatDesc(format);
    // Only plain, unblocked formats with channels pass, the kind that ConvertUncompressed in
    // DdsLevelTexels takes texel by texel.
    return desc.blockSize == 1 && desc.channelCount > 0;
}

// Signature, header and DX10 extension, in this order.
ErrorKind AppendHeaders(const TImageSurfaces& working, CompressionMethod compression, VEK::IPersistStream* stream)
{
    Dds::Header header;
    Dds::HeaderDx10 extension;
    MakeDdsOutputHeader(working.width, working.height, working.mipCount, compression, &header, &extension);
    const uint32_t magic = Dds::kMagic;
    ErrorKind error = stream->AppendBytes(&magic, sizeof(magic));
    if (!error)
        error = stream->AppendBytes(&header, sizeof(header));
    if (!error)
        error = stream->AppendBytes(&extension, sizeof(extension));
    return error;
}

} // namespace

void EncodeDdsLevel(const rgba_surface& surface, uint8_t* blocks, const ConverterOptions& options, bool withAlpha)
{
    // WriteDdsOutput calls this only for methods with a nonzero DXGI format, which are exactly the
    // four cases here.
    switch (options.compression) {
        case Compression_BC1: CompressBlocksBC1(&surface, blocks); break;
        case Compression_BC3: CompressBlocksBC3(&surface, blocks); break;
        case Compression_BC7: {
            bc7_enc_settings settings;
            ChooseBc7Preset(options.profile, withAlpha, &settings);
            CompressBlocksBC7(&surface, blocks, &settings);
            break;
        }
        case Compression_BC6H: {
            bc6h_enc_settings settings;
            ChooseBc6hPreset(options.profile, &settings);
            CompressBlocksBC6H(&surface, blocks, &settings);
            break;
        }
    }
}

int32_t WriteDdsOutput(const TImageSurfaces& working, const ConverterOptions& options, VEK::IPersistStream* stream,
                       FILE* errors)
{
    // Only what the earlier stages can leave gets this far; anything else would have the
    // encoder read texels that are not there.
    if (!IsEncodableFormat(working.format) || working.mipCount < 1 ||
        working.mipCount > TImageSurfaces::kSurfaceCount || DxgiFormatOfCompression(options.compression) == 0) {
        std::fprintf(errors, "texmill: error: unsupported format.\n");
        return 1;
    }

    if (ErrorKind error = AppendHeaders(working, options.compression, stream)) {
        std::fprintf(errors, "texmill: error: failed to to write output file: %s with error: %s",
                     options.destinationPath, error);
        return 1;
    }

    if (!IsProfileAccepted(options.compression, options.profile)) {
        std::fprintf(errors, "texmill: error: unsupported profile.\n");
        return 1;
    }

    // An image with no width or height still gets every level. LevelSide makes each side at least
    // 1, and Prepare receives null data, so it encodes zero texels.
    const bool hasTexels = working.width > 0 && working.height > 0;
    const int32_t width0 = LevelSide(working.width, 0);
    const int32_t height0 = LevelSide(working.height, 0);
    const PixelFormat encoderFormat = options.compression == Compression_BC6H ? fmt_float16_c4 : fmt_unorm8_c4;
    DdsLevelTexels texels(width0, height0, encoderFormat);
    // The kit takes 32-bit sides and row pitches; level 0's are the largest.
    if (PaddedSide(uint32_t(width0), 4) * uint64_t(texels.TexelSize()) > uint64_t(INT32_MAX) ||
        PaddedSide(uint32_t(height0), 4) > uint64_t(INT32_MAX)) {
        ReportImageTooLarge(working.width, working.height, errors);
        return 1;
    }
    // Only BC7 uses this, in EncodeDdsLevel, to choose between its presets with and without alpha.
    const bool withAlpha = Bc7EncodesAlpha(options.alpha, working.format);
    const uint64_t blockBytes = BlockBytesOfCompression(options.compression);

    for (int32_t i = 0; i < working.mipCount; ++i) {
        const int32_t w = LevelSide(working.width, i);
        const int32_t h = LevelSide(working.height, i);
        const TImageSurfaces::Surface& level = working.surfaces[i];
        rgba_surface surface;
        if (!texels.Prepare(w, h, working.format, hasTexels ? level.data : nullptr, level.rowPitch, &surface)) {
            ReportOutOfMemory(errors);
            return 1;
        }

        // The surface sides are multiples of 4, so this counts whole blocks. A 5 x 3 level pads to
        // 8 x 4, which is two blocks: 16 bytes with BC1, or 32 with the 16-byte methods.
        const uint64_t size = uint64_t(surface.width / 4) * uint64_t(surface.height / 4) * blockBytes;
        // Each level gets its own buffer, freed at the end of the iteration, so only one level's
        // blocks are held at a time.
        std::unique_ptr<uint8_t[]> blocks(new (std::nothrow) uint8_t[size]);
        if (!blocks) {
            ReportOutOfMemory(errors);
            return 1;
        }
        EncodeDdsLevel(surface, blocks.get(), options, withAlpha);
        if (ErrorKind failed = stream->AppendBytes(blocks.get(), size)) {
            std::fprintf(errors, "Write failed. %s", failed);
            return 1;
        }
    }
    return 0;
}

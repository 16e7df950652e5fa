#include "Tools/texmill/SourceLoading.h"

#include "blocks/PageCompressBlock.h"
#include "convert/BlockDecode.h"
#include "fs/FileWriteStream.h"
#include "fs/MountTable.h"
#include "image/DdsHeader.h"
#include "image/DecodeImage.h"
#include "image/DecodeRadiance.h"
#include "image/RawHeightmap.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kOpenRead = 1;


// Channel count of a format the converter works on, 0 for one it refuses.
int32_t ChannelsOf(PixelFormat format)
{
    switch (format) {
    case fmt_float32_c1:
    case fmt_unorm8_c1:
        return 1;
    case fmt_float32_c3:
    case fmt_unorm8_c3:
    case fmt_unorm8_bgr:
        return 3;
    case fmt_float32_c4:
    case fmt_unorm8_c4:
    case fmt_unorm8_bgra:
    case fmt_unorm_bc1:
    case fmt_unorm_bc2:
    case fmt_unorm_bc3:
    case fmt_unorm_bc7:
        return 4;
    default:
        return 0;
    }
}

bool IsBlockCompressed(PixelFormat format)
{
    return format == fmt_unorm_bc1 || format == fmt_unorm_bc2 || format == fmt_unorm_bc3 || format == fmt_unorm_bc7;
}

// A DDS file whose pixel format has 32-bit RGB texels without alpha (the X8 layouts) leaves
// its fourth byte undefined; the converter reads it as alpha, so it is made opaque, on every
// level the later stages read.
void MakeUnusedAlphaOpaque(const uint8_t* bytes, uint64_t size, TImageSurfaces& source)
{
    if (source.format != fmt_unorm8_c4 || size < Dds::kHeaderSize)
        return;
    uint32_t magic;
    std::memcpy(&magic, bytes, sizeof(magic));
    if (magic != Dds::kMagic)
        return;
    Dds::Header header;
    std::memcpy(&header, bytes + 4, sizeof(header));
    const Dds::PixelFormatHeader& pf = header.ddspf;
    if ((pf.dwFlags & Dds::kPfFourCC) || !(pf.dwFlags & Dds::kPfRgb) || (pf.dwFlags & Dds::kPfAlphaPixels) ||
        pf.dwRGBBitCount != 32)
        return;
    const int32_t levels = std::min(source.mipCount, TImageSurfaces::kSurfaceCount);
    for (int32_t i = 0; i < levels; ++i) {
        TImageSurfaces::Surface& surface = source.surfaces[i];
        if (!surface.data)
            continue;
        const int32_t w = LevelSide(source.width, i);
        const int32_t h = LevelSide(source.height, i);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = surface.data + int64_t(y) * surface.rowPitch;
            for (int32_t x = 0; x < w; ++x)
                row[4 * int64_t(x) + 3] = 255;
        }
    }
}

// A cube map is read as its +X face with that face's own levels: surface 6i becomes level i, and
// the descriptor becomes a plain chain of them. The other faces are not read.
void TakePlusXFace(TImageSurfaces& source)
{
    constexpr int32_t kFaces = 6;
    const int32_t levels = std::clamp(source.mipCount, 1, TImageSurfaces::kSurfaceCount / kFaces);
    TImageSurfaces::Surface plusX[TImageSurfaces::kSurfaceCount / kFaces];
    for (int32_t i = 0; i < levels; ++i)
        plusX[i] = source.surfaces[kFaces * i];
    for (int32_t i = 0; i < TImageSurfaces::kSurfaceCount; ++i)
        source.surfaces[i] = i < levels ? plusX[i] : TImageSurfaces::Surface{};
    source.mipCount = levels;
    source.depth = 1;
    source.flags &= ~TImageSurfaces::kFlagCubeMap;
}

// Keeps the levels the later stages read, which take the surfaces as a plain chain: every
// level for a DDS output, level 0 alone for the other outputs (which write level 0 alone).
// False when one of them holds no texels: a cube map without face +X has none, and a cube
// face's levels past the end of its chain have none.
bool KeepLevelsRead(const ConverterOptions& options, TImageSurfaces& source)
{
    if (source.flags & TImageSurfaces::kFlagCubeMap)
        TakePlusXFace(source);
    const int32_t levels =
        options.outputKind == OutputKind_DDS ? std::clamp(source.mipCount, 1, TImageSurfaces::kSurfaceCount) : 1;
    for (int32_t i = 0; i < levels; ++i)
        if (!source.surfaces[i].data || source.surfaces[i].rowPitch <= 0)
            return false;
    source.mipCount = levels;
    return true;
}

// Decodes the block-compressed source into state.decoded, which becomes the working descriptor.
bool DecodeBlockCompressedSource(ConversionState& state)
{
    const TImageSurfaces& source = state.source;
    TImageSurfaces& decoded = state.decoded;
    const int32_t levels = source.mipCount;

    uint64_t total = 0;
    for (int32_t i = 0; i < levels; ++i) {
        const int64_t w = LevelSide(source.width, i);
        const int64_t h = LevelSide(source.height, i);
        if (w * 4 > INT32_MAX) {
            ReportImageTooLarge(source.width, source.height);
            return false;
        }
        total += uint64_t(w) * 4 * uint64_t(h);
    }
    std::unique_ptr<uint8_t[]> pixels = AllocatePixels(total);
    if (!pixels) {
        ReportOutOfMemory();
        return false;
    }

    decoded.height = source.height;
    decoded.width = source.width;
    decoded.depth = source.depth;
    decoded.flags = source.flags;
    decoded.format = fmt_unorm8_c4;
    decoded.owned = pixels.release();
    decoded.mipCount = levels;
    uint64_t offset = 0;
    for (int32_t i = 0; i < levels; ++i) {
        const int32_t w = LevelSide(source.width, i);
        const int32_t h = LevelSide(source.height, i);
        const TImageSurfaces::Surface& from = source.surfaces[i];
        uint8_t* level = decoded.owned + offset;
        decoded.surfaces[i] = {w * 4, level};
        DecodeBlockImage(w, h, source.format, from.rowPitch, from.data, w * 4, level);
        offset += uint64_t(w) * 4 * uint64_t(h);
    }
    state.working = &decoded;
    return true;
}

// Reads the whole source block into state.sourceBytes; prints message on failure. A container
// may claim far more bytes than its stored pages can decode to: such a claim is refused before
// the buffer for it is made.
bool ReadWholeSource(const ConverterOptions& options, ConversionState& state, uint64_t size, const char* message)
{
    if (auto* container = dynamic_cast<VEK::CPageCompressBlock*>(state.sourceBlock.Get()))
        if (ErrorKind error = container->CheckSizeClaim()) {
            std::fprintf(stderr, message, options.sourcePath, error);
            return false;
        }
    state.sourceBytes = AllocatePixels(size);
    if (!state.sourceBytes) {
        std::fprintf(stderr, message, options.sourcePath, Errors::OutOfMemory);
        return false;
    }
    if (size == 0)
        return true;
    if (ErrorKind error = state.sourceBlock->Read(0, state.sourceBytes.get(), size)) {
        std::fprintf(stderr, message, options.sourcePath, error);
        state.sourceBytes.reset();
        return false;
    }
    return true;
}

} // namespace

bool OpenSourceAndDestination(const ConverterOptions& options, ConversionState& state)
{
    if (ErrorKind error = FS::OpenFile(&state.sourceBlock, options.sourcePath, kOpenRead)) {
        std::fprintf(stderr, "texmill: error: failed to open input file: %s with error: %s\n", options.sourcePath,
                     error);
        return false;
    }
    if (ErrorKind error = OpenFileForWrite(&state.stream, options.destinationPath)) {
        std::fprintf(stderr, "texmill: error: failed to open output file: %s with error: %s\n",
                     options.destinationPath, error);
        return false;
    }
    return true;
}

bool LoadSource(const ConverterOptions& options, ConversionState& state)
{
    const char* const readFailed = options.rawSource
                                       ? "texmill: error: failed read marl raw file! %s with error: %s\n"
                                       : "texmill: error: failed to read input file: %s with error: %s\n";
    // A size that cannot be told is a failed read, never an empty source.
    uint64_t size = 0;
    if (ErrorKind error = state.sourceBlock->QuerySize(&size)) {
        std::fprintf(stderr, readFailed, options.sourcePath, error);
        return false;
    }
    if (!ReadWholeSource(options, state, size, readFailed))
        return false;
    state.sourceHash = VEK::HashBytes(state.sourceBytes.get(), size);
    state.road = ChooseSourceRoad(options, state.sourceBytes.get(), size);
    ErrorKind decodeError = nullptr;
    if (state.road == SourceRoad::RawHeightmap) {
        // The allocator aligns to 16 bytes, so the samples may be read in place.
        const auto* samples = reinterpret_cast<const uint16_t*>(state.sourceBytes.get());
        decodeError = LoadRawHeightmap(samples, &size, &state.source);
        state.sourceBytes.reset();
    } else if (state.road == SourceRoad::RadianceFloat) {
        decodeError = DecodeRadianceFromMemory(state.sourceBytes.get(), &size, &state.source);
    } else {
        decodeError = DecodeImageFromMemory(state.sourceBytes.get(), &size, &state.source);
    }

    std::fprintf(stdout, "texmill: Converting %s to %s...\n", options.sourcePath, options.destinationPath);
    // A build log (a pipe, so fully buffered) shows the step while it runs, not once it ended.
    std::fflush(stdout);

    // The decoders answer nothing but memory they could not have: a file they cannot read is
    // refused by its format below.
    if (decodeError) {
        ReportOutOfMemory();
        return false;
    }

    const int32_t channels = ChannelsOf(state.source.format);
    if (channels == 0) {
        std::fprintf(stderr, "texmill: error: unsupported format.\n");
        return false;
    }
    // An image without texels (a raw file of the wrong size) has nothing to convert.
    if (state.source.width <= 0 || state.source.height <= 0) {
        std::fprintf(stderr, "texmill: error: the source image is empty.\n");
        return false;
    }
    if (!KeepLevelsRead(options, state.source)) {
        std::fprintf(stderr, "texmill: error: unsupported format.\n");
        return false;
    }
    if (state.road == SourceRoad::Image)
        MakeUnusedAlphaOpaque(state.sourceBytes.get(), size, state.source);
    state.channels = channels;
    state.working = &state.source;
    if (IsBlockCompressed(state.source.format))
        return DecodeBlockCompressedSource(state);
    return true;
}

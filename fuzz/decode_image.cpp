// Fuzz target: source decoding from memory, the converter's road for every source file that is
// not a raw heightmap: DecodeImageFromMemory (DDS layout or stb_image), then the converter's
// LoadSource stage on the same bytes in a memory block (format check, opaque X8 alpha, block
// decoding of every level as for DDS output).
// Checks beyond "no crash":
// - two decodes of the same bytes, after different garbage was left on the stack, give the same
//   descriptor and the same pixels (the output is a function of the input bytes alone);
// - a DDS file's surfaces lie inside its bytes; a decoded image's level 0 is width x height
//   texels of its channel count;
// - LoadSource's source descriptor agrees with the direct decode, pixel for pixel where stb
//   decoded it and surface for surface where the DDS reader laid it out (a cube map's face +X
//   with its levels);
// - every level LoadSource leaves behind can be read whole.
// Inputs declaring more than kPixelLimit pixels are skipped unless the decoder-input check
// stops them before the decoder (see the entry).
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/SourceLoading.h"
#include "blocks/MemoryBlock.h"
#include "fuzz/DdsChecks.h"
#include "fuzz/FuzzSupport.h"
#include "image/DecodeImage.h"
#include "image/DecoderInput.h"

#include <stb_image.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kPixelLimit = 16 << 20;

bool IsDds(const uint8_t* data, size_t size)
{
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

uint64_t Level0Bytes(const TImageSurfaces& image)
{
    return uint64_t(image.surfaces[0].rowPitch) * uint64_t(image.height);
}

__attribute__((noinline)) void Decode(const uint8_t* data, size_t size, uint8_t garbage, TImageSurfaces* out)
{
    ScribbleStack(garbage);
    uint64_t length = size;
    DecodeImageFromMemory(data, &length, out);
    FUZZ_CHECK(length == size);
}

// Reads every byte of each level the working descriptor holds, for the address sanitizer.
void ReadLevels(const ConversionState& state)
{
    const TImageSurfaces& image = *state.working;
    const PixelFormatDesc& desc = GetPixelFormatDesc(image.format);
    const int32_t levels = std::clamp(image.mipCount, 1, TImageSurfaces::kSurfaceCount);
    uint8_t sum = 0;
    for (int32_t i = 0; i < levels; ++i) {
        const TImageSurfaces::Surface& surface = image.surfaces[i];
        if (!surface.data || desc.blockSize != 1)
            continue;
        const uint64_t w = FuzzDds::LevelSide(image.width, i);
        const uint64_t h = FuzzDds::LevelSide(image.height, i);
        const uint64_t rowBytes = w * uint64_t(desc.bitsPerPixel) / 8;
        FUZZ_CHECK(uint64_t(surface.rowPitch) >= rowBytes);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < rowBytes; ++x)
                sum += surface.data[y * uint64_t(surface.rowPitch) + x];
    }
    volatile uint8_t keep = sum;
    (void)keep;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool dds = IsDds(data, size);
    // A file that truly describes a huge image (a small GIF frame on a huge screen) costs the
    // decoder seconds and gigabytes: left out to keep runs going. One whose bytes cannot describe
    // it is refused before the decoder runs, and is read like any other.
    int w = 0, h = 0, c = 0;
    ByteBuffer mended;
    if (!dds && stbi_info_from_memory(data, static_cast<int>(std::min<size_t>(size, INT32_MAX)), &w, &h, &c) &&
        uint64_t(w) * uint64_t(h) > kPixelLimit &&
        PrepareDecoderInput(data, size, &mended) == DecoderInputAnswer::Decodable)
        return 0;
    TImageSurfaces first;
    TImageSurfaces second;
    Decode(data, size, 0x00, &first);
    Decode(data, size, 0xFF, &second);
    FuzzDds::CheckSameFields(first, second);
    if (dds) {
        FuzzDds::CheckSurfacesInside(first, data, size);
        for (int32_t s = 0; s < TImageSurfaces::kSurfaceCount; ++s)
            FUZZ_CHECK(first.surfaces[s].data == second.surfaces[s].data);
    } else if (first.surfaces[0].data) {
        const int32_t channels = GetPixelFormatDesc(first.format).channelCount;
        FUZZ_CHECK(channels >= 1 && channels <= 4);
        FUZZ_CHECK(first.width > 0 && first.height > 0);
        FUZZ_CHECK(first.surfaces[0].rowPitch == first.width * channels);
        FUZZ_CHECK(first.surfaces[0].data == first.owned);
        FUZZ_CHECK(second.surfaces[0].rowPitch == first.surfaces[0].rowPitch);
        FUZZ_CHECK(std::memcmp(first.owned, second.owned, Level0Bytes(first)) == 0);
    } else {
        FUZZ_CHECK(second.surfaces[0].data == nullptr);
    }

    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock);
    FUZZ_CHECK(block->Assign(data, size) == nullptr);
    ConversionState state;
    state.sourceBlock = block;
    ConverterOptions options;
    options.sourcePath = dds ? "source.dds" : "source.png";
    options.destinationPath = "out.dds";
    options.outputKind = OutputKind_DDS;
    const bool loaded = LoadSource(options, state);
    if (state.sourceBytes) {
        // A cube map's source descriptor becomes its +X face: surface 6i is level i.
        const bool plusX = (first.flags & TImageSurfaces::kFlagCubeMap) &&
                           !(state.source.flags & TImageSurfaces::kFlagCubeMap);
        if (plusX) {
            FUZZ_CHECK(state.source.width == first.width && state.source.height == first.height);
            FUZZ_CHECK(state.source.format == first.format && state.source.depth == 1);
            FUZZ_CHECK(state.source.mipCount >= 1 && state.source.mipCount <= TImageSurfaces::kSurfaceCount / 6);
        } else {
            FuzzDds::CheckSameFields(first, state.source);
        }
        const uint8_t* bytes = state.sourceBytes.get();
        for (int32_t s = 0; s < TImageSurfaces::kSurfaceCount; ++s) {
            TImageSurfaces::Surface direct = first.surfaces[s];
            if (plusX)
                direct = s < state.source.mipCount ? first.surfaces[6 * s] : TImageSurfaces::Surface{};
            const TImageSurfaces::Surface& loadedSurface = state.source.surfaces[s];
            FUZZ_CHECK((direct.data == nullptr) == (loadedSurface.data == nullptr));
            FUZZ_CHECK(direct.rowPitch == loadedSurface.rowPitch);
            if (dds && direct.data)
                FUZZ_CHECK(loadedSurface.data - bytes == direct.data - data);
        }
        if (!dds && first.surfaces[0].data)
            FUZZ_CHECK(std::memcmp(first.owned, state.source.owned, Level0Bytes(first)) == 0);
    }
    if (loaded)
        ReadLevels(state);
    return 0;
}

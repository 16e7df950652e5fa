// Fuzz target: the converter's whole road for one source, from opening it through the mount table
// to closing the output: source loading and decoding, alpha mode, resize, mip chain, the DDS or
// image writer. Input: seven option bytes, then the source file.
//   byte 0: the output: DDS with BC1, BC3, BC6H or BC7, PNG, BMP, TGA or HDR;
//   byte 1: the profile; byte 2: the alpha mode ("0", "1", "noexpand", "SDF");
//   byte 3: mips (-1, the full chain, to 4); bytes 4 and 5: out_width and out_height (0 to 127,
//   0 not given); byte 6: the source's extension, "raw" when it is a multiple of 5, else "img".
// Under the sanitizers the encoders' searches cost up to a millisecond a texel, so a large
// output would take minutes: the profile of a DDS output is held down by the texels of its level
// 0 (above 1024 no "veryslow", above 4096 no "slow", above 16384 nothing slower than "veryfast",
// above 65536 "ultrafast" alone), and sources that declare more than 1M texels (or containers
// holding more than 64 MiB) are left out of the run, though not out of the converter: the road
// of such a source takes seconds even to PNG. A source whose bytes cannot describe the texels
// it declares is refused before the decoder runs and stays in.
// Checks beyond "no crash":
// - the road runs twice, after different garbage was left on the stack, and both runs agree on
//   success and on the output's bytes; a run that fails leaves no output file;
// - a success leaves a whole output that reads back at the size the options give: a DDS file
//   whose header, levels and byte count are those of the compression, the size and the level
//   count; PNG, BMP, TGA and HDR files the decoder reads whole at that size.
#include "Tools/texmill/AlphaModes.h"
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/DdsOutputHeader.h"
#include "Tools/texmill/OutputStage.h"
#include "Tools/texmill/ResizeAndMips.h"
#include "Tools/texmill/SourceLoading.h"
#include "fs/MountTable.h"
#include "fuzz/DdsChecks.h"
#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzSupport.h"
#include "image/DdsHeader.h"
#include "image/DdsReader.h"
#include "image/DecodeImage.h"
#include "image/DecoderInput.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kOptionBytes = 7;
constexpr uint64_t kTexelLimit = 1u << 20;
constexpr uint64_t kContentLimit = 64u << 20;

// The most searching profile an output of `texels` texels in level 0 is encoded with here.
EncoderProfile CheapestEnough(int64_t texels)
{
    if (texels <= 1024)
        return Profile_VerySlow;
    if (texels <= 4096)
        return Profile_Slow;
    if (texels <= 16384)
        return Profile_Basic;
    return texels <= 65536 ? Profile_VeryFast : Profile_UltraFast;
}

using FuzzFolder::Folder;
using FuzzFolder::WriteFile;

struct Choice {
    OutputKind kind;
    CompressionMethod compression;
    const char* extension;
};

constexpr Choice kChoices[] = {
    {OutputKind_DDS, Compression_BC1, "dds"},  {OutputKind_DDS, Compression_BC3, "dds"},
    {OutputKind_DDS, Compression_BC6H, "dds"}, {OutputKind_DDS, Compression_BC7, "dds"},
    {OutputKind_PNG, Compression_BC3, "png"},  {OutputKind_BMP, Compression_BC3, "bmp"},
    {OutputKind_TGA, Compression_BC3, "tga"},  {OutputKind_HDR, Compression_BC3, "hdr"},
};
constexpr AlphaMode kAlphaModes[] = {AlphaMode_Unchanged, AlphaMode_Expand, AlphaMode_NoExpand,
                                     AlphaMode_DistanceField};

// Texels the decoder would allocate for the content: a DDS file's level 0, or what the image
// decoder's probe reports; 0 when neither knows the file, or when one declaring more than the
// run's limit goes no further than the decoder-input check.
uint64_t DeclaredTexels(const std::vector<uint8_t>& content)
{
    if (content.size() >= Dds::kHeaderSize && std::memcmp(content.data(), "DDS ", 4) == 0) {
        uint32_t height, width;
        std::memcpy(&height, content.data() + 12, 4);
        std::memcpy(&width, content.data() + 16, 4);
        return uint64_t(width) * height;
    }
    int w = 0, h = 0, c = 0;
    if (!stbi_info_from_memory(content.data(), int(std::min<size_t>(content.size(), INT_MAX)), &w, &h, &c))
        return 0;
    const uint64_t texels = uint64_t(uint32_t(w)) * uint32_t(h);
    ByteBuffer mended;
    if (texels > kTexelLimit &&
        PrepareDecoderInput(content.data(), content.size(), &mended) != DecoderInputAnswer::Decodable)
        return 0;
    return texels;
}

// The texels the source declares, from its content as the converter reads it (through a
// container when it is one); false when it is too large for the run. A source the road refuses
// at once counts as none.
bool SourceTexels(const char* sourcePath, bool raw, uint64_t* texels)
{
    *texels = 0;
    RefPtr<VEK::IBlock> block;
    uint64_t size = 0;
    if (FS::OpenFile(&block, sourcePath, 1) || block->QuerySize(&size))
        return true;
    if (size > kContentLimit)
        return false;
    std::vector<uint8_t> content(size);
    if (size && block->Read(0, content.data(), size))
        return true;
    *texels = raw ? size / 2 : DeclaredTexels(content);
    return *texels <= kTexelLimit;
}

struct Run {
    bool converted = false;
    int32_t width = 0, height = 0, mipCount = 0;  // of the working image before resize and mips
    std::vector<uint8_t> output;
};

__attribute__((noinline)) Run RunRoad(const ConverterOptions& options, uint8_t garbage)
{
    ScribbleStack(garbage);
    Run run;
    {
        KeptFileWrite kept;
        ConversionState state;
        run.converted = OpenSourceAndDestination(options, state) && LoadSource(options, state);
        if (run.converted) {
            run.width = state.working->width;
            run.height = state.working->height;
            run.mipCount = state.working->mipCount;
        }
        run.converted = run.converted && ApplyAlphaMode(options, state) && ResizeLevel0(options, state) &&
                        BuildMipChain(options, state) && WriteOutput(options, state) &&
                        CloseOutput(options, state, &kept);
        if (!run.converted)
            DiscardOutput(state);
    }
    // A failed road leaves no output behind.
    FUZZ_CHECK(FuzzFolder::ReadFile(options.destinationPath, run.output) == run.converted);
    return run;
}

// The level count the options and the source give a DDS output.
int32_t ExpectedLevels(const ConverterOptions& options, const Run& run, int32_t width, int32_t height)
{
    const int32_t full = FullMipCount(width, height);
    if (options.mips != 1)
        return options.mips <= 0 || options.mips > full ? full : options.mips;
    if (options.resize && run.mipCount > 1)
        return std::min(run.mipCount, full);
    return options.resize ? 1 : run.mipCount;
}

void CheckDdsOutput(const ConverterOptions& options, const Run& run, int32_t width, int32_t height)
{
    std::vector<uint8_t> file = run.output;
    uint64_t size = file.size();
    TImageSurfaces read;
    LayoutDdsSurfaces(file.data(), &size, &read);
    const int32_t levels = ExpectedLevels(options, run, width, height);
    FUZZ_CHECK(read.width == width && read.height == height && read.mipCount == levels);
    FUZZ_CHECK(read.format != fmt_invalid);
    FUZZ_CHECK(read.format == PixelFormatFromDxgi(DxgiFormatOfCompression(options.compression)));
    FuzzDds::CheckSurfacesInside(read, file.data(), file.size());
    const uint64_t blockBytes = BlockBytesOfCompression(options.compression);
    uint64_t bytes = Dds::kHeaderSizeDx10;
    for (int32_t i = 0; i < levels; ++i) {
        FUZZ_CHECK(read.surfaces[i].data != nullptr);
        bytes += (FuzzDds::LevelSide(width, i) + 3) / 4 * ((FuzzDds::LevelSide(height, i) + 3) / 4) * blockBytes;
    }
    FUZZ_CHECK(file.size() == bytes);
}

void CheckImageOutput(const Run& run, int32_t width, int32_t height)
{
    uint64_t size = run.output.size();
    TImageSurfaces read;
    DecodeImageFromMemory(run.output.data(), &size, &read);
    FUZZ_CHECK(read.format != fmt_invalid && read.surfaces[0].data != nullptr);
    FUZZ_CHECK(read.width == width && read.height == height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kOptionBytes)
        return 0;
    const std::string& folder = Folder();
    const Choice& choice = kChoices[data[0] % std::size(kChoices)];
    const std::string source = folder + (data[6] % 5 == 0 ? "/in.raw" : "/in.img");
    const std::string destination = folder + "/out." + choice.extension;
    WriteFile(source, data + kOptionBytes, size - kOptionBytes);
    unlink(destination.c_str());
    uint64_t texels = 0;
    if (!SourceTexels(source.c_str(), data[6] % 5 == 0, &texels))
        return 0;

    ConverterOptions options;
    options.sourcePath = source.c_str();
    options.destinationPath = destination.c_str();
    options.outputKind = choice.kind;
    options.rawSource = data[6] % 5 == 0;
    options.compression = choice.compression;
    options.profile = EncoderProfile(data[1] % 6);
    options.alpha = kAlphaModes[data[2] % std::size(kAlphaModes)];
    options.mips = int32_t(data[3] % 6) - 1;
    options.outWidth = data[4] & 0x7F;
    options.outHeight = data[5] & 0x7F;
    options.resize = options.outWidth > 0 || options.outHeight > 0;
    // Level 0 is the largest level the encoder sees.
    const int64_t width0 = options.outWidth ? options.outWidth : options.outHeight;
    const int64_t height0 = options.outHeight ? options.outHeight : options.outWidth;
    const int64_t outputTexels = options.resize ? width0 * height0 : int64_t(texels);
    if (options.outputKind == OutputKind_DDS)
        options.profile = std::min(options.profile, CheapestEnough(outputTexels));

    const Run first = RunRoad(options, 0x00);
    const Run second = RunRoad(options, 0xFF);
    FUZZ_CHECK(first.converted == second.converted);
    FUZZ_CHECK(first.output == second.output);
    if (!first.converted)
        return 0;

    const int32_t width = options.resize ? int32_t(width0) : first.width;
    const int32_t height = options.resize ? int32_t(height0) : first.height;
    if (options.outputKind == OutputKind_DDS)
        CheckDdsOutput(options, first, width, height);
    else
        CheckImageOutput(first, width, height);
    return 0;
}

// Fuzz target: the raw heightmap reader (image/RawHeightmap.h), directly and through the
// converter's LoadSource stage for a ".raw" source in a memory block.
// Checks beyond "no crash":
// - the side is the whole square root of the sample count, or there are no pixels at all;
// - every pixel is grey (three equal bytes), the lowest sample becomes 0, a higher sample never
//   becomes a darker grey, and a map with more than one value reaches at least 254;
// - LoadSource gives the same descriptor and the same pixels.
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/SourceLoading.h"
#include "blocks/MemoryBlock.h"
#include "fuzz/FuzzSupport.h"
#include "image/RawHeightmap.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes aligned samples, as the converter's allocator gives them.
    std::vector<uint16_t> samples((size + 1) / 2);
    if (size)
        std::memcpy(samples.data(), data, size);
    TImageSurfaces image;
    uint64_t length = size;
    LoadRawHeightmap(samples.data(), &length, &image);
    FUZZ_CHECK(length == size);
    FUZZ_CHECK(image.format == fmt_unorm8_c3 && image.mipCount == 1 && image.flags == 0);

    uint64_t side = 0;
    while ((side + 1) * (side + 1) * 2 <= size)
        ++side;
    const bool square = side * side * 2 == size;
    FUZZ_CHECK(image.width == image.height);
    FUZZ_CHECK(uint64_t(image.width) == (square ? side : 0));
    FUZZ_CHECK((image.surfaces[0].data != nullptr) == (square && side > 0));

    if (image.surfaces[0].data) {
        FUZZ_CHECK(image.surfaces[0].rowPitch == 3 * image.width);
        const uint64_t count = side * side;
        std::vector<std::pair<uint16_t, uint8_t>> greys(count);
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* pixel = image.surfaces[0].data + 3 * i;
            FUZZ_CHECK(pixel[0] == pixel[1] && pixel[1] == pixel[2]);
            greys[i] = {samples[i], pixel[0]};
        }
        std::sort(greys.begin(), greys.end());
        FUZZ_CHECK(greys.front().second == 0);
        for (uint64_t i = 1; i < count; ++i)
            FUZZ_CHECK(greys[i].second >= greys[i - 1].second);
        if (greys.back().first != greys.front().first)
            FUZZ_CHECK(greys.back().second >= 254);
    }

    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock);
    FUZZ_CHECK(block->Assign(data, size) == nullptr);
    ConversionState state;
    state.sourceBlock = block;
    ConverterOptions options;
    options.sourcePath = "source.raw";
    options.destinationPath = "out.dds";
    options.rawSource = true;
    const bool loaded = LoadSource(options, state);
    FUZZ_CHECK(loaded == (image.surfaces[0].data != nullptr));
    if (loaded) {
        FUZZ_CHECK(state.source.width == image.width && state.source.height == image.height);
        FUZZ_CHECK(state.source.format == image.format);
        FUZZ_CHECK(std::memcmp(state.source.surfaces[0].data, image.surfaces[0].data, 3 * side * side) == 0);
    }
    return 0;
}

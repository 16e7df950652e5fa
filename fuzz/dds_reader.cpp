// Fuzz target: the DDS reader (image/DdsReader.h) on a file's bytes in memory.
// Checks beyond "no crash":
// - every surface the layout fills lies inside the given bytes, with room for its whole level;
// - the header parse and the layout agree on the descriptor fields of a file that laid out;
// - the same bytes with more bytes after them lay out every surface at the same place;
// - DecodeImageFromMemory, the converter's entry, gives the very layout of a "DDS " file.
#include "fuzz/DdsChecks.h"
#include "fuzz/FuzzSupport.h"
#include "image/DdsHeader.h"
#include "image/DdsReader.h"
#include "image/DecodeImage.h"

#include <cstring>
#include <vector>

namespace {

bool HasSurfaces(const TImageSurfaces& image)
{
    for (const TImageSurfaces::Surface& surface : image.surfaces)
        if (surface.data)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TImageSurfaces laid;
    uint64_t length = size;
    LayoutDdsSurfaces(data, &length, &laid);
    FUZZ_CHECK(length == size);
    FuzzDds::CheckSurfacesInside(laid, data, size);

    if (HasSurfaces(laid)) {
        TImageSurfaces parsed;
        uint64_t parsedLength = size;
        FUZZ_CHECK(ParseDdsHeader(data, &parsedLength, &parsed));
        FUZZ_CHECK(parsed.width == laid.width && parsed.height == laid.height);
        FUZZ_CHECK(parsed.format == laid.format);
        FUZZ_CHECK(parsed.mipCount == laid.mipCount);
        FUZZ_CHECK(parsed.flags == laid.flags);
    }

    // Bytes after the file: whatever laid out before lies where it lay.
    std::vector<uint8_t> longer(data, data + size);
    longer.resize(size + 64, 0xEE);
    TImageSurfaces extended;
    uint64_t longerLength = longer.size();
    LayoutDdsSurfaces(longer.data(), &longerLength, &extended);
    FuzzDds::CheckSurfacesInside(extended, longer.data(), longer.size());
    if (HasSurfaces(laid)) {
        FuzzDds::CheckSameFields(laid, extended);
        for (int32_t s = 0; s < TImageSurfaces::kSurfaceCount; ++s) {
            if (!laid.surfaces[s].data)
                continue;
            FUZZ_CHECK(extended.surfaces[s].data == longer.data() + (laid.surfaces[s].data - data));
            FUZZ_CHECK(extended.surfaces[s].rowPitch == laid.surfaces[s].rowPitch);
        }
    }

    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) {
        TImageSurfaces decoded;
        uint64_t decodedLength = size;
        DecodeImageFromMemory(data, &decodedLength, &decoded);
        FuzzDds::CheckSameFields(laid, decoded);
        FUZZ_CHECK(decoded.owned == nullptr);
        for (int32_t s = 0; s < TImageSurfaces::kSurfaceCount; ++s) {
            FUZZ_CHECK(decoded.surfaces[s].data == laid.surfaces[s].data);
            FUZZ_CHECK(decoded.surfaces[s].rowPitch == laid.surfaces[s].rowPitch);
        }
    }
    return 0;
}

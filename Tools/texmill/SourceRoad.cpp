/*
 * Chooses how a source is decoded, first from the options and, only for HDR output or BC6H DDS
 * output, from the source's first bytes, and names each road for the cache identity; the raw
 * option wins whatever the bytes hold.
 */
#include "Tools/texmill/SourceRoad.h"

#include "image/RadianceFile.h"

bool RoadDependsOnContent(const ConverterOptions& options)
{
    return !options.rawSource && (options.outputKind == OutputKind_HDR ||
                                  (options.outputKind == OutputKind_DDS && options.compression == Compression_BC6H));
}

SourceRoad ChooseSourceRoad(const ConverterOptions& options, const uint8_t* head, uint64_t headSize)
{
    if (options.rawSource)
        return SourceRoad::RawHeightmap;
    // Under any other output, a Radiance file takes the image road.
    if (RoadDependsOnContent(options) && IsRadianceFile(head, headSize))
        return SourceRoad::RadianceFloat;
    return SourceRoad::Image;
}

const char* SourceRoadTag(SourceRoad road)
{
    switch (road) {
    case SourceRoad::RawHeightmap:
        return "raw heightmap, 16-bit grey";
    case SourceRoad::RadianceFloat:
        return "radiance, 32-bit float";
    case SourceRoad::Image:
        break;
    }
    return "";
}

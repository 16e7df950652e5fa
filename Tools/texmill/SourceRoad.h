#pragma once
// How a run decodes its source. The image road is the default: DDS files as they stand, every
// other file through the image decoder's 8-bit load. A source whose extension is "raw" is a
// 16-bit heightmap, whatever its bytes look like. A Radiance file keeps its range, decoded to
// 32-bit float, when the output can hold it: HDR files and DDS with BC6H blocks.
// The same bytes read another way give another output, so the road is part of a source's
// identity for the cache: SourceRoadTag is fed after the content hash for every road but the
// default one, which keeps the identity it always had.
#include "Tools/texmill/Options.h"

#include <cstdint>

enum class SourceRoad {
    Image,
    RawHeightmap,
    RadianceFloat,
};

// Whether the road can depend on the source's bytes with these options: only then must a caller
// look at them.
bool RoadDependsOnContent(const ConverterOptions& options);

// head: the first headSize bytes of the source's content (decompressed from a container); at
// least kRadianceSignatureBytes of them, or the whole content when it is shorter.
SourceRoad ChooseSourceRoad(const ConverterOptions& options, const uint8_t* head, uint64_t headSize);

// The bytes that name the road in a source's identity; empty for the default road.
const char* SourceRoadTag(SourceRoad road);

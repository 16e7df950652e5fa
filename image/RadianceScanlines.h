#pragma once
// Whether a Radiance RGBE file holds every scanline its header promises, read the way the image
// decoder reads it. The decoder takes bytes past the end as zeros (a short flat image is filled
// from memory it never set) and never leaves a run-length scanline whose count byte is 0 (a file
// cut short inside one holds it forever). Both decoding roads ask this first, so the decoder only
// ever sees files it reads to the end within their bytes. The walk allocates nothing and reads
// each byte at most once.
#include <cstdint>

// False as well for bytes that are not a Radiance file or whose header the decoder refuses.
bool RadianceScanlinesComplete(const uint8_t* bytes, uint64_t size);

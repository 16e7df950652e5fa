#pragma once
// A raw heightmap: n x n little-endian uint16 samples with no header, the side following from
// the byte count alone. It becomes a grey 8-bit RGB image (fmt_unorm8_c3) in a buffer the
// descriptor owns, the samples stretched from their minimum to their maximum over 0..255. A
// byte count that is not 2 x n x n leaves width and height 0 and no surfaces.
#include "image/ImageSurfaces.h"

#include <cstdint>

void LoadRawHeightmap(const uint16_t* samples, uint64_t* size, TImageSurfaces* descriptor);

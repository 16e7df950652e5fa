#pragma once
// A raw heightmap: n x n little-endian uint16 samples with no header, the side following from
// the byte count alone. It becomes a grey 8-bit RGB image (fmt_unorm8_c3) in a buffer the
// descriptor owns, the samples stretched from their minimum to their maximum over 0..255. A
// byte count that is not 2 x n x n leaves width and height 0 and no surfaces. A grey image whose
// buffer cannot be had leaves no surfaces and answers "Out Of Memory" after ReportError;
// otherwise null.
#include "core/ErrorKind.h"
#include "image/ImageSurfaces.h"

#include <cstdint>

ErrorKind LoadRawHeightmap(const uint16_t* samples, uint64_t* size, TImageSurfaces* descriptor);

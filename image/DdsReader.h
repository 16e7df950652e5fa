#pragma once
// Reading DDS files in memory: the header into a descriptor, and the descriptor's surfaces
// pointed at the mip levels and cube faces inside the file's bytes (owned stays null, so the
// bytes must outlive the descriptor). Every layout is checked against the bytes given: a
// layout that would need more surfaces than the table holds, more mip levels than the sides
// allow, sizes beyond 32-bit row pitches or bytes beyond the file is refused with format 0 and
// no surfaces, and so are volume textures and cube maps without faces.
#include "image/DdsHeader.h"
#include "image/ImageSurfaces.h"
#include "image/PixelFormat.h"

#include <cstdint>

// The format of a header without a DX10 extension; fmt_invalid for layouts it does not know.
PixelFormat DdsPixelFormatToFormat(const Dds::PixelFormatHeader& ddspf);

// Fills height, width, depth, mipCount, format and flags. False when the bytes are shorter
// than the header (128 bytes, 148 with a DX10 extension).
bool ParseDdsHeader(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor);

// Parses the header and points the surfaces into bytes, or refuses the file (format 0).
void LayoutDdsSurfaces(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor);

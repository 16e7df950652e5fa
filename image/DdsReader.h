#pragma once
// Reading DDS files in memory: the header into a descriptor, and the descriptor's surfaces
// pointed at the mip levels and cube faces inside the file's bytes (owned stays null, so the
// bytes must outlive the descriptor). The layout is two-dimensional: a one-level volume gives
// its first slice, an array its first element. Levels past the end of the full chain are laid
// out too: 1 x 1 levels of a plain chain, levels of no bytes (row pitch 0) of a cube face. A
// cube face whose bit is clear has no surfaces, so a cube without its +X face has no level 0.
// Every layout is checked against the bytes given: one that would need more surfaces than the
// table holds, sizes beyond 32-bit row pitches or bytes beyond the file is refused with format
// 0 and no surfaces, and so are volumes with more than one level (their levels lie after all
// the slices of the level before) and cube maps whose faces are not square.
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

#pragma once
// A source file's bytes, read whole into memory, into a decoded-image descriptor. DDS files are
// not decoded: their surfaces point into bytes, which must outlive the descriptor. Every other
// file goes to stb_image and becomes 8-bit pixels at the file's own channel count in a buffer
// the descriptor owns. Nothing is reported: a file that cannot be decoded leaves format 0 and no
// surfaces. The descriptor has been constructed empty by the caller.
#include "image/ImageSurfaces.h"

#include <cstdint>

void DecodeImageFromMemory(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor);

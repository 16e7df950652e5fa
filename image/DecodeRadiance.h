#pragma once
// A Radiance RGBE file's bytes, read whole into memory, into a decoded-image descriptor that
// keeps their range: the image decoder's float load gives 32-bit float texels at the file's own
// channel count (fmt_float32_c3, or fmt_float32_c4 for four channels), the values as stored,
// without the tone mapping of the 8-bit load, in a buffer the descriptor owns. Bytes that are
// not a Radiance file, a file whose scanlines end early, and one the decoder fails on or whose
// rows would not fit 32-bit pitches leave format 0 and no surfaces, and are no error. Memory that
// the decoder or the pixel buffer cannot have leaves the same and answers "Out Of Memory" after
// ReportError; otherwise null. The descriptor has been constructed empty by the caller.
#include "core/ErrorKind.h"
#include "image/ImageSurfaces.h"

#include <cstdint>

ErrorKind DecodeRadianceFromMemory(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor);

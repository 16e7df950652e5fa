#pragma once
// A source file's bytes, read whole into memory, into a decoded-image descriptor. DDS files are
// not decoded: their surfaces point into bytes, which must outlive the descriptor. Every other
// file goes to stb_image and becomes 8-bit pixels at the file's own channel count in a buffer
// the descriptor owns. A file that cannot be decoded is no error: it leaves format 0 and no
// surfaces. Memory that the checks and mends before the decoder (image/DecoderInput.h), the
// decoder or the pixel buffer cannot have is: the descriptor is left as for an undecodable file
// and "Out Of Memory" is answered after ReportError; otherwise null. The descriptor has been
// constructed empty by the caller.
#include "core/ErrorKind.h"
#include "image/ImageSurfaces.h"

#include <cstdint>

ErrorKind DecodeImageFromMemory(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor);

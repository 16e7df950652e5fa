#pragma once
// What the image decoder (stb_image) is given, decided before it runs. The decoder makes up
// what a file leaves out: bytes past the end read as zeros or leave its buffers as they were,
// palette entries the file never sets and image parts no scan covers are whatever its memory
// held, a run-length HDR file that ends early keeps it waiting forever, and a PIC file that
// ends early makes it fail on the buffer it has just freed. So a file goes to it only when it
// holds everything the decoder will read, and reads as the format means it:
// - BMP, uncompressed TGA and raw PSD files must hold the pixel data their headers promise;
//   this is known from the header alone, before anything is allocated. Radiance HDR files must
//   hold every scanline (RadianceScanlinesComplete).
// - Run-length TGA and PSD files, and PIC files, must hold packets for every texel they declare,
//   found by walking the packets as the decoder does, without the image. PSD files must have
//   the three colour channels, and PIC files packets that set them. A 16-bit run-length PSD
//   file, whose runs the decoder would read as 8-bit samples, is given to it uncompressed.
// - PNM files must hold every sample; one whose largest value is not 255 is given to the decoder
//   as an 8-bit copy scaled to 255 (the decoder neither scales nor reads 16-bit byte order).
// - JPEG files must give every component a scan that sets it, and every scan must decode each
//   of its blocks from the file's own bits, with the restart markers its interval needs; GIF
//   files must hold codes for every texel of their first image. Both are found by walking the
//   coded data as the decoder decodes it, without the image.
// - Paletted BMP and PNG files may index entries their palette lacks: those entries are given
//   to the decoder as opaque black, in a mended copy of the file. An OS/2 BMP file, whose
//   entries the decoder counts four short, is given to it with every entry it holds.
// The rules follow the decoder's own reading of each format (the order in which it recognises
// them, where it starts reading pixels), so a file it reads whole and sets every pixel of
// decodes as before. A file whose bytes cannot describe the image it declares is refused before
// the decoder allocates that image. The mends and walks take their memory without throwing:
// memory they cannot have is an answer of its own.
#include "image/ByteBuffer.h"

#include <cstdint>

enum class DecoderInputAnswer {
    Decodable,    // the decoder is to be given the file itself, or the mended copy
    Refused,      // the file is undecodable
    OutOfMemory,  // a mend or a walk could not have its memory: the file is not known either way
};

// When the answer is Decodable and *mended is not empty, the decoder is to be given the mended
// copy held there in place of the file; otherwise *mended is left empty.
DecoderInputAnswer PrepareDecoderInput(const uint8_t* bytes, uint64_t size, ByteBuffer* mended);

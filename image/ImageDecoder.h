#pragma once
// The image decoder (stb_image) as the converter runs it on a file's bytes in memory. The library
// is built into this file's own code so that its blocks come from the process-wide allocator
// (image/HeldBlocks.h), and a block it cannot have ends the call at once, every block it holds
// freed, with "Out Of Memory": on its own the library gives some such failures no reason, or
// another reason, and leaves no way to tell them from a file it cannot read. A PNG file's image
// data, which the library gathers into a buffer it doubles, grows in place in room for all of it.
// Its header is Debian's with one line of the 4:2:2 chroma upsampler mended
// (cmake/MendedStbImage.cmake): its pixels are those of Debian's build of the library but in the
// second-to-last column of a 4:2:2 JPEG (the last of an odd width), which take their own colour,
// as libjpeg's do.
#include "core/ErrorKind.h"

#include <cstdint>
#include <memory>

// The sides and channel count the decoder reads from the file's header; false when it knows no
// such file (or has no memory to look at it).
bool ProbeImage(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height, int32_t* channels);

struct DecodedPixels {
    int32_t width = 0;
    int32_t height = 0;
    // In: the count the decoder takes for the file's own when it fails before reading it (its PIC
    // reader then converts what it had to that many channels). Out: the file's own count.
    int32_t channels = 0;
    // width x height texels of channels samples, rows back to back; null when the file could not
    // be decoded.
    std::unique_ptr<uint8_t[]> samples;
};

enum class DecodedSamples {
    Bytes,   // 8 bits a sample; 16-bit files reduced, Radiance files tone-mapped
    Floats,  // 32-bit floats; Radiance files as stored, the others made linear
};

// Decodes a whole file at its own channel count into a buffer of our own (new[]). Null with
// samples set; null with samples null when the decoder cannot read the file; "Out Of Memory"
// after ReportError, samples null, when the decoder or the copy could not have its memory.
ErrorKind DecodeImagePixels(const uint8_t* bytes, int32_t length, DecodedSamples kind, DecodedPixels* image);

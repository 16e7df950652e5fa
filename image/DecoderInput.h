#pragma once
// What the image decoder (stb_image) is given, decided before it runs. The decoder makes up
// what a file leaves out: bytes past the end read as zeros or leave its buffers as they were,
// palette entries the file never sets and image parts no scan covers are whatever its memory
// held, and a run-length HDR file that ends early keeps it waiting forever. So a file goes to
// it only when it holds everything the decoder will read:
// - BMP, TGA and PNM (uncompressed) files must hold the pixel data their headers promise; this
//   is known from the header alone, before anything is allocated. Radiance HDR files must hold
//   every scanline (RadianceScanlinesComplete).
// - JPEG files must give every component a scan that sets it, and every scan the restart
//   markers its interval needs.
// - Paletted BMP and PNG files may index entries their palette lacks: those entries are given
//   to the decoder as opaque black, in a mended copy of the file.
// Other formats (GIF, PSD, PIC) initialise what they read and go as they are. The rules follow
// the decoder's own reading of each format (the order in which it recognises them, where it
// starts reading pixels), so a file it reads whole and sets every pixel of decodes as before.
#include <cstdint>
#include <vector>

// False when the file must be refused as undecodable. Otherwise the decoder is to be given the
// file itself, or, when *mended is not empty after the call, the mended copy held there.
bool PrepareDecoderInput(const uint8_t* bytes, uint64_t size, std::vector<uint8_t>* mended);

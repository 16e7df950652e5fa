#pragma once
// DDS output: the "DDS " signature, the header with its DX10 extension, then every level of
// the working image block-compressed with the chosen method (BC1, BC3, BC6H or BC7) at the
// chosen profile, level 0 first, each encoded on the calling thread and appended to the
// destination's write stream as soon as it is made. Flushing and closing the stream are the
// caller's.
// Every failure prints its one message on `errors` and ends the output with status 1: bytes
// already handed to the stream stay there (after a refused profile, the headers alone).
#include "Tools/texmill/Options.h"
#include "blocks/PersistStream.h"
#include "image/ImageSurfaces.h"
#include "texcomp/TextureCompressor.h"

#include <cstdint>
#include <cstdio>

// Returns the run's exit status: 0 when every level went to the stream, 1 after a printed error.
// options gives the compression, the profile, the alpha mode and the destination path (named
// in the header error).
int32_t WriteDdsOutput(const TImageSurfaces& working, const ConverterOptions& options, VEK::IPersistStream* stream,
                       FILE* errors = stderr);

// One level's blocks: the kit's encoder of the compression, with the profile's preset (BC7 with
// or without alpha) where it takes one. The profile must be one the compression accepts.
void EncodeDdsLevel(const rgba_surface& surface, uint8_t* blocks, const ConverterOptions& options, bool withAlpha);

#pragma once
// Getting a conversion's pixels. OpenSourceAndDestination opens the source through the mount
// table (page-compressed containers read transparently) and then creates or truncates the
// destination; a source that cannot be opened leaves the destination untouched.
// LoadSource reads the source whole, decodes it by its road (DDS, the common formats, a raw
// heightmap when the options say so, or a Radiance file to 32-bit float when the output can hold
// its range), prints the progress line, checks the pixel format and its channel count, keeps
// the levels the later stages read (every level for DDS output, level 0 alone otherwise; a
// source one of them lacks texels for is an unsupported format), and decodes block-compressed
// sources to 8-bit RGBA; a decoder or a buffer that cannot have its memory prints "texmill:
// error: out of memory.". Each prints its own error on standard error and answers false; the run
// then ends with status 1.
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/Options.h"

bool OpenSourceAndDestination(const ConverterOptions& options, ConversionState& state);

bool LoadSource(const ConverterOptions& options, ConversionState& state);

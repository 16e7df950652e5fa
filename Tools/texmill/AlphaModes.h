#pragma once
// The alpha mode applied to the working descriptor before resizing and mips.
// "1" expands colour into the transparent texels of every level of an 8-bit RGBA (or BGRA)
// image; "SDF" expands the colours of level 0 by its own alpha and then replaces that alpha
// with a distance field; "0" and "noexpand" change nothing. Images of one or three channels
// and 32-bit float images are left as they are by "1". The only refusal is "SDF" on anything
// but four 8-bit channels: it prints its message and answers false.
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/Options.h"

bool ApplyAlphaMode(const ConverterOptions& options, ConversionState& state);

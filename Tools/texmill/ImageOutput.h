#pragma once
// PNG, BMP, TGA and HDR output: level 0 of the working descriptor, encoded by the image writer
// into the destination's write stream (flushing it is the caller's). PNG, BMP and TGA take the
// 8-bit formats with one, three or four channels, always in R, G, B(, A) order: BGRA and BGR
// images are reordered into a copy first. HDR takes the 32-bit float formats; values Radiance
// cannot hold (below 0, NaN, 2^127 and above) are written as 0 or its largest value. Rows reach
// the writers back to back. Every refusal prints its message and answers false; memory that a
// copy or the writer cannot have prints "texmill: error: out of memory.".
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/Options.h"

bool WriteImageOutput(const ConverterOptions& options, ConversionState& state);

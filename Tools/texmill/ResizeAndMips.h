#pragma once
// Resizing level 0 and building the mip chain of the working descriptor, with the image
// resizer's default filters: one byte per channel for the 8-bit formats, one float per channel
// for the 32-bit float formats.
// ResizeLevel0 (when the options ask for it): a side not given takes the other side's value.
// The resized pixels become the descriptor's owned buffer. Levels the source brought along
// would no longer match level 0, so when the mip step will not run (mips 1) they are rebuilt
// from the new level 0, as many as fit its size; otherwise the mip step rebuilds them.
// BuildMipChain (when mips is not 1): mips 0, a negative count or one above the full chain
// gives the full chain down to 1 x 1; each level is made from the one before and is a buffer
// of the run.
// An image too large to hand to the resizer prints "image too large"; a level's buffer, or the
// resizer's working memory, that cannot be had prints "out of memory"; either answers false.
#include "Tools/texmill/ConversionState.h"
#include "Tools/texmill/Options.h"

bool ResizeLevel0(const ConverterOptions& options, ConversionState& state);

bool BuildMipChain(const ConverterOptions& options, ConversionState& state);

// 1 + floor(log2(max(width, height))); 1 for an image without texels.
int32_t FullMipCount(int32_t width, int32_t height);

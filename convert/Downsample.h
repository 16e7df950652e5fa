#pragma once
// Shrinking an image of 8-bit channels exactly as stb_image_resize's stbir_resize_uint8 does it
// (its filter for shrinking, Mitchell-Netravali; clamped edges; linear values; every channel on
// its own): the resizer's filter coefficients, computed its way, and its sums, term by term in
// its order, so that every output byte is the resizer's. It differs in how the work is laid out:
// each output gathers its terms instead of each input scattering them, and the channels of a
// pixel, or the pixels of a row, are summed side by side.
// Takes output sides no larger than the input's (the mip chain's halvings, and shrinking
// resizes); for anything else, and for the rare layouts of coefficients it does not reproduce,
// it answers false without writing, and the caller calls the resizer.
#include <cstdint>

bool DownsampleUint8(const uint8_t* input, int32_t inputWidth, int32_t inputHeight, int32_t inputPitch,
                     uint8_t* output, int32_t outputWidth, int32_t outputHeight, int32_t outputPitch,
                     int32_t channels);

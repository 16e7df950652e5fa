// HDR test material for the BC6H tests: crops of the Radiance images in tests/data/ as half-float
// RGBA texels, half <-> float conversion, whole-surface encode and decode, and rgbRMSLE.
#pragma once

#include "texcomp/TextureCompressor.h"

#include <cstdint>
#include <string>
#include <vector>

struct HdrCrop {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;        // the source, 3 floats a texel
    std::vector<uint16_t> halves;  // the encoder's input, R, G, B, A halves a texel
};

// width x height texels of test image `name` from (x, y). When the file is missing, unreadable or
// too small: empty, after adding a test failure that names the file and says why.
HdrCrop LoadHdrCrop(const std::string& name, int x, int y, int width, int height);

uint16_t FloatToHalf(float f);  // round to nearest even, overflow to infinity
float HalfToFloat(uint16_t h);

// Encodes `halves` (width x height, tightly packed) and decodes the blocks: 3 halves a texel.
std::vector<uint16_t> EncodeDecodeBC6H(const std::vector<uint16_t>& halves, int width, int height,
                                       bc6h_enc_settings settings, std::vector<uint8_t>* blocks = nullptr);

// sqrt(mean over texels and R, G, B of (ln(src + 1) - ln(dec + 1))^2).
double RgbRmsle(const std::vector<float>& rgb, const std::vector<uint16_t>& decoded);

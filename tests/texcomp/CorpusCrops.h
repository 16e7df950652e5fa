// Small crops of the shared corpus images for the encoders' round-trip tests, plus the
// decoders and the PSNR the benchmark uses (BC1/BC3 with the reference decoder's truncated
// arithmetic, BC7 with DecodeBC7Block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Crop {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // tightly packed R, G, B, A
};

// width x height texels of corpus image `name` from (x, y); empty when the image cannot be read.
Crop LoadCrop(const std::string& name, int x, int y, int width, int height);

enum class Codec { BC1, BC3, BC7 };

// Decodes width/4 x height/4 blocks into tightly packed RGBA.
std::vector<uint8_t> DecodeBlocks(Codec codec, const std::vector<uint8_t>& blocks, int width, int height);

// 10 log10(255^2 / MSE) over the first `channels` channels (3: RGB, 4: RGBA); 99 when exact.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels);

// Crops of the test images in tests/data/ for the encoders' tests, plus the decoders and the PSNR
// the benchmark uses (BC1/BC3 with the reference decoder's truncated arithmetic, BC7 with
// DecodeBC7Block). LoadCrop lives in TestImages.cpp, apart from what the benchmark links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Crop {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // tightly packed R, G, B, A
};

// width x height texels of test image `name` from (x, y). When the file is missing, unreadable or
// too small: empty, after adding a test failure that names the file and says why.
Crop LoadCrop(const std::string& name, int x, int y, int width, int height);

enum class Codec { BC1, BC3, BC7 };

// Decodes width/4 x height/4 blocks into tightly packed RGBA.
std::vector<uint8_t> DecodeBlocks(Codec codec, const std::vector<uint8_t>& blocks, int width, int height);

// 10 log10(255^2 / MSE) over the first `channels` channels (3: RGB, 4: RGBA); 99 when exact.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels);

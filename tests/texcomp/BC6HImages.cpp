/*
 * Test helpers for BC6H that convert between 32-bit floats and IEEE half floats, push a half-float
 * RGBA surface through the BC6H encoder and decode it back to RGB halves, and score the result
 * against the float source with a log-scale RMS error. FloatToHalf builds the encoder's input and
 * HalfToFloat reads the decoder's output back for RgbRmsle. EncodeDecodeBC6H can also hand back
 * the raw 16-byte blocks, so byte-exact comparisons can use them.
 */
#include "BC6HImages.h"

#include "texcomp/BC6H.h"

#include <bit>
#include <cmath>

uint16_t FloatToHalf(float f)
{
    const uint32_t x = std::bit_cast<uint32_t>(f);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t mag = x & 0x7FFFFFFFu;
    if (mag >= 0x7F800000u)
        return uint16_t(sign | (mag > 0x7F800000u ? 0x7E00u : 0x7C00u));
    // 0x477FF000 is 65520.0f; anything at or above it rounds past the largest finite half (65504),
    // so the result is infinity.
    if (mag >= 0x477FF000u)  // 65520 and up round to infinity
        return uint16_t(sign | 0x7C00u);
    if (mag < 0x38800000u)  // below the smallest normal half: a multiple of 2^-24
        return uint16_t(sign | uint32_t(std::nearbyint(std::bit_cast<float>(mag) * 16777216.0f)));
    // Subtracting 112 << 23 rebiases the exponent from 127 to 15. For 1.0f (0x3F800000), r is
    // 0x07800000, and r >> 13 gives 0x3C00.
    const uint32_t r = mag - 0x38000000u;
    // Adding 0xFFF plus the bit that becomes the result's lowest rounds the 13 dropped bits to
    // nearest, with ties to even; a carry out of the mantissa rightly steps the exponent up.
    return uint16_t(sign | ((r + 0xFFFu + ((r >> 13) & 1u)) >> 13));
}

float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t e = (h >> 10) & 31u, m = h & 0x3FFu;
    float v;
    if (e == 0)
        v = float(m) / 16777216.0f;
    else if (e == 31)
        v = m ? NAN : INFINITY;
    else
        v = std::bit_cast<float>(((e + 112u) << 23) | (m << 13));
    return sign ? -v : v;
}

std::vector<uint16_t> EncodeDecodeBC6H(const std::vector<uint16_t>& halves, int width, int height,
                                       bc6h_enc_settings settings, std::vector<uint8_t>* blocksOut)
{
    // The surface takes a non-const pointer, so the encoder is given a copy rather than the
    // caller's vector.
    std::vector<uint16_t> input(halves);
    // The row stride is width * 8 bytes, because each texel is four 2-byte halves.
    rgba_surface surface{reinterpret_cast<uint8_t*>(input.data()), width, height, width * 8};
    // Each 4x4 block is 16 bytes, and only whole blocks are counted.
    std::vector<uint8_t> blocks(size_t(width / 4) * (height / 4) * 16);
    CompressBlocksBC6H(&surface, blocks.data(), &settings);
    std::vector<uint16_t> out(size_t(width) * height * 3);
    for (int by = 0; by < height / 4; ++by)
        for (int bx = 0; bx < width / 4; ++bx) {
            uint16_t texels[48];
            DecodeBC6HBlock(&blocks[(size_t(by) * (width / 4) + bx) * 16], texels);
            for (int t = 0; t < 16; ++t)
                for (int c = 0; c < 3; ++c)
                    out[(size_t(4 * by + t / 4) * width + 4 * bx + t % 4) * 3 + c] = texels[3 * t + c];
        }
    if (blocksOut)
        *blocksOut = blocks;
    return out;
}

double RgbRmsle(const std::vector<float>& rgb, const std::vector<uint16_t>& decoded)
{
    double sum = 0;
    for (size_t i = 0; i < rgb.size(); ++i) {
        const double d = std::log(double(rgb[i]) + 1.0) - std::log(double(HalfToFloat(decoded[i])) + 1.0);
        sum += d * d;
    }
    // An empty source gives 0 rather than dividing by zero. The +1 inside each log keeps zero
    // texels finite.
    return rgb.empty() ? 0.0 : std::sqrt(sum / double(rgb.size()));
}

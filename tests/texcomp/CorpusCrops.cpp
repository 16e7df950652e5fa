/*
 * Reference decoders for BC1, BC3 and BC7 blocks and a PSNR measure over RGBA bytes, used to score
 * encoder output against the source texels. DecodeBlocks walks the block grid, picks the per-codec
 * decoder, and copies each decoded 4x4 tile into a tightly packed RGBA image. Psnr then compares
 * that image with the source. Palette interpolation uses truncating integer division throughout.
 */
#include "CorpusCrops.h"

#include "convert/BC7Decode.h"

#include <cmath>
#include <cstring>

namespace {

// Bit replication widens a 5-bit value so that 0 maps to 0 and 31 maps to 255; 16 becomes 128 | 4
// = 132.
int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }

void DecodeColour(const uint8_t* b, bool fourAlways, uint8_t* out) {
    const int c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
    const int e[2][3] = {{Expand5(c0 >> 11), Expand6((c0 >> 5) & 63), Expand5(c0 & 31)},
                         {Expand5(c1 >> 11), Expand6((c1 >> 5) & 63), Expand5(c1 & 31)}};
    // BC3's colour half is always decoded in four-colour mode. For BC1, the order of the two
    // endpoints selects the mode.
    const bool four = c0 > c1 || fourAlways;
    int pal[4][4];
    for (int ch = 0; ch < 3; ++ch) {
        pal[0][ch] = e[0][ch];
        pal[1][ch] = e[1][ch];
        pal[2][ch] = four ? (2 * e[0][ch] + e[1][ch]) / 3 : (e[0][ch] + e[1][ch]) / 2;
        // In three-colour mode, index 3 is transparent black (alpha 0, set below). With endpoints
        // 255 and 0 in four-colour mode, indices 2 and 3 give 170 and 85.
        pal[3][ch] = four ? (e[0][ch] + 2 * e[1][ch]) / 3 : 0;
    }
    pal[0][3] = pal[1][3] = pal[2][3] = 255;
    pal[3][3] = four ? 255 : 0;
    // Each texel has 2 selector bits, and texel 0 takes the lowest two.
    const uint32_t sel = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24);
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < 4; ++ch) out[4 * i + ch] = static_cast<uint8_t>(pal[(sel >> (2 * i)) & 3][ch]);
}

void DecodeAlpha(const uint8_t* b, uint8_t* out) {
    const int a0 = b[0], a1 = b[1];
    int pal[8] = {a0, a1};
    if (a0 > a1) {
        // With a0 = 255 and a1 = 0, index 2 is 1530 / 7 = 218.
        for (int i = 2; i < 8; ++i) pal[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (int i = 2; i < 6; ++i) pal[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    uint64_t bits = 0;
    // The 48 index bits, 3 a texel, start at byte 2.
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
    // Only channel 3 is written, which is why BC3 calls this after DecodeColour has filled in its
    // own alpha.
    for (int i = 0; i < 16; ++i) out[4 * i + 3] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
}

}  // namespace

std::vector<uint8_t> DecodeBlocks(Codec codec, const std::vector<uint8_t>& blocks, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    const int bw = width / 4, bh = height / 4;
    const size_t blockBytes = codec == Codec::BC1 ? 8 : 16;
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            const uint8_t* b = &blocks[static_cast<size_t>(by * bw + bx) * blockBytes];
            uint8_t dec[64];
            if (codec == Codec::BC1) {
                DecodeColour(b, false, dec);
            } else if (codec == Codec::BC3) {
                // A BC3 block holds 8 bytes of alpha followed by 8 bytes of BC1-style colour.
                DecodeColour(b + 8, true, dec);
                DecodeAlpha(b, dec);
            } else {
                uint32_t t[16] = {};
                DecodeBC7Block(b, t);
                for (int i = 0; i < 16; ++i)
                    for (int ch = 0; ch < 4; ++ch) dec[4 * i + ch] = static_cast<uint8_t>(t[i] >> (8 * ch));
            }
            for (int r = 0; r < 4; ++r)
                std::memcpy(&out[(static_cast<size_t>(4 * by + r) * width + 4 * bx) * 4], dec + 16 * r, 16);
        }
    }
    return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels) {
    double se = 0;
    size_t n = 0;
    // The loop steps one RGBA texel at a time and stops at the end of the shorter vector. Only the
    // first `channels` bytes of each texel are summed.
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        for (int ch = 0; ch < channels; ++ch) {
            const double d = static_cast<double>(a[i + ch]) - b[i + ch];
            se += d * d;
            ++n;
        }
    }
    if (se == 0 || n == 0) return 99.0;
    // With 3 samples and a squared error of 3, the MSE is 1, giving 10 log10(65025) ≈ 48.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

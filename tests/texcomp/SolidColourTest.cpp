// Blocks of one colour: every encoder reproduces them (almost) exactly, whatever the preset.
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Colours to try: every grey level, every level in each single channel, and some mixtures.
std::vector<uint32_t> SolidColours() {
    // Three colours per level v, 768 in all. Channel 0 is the low byte, as MaxError unpacks them.
    // For v = 0x10, the third colour is 0x17, 0x10, 0x4A with alpha 0x10.
    std::vector<uint32_t> colours;
    for (uint32_t v = 0; v < 256; ++v) {
        colours.push_back(v | v << 8 | v << 16 | 0xFF000000u);
        colours.push_back(v | 0x40u << 8 | 0xC0u << 16 | ((255 - v) << 24));
        colours.push_back(0x17u | v << 8 | (v ^ 0x5A) << 16 | (v << 24));
    }
    return colours;
}

// Largest per-channel difference over the decoded block, for channels 0 .. channels-1.
int MaxError(Codec codec, void (*preset)(bc7_enc_settings*), uint32_t colour, int channels) {
    // A single 4x4 block: 16 texels of 4 bytes, every texel the same colour.
    std::vector<uint8_t> rgba(64);
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < 4; ++ch) rgba[4 * i + ch] = static_cast<uint8_t>(colour >> (8 * ch));
    rgba_surface surface{rgba.data(), 4, 4, 16};
    // A BC1 block takes 8 bytes; BC3 and BC7 blocks take 16.
    std::vector<uint8_t> block(codec == Codec::BC1 ? 8 : 16);
    if (codec == Codec::BC1) CompressBlocksBC1(&surface, block.data());
    if (codec == Codec::BC3) CompressBlocksBC3(&surface, block.data());
    if (codec == Codec::BC7) {
        bc7_enc_settings s{};
        preset(&s);
        CompressBlocksBC7(&surface, block.data(), &s);
    }
    const std::vector<uint8_t> dec = DecodeBlocks(codec, block, 4, 4);
    int worst = 0;
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            // When BC1 is compared over four channels, alpha is expected to decode as 255 whatever
            // the source alpha was.
            const int expected = ch == 3 && channels == 4 && codec == Codec::BC1 ? 255 : rgba[4 * i + ch];
            // The decoded byte promotes to int, so the difference can go negative before std::abs.
            worst = std::max(worst, std::abs(dec[4 * i + ch] - expected));
        }
    return worst;
}

TEST(SolidColour, Bc1AndBc3AreWithinOneStep) {
    for (uint32_t c : SolidColours()) {
        EXPECT_LE(MaxError(Codec::BC1, nullptr, c, 3), 1) << std::hex << c;
        EXPECT_LE(MaxError(Codec::BC3, nullptr, c, 3), 1) << std::hex << c;
        // The four-channel call adds alpha to the check; mapping an error above one to -1 makes
        // the expectation fail exactly when alpha, or a colour channel, is off by more than one
        // step.
        EXPECT_EQ(MaxError(Codec::BC3, nullptr, c, 4) > 1 ? -1 : 0, 0) << "alpha " << std::hex << c;
    }
}

TEST(SolidColour, Bc7IsExactUnderEveryPreset) {
    void (*opaque[])(bc7_enc_settings*) = {GetProfile_ultrafast, GetProfile_veryfast, GetProfile_fast, GetProfile_basic,
                                           GetProfile_slow};
    void (*alpha[])(bc7_enc_settings*) = {GetProfile_alpha_ultrafast, GetProfile_alpha_veryfast, GetProfile_alpha_fast,
                                          GetProfile_alpha_basic, GetProfile_alpha_slow};
    for (uint32_t c : SolidColours()) {
        // The opaque presets are held to exact RGB only, because they drop the source alpha; the
        // alpha presets must also reproduce alpha exactly.
        for (auto p : opaque) EXPECT_EQ(MaxError(Codec::BC7, p, c, 3), 0) << std::hex << c;
        for (auto p : alpha) EXPECT_EQ(MaxError(Codec::BC7, p, c, 4), 0) << std::hex << c;
    }
}

}  // namespace

// What alpha must keep: an opaque source (alpha 255 everywhere) decodes with alpha 255 in every
// texel; in sources with alpha, every texel of alpha 0 decodes as 0 and every block whose alpha is
// all 255 decodes as 255 throughout (other alpha is the encoder's to trade for colour), under
// every BC7 preset that encodes alpha and under BC3, on corpus crops that mix clear, opaque and
// partly transparent blocks.
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Preset = void (*)(bc7_enc_settings*);

struct Encoder {
    const char* name;
    Codec codec;
    Preset preset;  // BC7 only
};

const Encoder kEncoders[] = {{"BC3", Codec::BC3, nullptr},
                             {"BC7_alpha_ultrafast", Codec::BC7, GetProfile_alpha_ultrafast},
                             {"BC7_alpha_veryfast", Codec::BC7, GetProfile_alpha_veryfast},
                             {"BC7_alpha_fast", Codec::BC7, GetProfile_alpha_fast},
                             {"BC7_alpha_basic", Codec::BC7, GetProfile_alpha_basic},
                             {"BC7_alpha_slow", Codec::BC7, GetProfile_alpha_slow}};

std::vector<uint8_t> Decoded(const Encoder& e, Crop& crop) {
    rgba_surface surface{crop.rgba.data(), crop.width, crop.height, crop.width * 4};
    std::vector<uint8_t> blocks(static_cast<size_t>(crop.width / 4) * (crop.height / 4) * 16);
    if (e.codec == Codec::BC3) {
        CompressBlocksBC3(&surface, blocks.data());
    } else {
        bc7_enc_settings settings{};
        e.preset(&settings);
        CompressBlocksBC7(&surface, blocks.data(), &settings);
    }
    return DecodeBlocks(e.codec, blocks, crop.width, crop.height);
}

void PrintTo(const Encoder& e, std::ostream* os) { *os << e.name; }

class ExactAlpha : public testing::TestWithParam<Encoder> {};

TEST_P(ExactAlpha, OpaqueSourceDecodesOpaqueInEveryTexel) {
    Crop photo = LoadCrop("photo_ladybird.png", 512, 320, 64, 64);
    ASSERT_EQ(photo.width, 64);
    const std::vector<uint8_t> decoded = Decoded(GetParam(), photo);
    for (size_t i = 3; i < decoded.size(); i += 4) ASSERT_EQ(decoded[i], 255) << "texel " << i / 4;
}

TEST_P(ExactAlpha, ClearTexelsAndOpaqueBlocksStayExact) {
    struct Source {
        const char* image;
        int x, y;
    };
    // Leaf edges against clear texels, and the planet's rim with its soft edge.
    for (const Source& src : {Source{"rgba_plant.png", 96, 96}, Source{"rgba_planet_earth.png", 384, 416}}) {
        Crop crop = LoadCrop(src.image, src.x, src.y, 64, 64);
        ASSERT_EQ(crop.width, 64) << src.image;
        int clear = 0, opaque = 0;
        const std::vector<uint8_t> decoded = Decoded(GetParam(), crop);
        for (int by = 0; by < 16; ++by)
            for (int bx = 0; bx < 16; ++bx) {
                auto at = [&](int i) { return (static_cast<size_t>(4 * by + i / 4) * 64 + 4 * bx + i % 4) * 4 + 3; };
                bool allOpaque = true;
                for (int i = 0; i < 16; ++i) allOpaque = allOpaque && crop.rgba[at(i)] == 255;
                for (int i = 0; i < 16; ++i) {
                    const uint8_t a = crop.rgba[at(i)];
                    if (a == 0) {
                        ++clear;
                        ASSERT_EQ(decoded[at(i)], 0) << src.image << " block " << bx << "," << by << " texel " << i;
                    } else if (allOpaque) {
                        ++opaque;
                        ASSERT_EQ(decoded[at(i)], 255) << src.image << " block " << bx << "," << by << " texel " << i;
                    }
                }
            }
        EXPECT_GT(clear, 1000) << src.image;
        EXPECT_GE(opaque, 16 * 16) << src.image;  // 16 whole opaque blocks at least
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, ExactAlpha, testing::ValuesIn(kEncoders),
                         [](const testing::TestParamInfo<Encoder>& info) { return std::string(info.param.name); });

}  // namespace

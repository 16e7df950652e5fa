// Encode -> decode round trips on small corpus crops: a quality floor per encoder and preset
// (a little under what the benchmark measures on these crops, a guard against regressions),
// alpha 255 under the opaque presets, and identical bytes when encoding twice.
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct CropSource {
    const char* image;
    int x, y;
    bool alpha;
};

const CropSource kCrops[] = {
    {"photo_dune.png", 384, 256, false},
    {"tex_rocb2.png", 128, 192, false},
    {"rgba_planet_earth.png", 384, 448, true},
    {"rgba_plant.png", 32, 192, true},
};
constexpr int kSide = 32;

// Read once; a crop that could not be read is tried again, so every case reports the missing file.
const Crop& GetCrop(int i) {
    static std::map<int, Crop> cache;
    Crop& crop = cache[i];
    if (crop.width == 0) crop = LoadCrop(kCrops[i].image, kCrops[i].x, kCrops[i].y, kSide, kSide);
    return crop;
}

using Preset = void (*)(bc7_enc_settings*);

struct Case {
    const char* name;
    Codec codec;
    Preset preset;
    int crop;
    double floor;  // RGBA PSNR when alpha is encoded (BC3, four-channel presets) on an alpha crop, else RGB
};

std::vector<uint8_t> Encode(Codec codec, Preset preset, const Crop& crop) {
    rgba_surface surface{const_cast<uint8_t*>(crop.rgba.data()), crop.width, crop.height, crop.width * 4};
    std::vector<uint8_t> blocks(static_cast<size_t>(crop.width / 4) * (crop.height / 4) * (codec == Codec::BC1 ? 8 : 16));
    if (codec == Codec::BC1) {
        CompressBlocksBC1(&surface, blocks.data());
    } else if (codec == Codec::BC3) {
        CompressBlocksBC3(&surface, blocks.data());
    } else {
        bc7_enc_settings settings{};
        preset(&settings);
        CompressBlocksBC7(&surface, blocks.data(), &settings);
    }
    return blocks;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, MeetsQualityFloorAndIsDeterministic) {
    const Case& c = GetParam();
    const Crop& crop = GetCrop(c.crop);
    ASSERT_EQ(crop.width, kSide) << "no crop of " << kCrops[c.crop].image;
    const std::vector<uint8_t> blocks = Encode(c.codec, c.preset, crop);
    const std::vector<uint8_t> decoded = DecodeBlocks(c.codec, blocks, crop.width, crop.height);
    bc7_enc_settings settings{};
    if (c.preset) c.preset(&settings);
    const bool alpha = kCrops[c.crop].alpha && (c.codec == Codec::BC3 || settings.channels == 4);
    const double psnr = Psnr(crop.rgba, decoded, alpha ? 4 : 3);
    EXPECT_GE(psnr, c.floor);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_EQ(blocks, Encode(c.codec, c.preset, crop)) << "encoding twice gave different bytes";
}

// Settings with three channels encode opaque blocks even when the source has alpha.
TEST(OpaquePresets, DecodeToAlpha255OnSourcesWithAlpha) {
    for (Preset preset : {GetProfile_ultrafast, GetProfile_veryfast, GetProfile_fast, GetProfile_basic, GetProfile_slow}) {
        for (int c : {2, 3}) {
            const Crop& crop = GetCrop(c);
            ASSERT_EQ(crop.width, kSide);
            const std::vector<uint8_t> decoded =
                DecodeBlocks(Codec::BC7, Encode(Codec::BC7, preset, crop), crop.width, crop.height);
            for (size_t i = 3; i < decoded.size(); i += 4) ASSERT_EQ(decoded[i], 255) << "texel " << i / 4;
        }
    }
}

const Case kCases[] = {
    {"BC1_dune", Codec::BC1, nullptr, 0, 31.2},
    {"BC1_rocb2", Codec::BC1, nullptr, 1, 32.4},
    {"BC3_earth", Codec::BC3, nullptr, 2, 37.3},
    {"BC3_plant", Codec::BC3, nullptr, 3, 37.9},
    {"BC7_ultrafast_dune", Codec::BC7, GetProfile_ultrafast, 0, 33.0},
    {"BC7_veryfast_dune", Codec::BC7, GetProfile_veryfast, 0, 38.8},
    {"BC7_fast_rocb2", Codec::BC7, GetProfile_fast, 1, 42.4},
    {"BC7_basic_dune", Codec::BC7, GetProfile_basic, 0, 39.3},
    {"BC7_slow_rocb2", Codec::BC7, GetProfile_slow, 1, 42.8},
    {"BC7_basic_opaque_on_plant", Codec::BC7, GetProfile_basic, 3, 48.3},
    {"BC7_alpha_ultrafast_earth", Codec::BC7, GetProfile_alpha_ultrafast, 2, 39.9},
    {"BC7_alpha_veryfast_plant", Codec::BC7, GetProfile_alpha_veryfast, 3, 46.2},
    {"BC7_alpha_fast_earth", Codec::BC7, GetProfile_alpha_fast, 2, 40.4},
    {"BC7_alpha_basic_plant", Codec::BC7, GetProfile_alpha_basic, 3, 47.0},
    {"BC7_alpha_slow_plant", Codec::BC7, GetProfile_alpha_slow, 3, 47.0},
};

INSTANTIATE_TEST_SUITE_P(Encoders, RoundTrip, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

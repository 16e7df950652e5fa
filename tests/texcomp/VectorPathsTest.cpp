// Every code path (scalar, SSE2, and AVX2 where the processor has it) gives exactly the bytes of
// the scalar one, for every encoder and preset.
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/SimdSwitch.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> EncodeAll(Crop& crop) {
    rgba_surface surface{crop.rgba.data(), crop.width, crop.height, crop.width * 4};
    const size_t blocks = static_cast<size_t>(crop.width / 4) * (crop.height / 4);
    std::vector<uint8_t> out(blocks * 8);
    CompressBlocksBC1(&surface, out.data());
    std::vector<uint8_t> bc3(blocks * 16);
    CompressBlocksBC3(&surface, bc3.data());
    out.insert(out.end(), bc3.begin(), bc3.end());
    void (*presets[])(bc7_enc_settings*) = {GetProfile_ultrafast,      GetProfile_veryfast,       GetProfile_fast,
                                            GetProfile_basic,          GetProfile_slow,           GetProfile_alpha_ultrafast,
                                            GetProfile_alpha_veryfast, GetProfile_alpha_fast,     GetProfile_alpha_basic,
                                            GetProfile_alpha_slow};
    for (auto preset : presets) {
        bc7_enc_settings s{};
        preset(&s);
        std::vector<uint8_t> bc7(blocks * 16);
        CompressBlocksBC7(&surface, bc7.data(), &s);
        out.insert(out.end(), bc7.begin(), bc7.end());
    }
    return out;
}

TEST(VectorPaths, GiveTheScalarBytes) {
    struct Source {
        const char* image;
        int x, y;
    };
    // A rough texture, the planet's rim, and leaf edges against clear texels (the searches held
    // to exact alpha, and BC3's cluster fit on blocks that fit poorly).
    for (const Source& src : {Source{"tex_rocb2.png", 384, 384}, Source{"rgba_planet_earth.png", 384, 384},
                              Source{"rgba_plant.png", 96, 96}}) {
        const char* image = src.image;
        Crop crop = LoadCrop(image, src.x, src.y, 16, 16);
        ASSERT_EQ(crop.width, 16) << image;
        SetTexcompSimdLevel(kTexcompScalar);
        const std::vector<uint8_t> scalar = EncodeAll(crop);
        for (int level = kTexcompSse2; level <= TexcompSupportedSimdLevel(); ++level) {
            SetTexcompSimdLevel(level);
            ASSERT_EQ(TexcompSimdLevel(), level);
            EXPECT_EQ(scalar, EncodeAll(crop)) << image << " at level " << level;
        }
        SetTexcompVectorPaths(true);
    }
}

// BC3 alone on width x height texels (whole blocks) at every level against the scalar one.
void ExpectBC3ScalarBytesAtEveryLevel(uint8_t* rgba, int width, int height) {
    rgba_surface surface{rgba, width, height, width * 4};
    auto encode = [&surface, width, height] {
        std::vector<uint8_t> out(static_cast<size_t>(width / 4) * (height / 4) * 16);
        CompressBlocksBC3(&surface, out.data());
        return out;
    };
    SetTexcompSimdLevel(kTexcompScalar);
    const std::vector<uint8_t> scalar = encode();
    for (int level = kTexcompSse2; level <= TexcompSupportedSimdLevel(); ++level) {
        SetTexcompSimdLevel(level);
        EXPECT_EQ(scalar, encode()) << "level " << level;
    }
    SetTexcompVectorPaths(true);
}

TEST(VectorPaths, GiveTheScalarBytesForBC3AcrossASoftEdge) {
    // The planet's rim: many blocks of partial alpha, where the alpha search tries the most.
    Crop crop = LoadCrop("rgba_planet_earth.png", 384, 416, 64, 64);
    ASSERT_EQ(crop.width, 64);
    ExpectBC3ScalarBytesAtEveryLevel(crop.rgba.data(), crop.width, crop.height);
}

TEST(VectorPaths, GiveTheScalarBytesForBC3WhereClusterFitCutsTie) {
    // Two blocks of the alpha corpus images whose texels project alike so often that the cluster
    // fit's cuts tie at its vector scans' bar, which then hand the choice back to the scalar scan.
    const uint8_t kRgb[2][16][3] = {
        {{132, 127, 122}, {137, 130, 132}, {136, 131, 138}, {139, 129, 135}, {137, 130, 140}, {136, 130, 142},
         {131, 124, 134}, {144, 134, 141}, {148, 140, 151}, {152, 142, 148}, {138, 128, 137}, {145, 132, 141},
         {154, 144, 151}, {160, 147, 151}, {156, 145, 147}, {159, 143, 150}},
        {{0, 48, 0}, {0, 48, 0}, {0, 48, 0}, {0, 51, 0}, {0, 49, 0}, {0, 48, 0}, {0, 47, 0}, {0, 50, 0},
         {0, 50, 0}, {0, 48, 0}, {0, 47, 0}, {0, 50, 0}, {0, 52, 0}, {0, 49, 0}, {0, 48, 0}, {0, 51, 0}}};
    // Side by side in an 8 x 4 surface, texels in row order within each block.
    uint8_t rgba[4 * 8 * 4];
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 16; ++i) {
            uint8_t* px = rgba + ((i / 4) * 8 + b * 4 + i % 4) * 4;
            for (int ch = 0; ch < 3; ++ch) px[ch] = kRgb[b][i][ch];
            px[3] = 255;
        }
    ExpectBC3ScalarBytesAtEveryLevel(rgba, 8, 4);
}

TEST(VectorPaths, LevelsAreCappedAtWhatTheProcessorRuns) {
    const int supported = TexcompSupportedSimdLevel();
    EXPECT_GE(supported, kTexcompScalar);
    EXPECT_LE(supported, kTexcompAvx2);
    SetTexcompSimdLevel(kTexcompAvx2 + 1);
    EXPECT_EQ(TexcompSimdLevel(), supported);
    SetTexcompVectorPaths(false);
    EXPECT_EQ(TexcompSimdLevel(), kTexcompScalar);
    SetTexcompVectorPaths(true);
    EXPECT_EQ(TexcompSimdLevel(), supported);
}

}  // namespace

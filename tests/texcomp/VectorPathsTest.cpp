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

TEST(VectorPaths, GiveTheScalarBytesForBC3AcrossASoftEdge) {
    // The planet's rim: many blocks of partial alpha, where the alpha search tries the most.
    Crop crop = LoadCrop("rgba_planet_earth.png", 384, 416, 64, 64);
    ASSERT_EQ(crop.width, 64);
    rgba_surface surface{crop.rgba.data(), crop.width, crop.height, crop.width * 4};
    auto encode = [&surface] {
        std::vector<uint8_t> out(static_cast<size_t>(16 * 16) * 16);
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

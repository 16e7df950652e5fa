// A higher BC7 preset never gives lower quality than a lower one.
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

namespace {

// Encodes the whole crop under the preset and returns its PSNR against the source over the first
// `channels` channels, so presets are compared on identical texels.
double Quality(Crop& crop, void (*preset)(bc7_enc_settings*), int channels) {
    // Zeroed before the preset runs, so any field the preset leaves alone (the opaque presets
    // leave refineIterations[7] as it was) holds zero rather than garbage.
    bc7_enc_settings s{};
    preset(&s);
    rgba_surface surface{crop.rgba.data(), crop.width, crop.height, crop.width * 4};
    // One 16-byte block per 4x4 texels: a 24x24 crop gives 6 * 6 = 36 blocks, 576 bytes.
    std::vector<uint8_t> blocks(static_cast<size_t>(crop.width / 4) * (crop.height / 4) * 16);
    CompressBlocksBC7(&surface, blocks.data(), &s);
    return Psnr(crop.rgba, DecodeBlocks(Codec::BC7, blocks, crop.width, crop.height), channels);
}

TEST(ProfileOrder, HigherPresetsNeverLoseQuality) {
    void (*opaque[])(bc7_enc_settings*) = {GetProfile_ultrafast, GetProfile_veryfast, GetProfile_fast, GetProfile_basic,
                                           GetProfile_slow};
    void (*alpha[])(bc7_enc_settings*) = {GetProfile_alpha_ultrafast, GetProfile_alpha_veryfast, GetProfile_alpha_fast,
                                          GetProfile_alpha_basic, GetProfile_alpha_slow};
    Crop photo = LoadCrop("photo_ladybird.png", 512, 320, 24, 24);
    Crop leaves = LoadCrop("rgba_plant.png", 32, 192, 24, 24);
    // LoadCrop returns an empty crop on failure, so this stops the test before a 0x0 surface is
    // encoded.
    ASSERT_EQ(photo.width, 24);
    ASSERT_EQ(leaves.width, 24);
    double previous = 0;
    for (auto p : opaque) {
        // Compared over RGB only, since the opaque presets encode three channels and decode alpha
        // as 255.
        const double q = Quality(photo, p, 3);
        EXPECT_GE(q, previous);
        previous = q;
    }
    // Reset so the first alpha preset is not held to the slow opaque preset's PSNR on a different
    // crop.
    previous = 0;
    for (auto p : alpha) {
        const double q = Quality(leaves, p, 4);
        EXPECT_GE(q, previous);
        previous = q;
    }
}

}  // namespace

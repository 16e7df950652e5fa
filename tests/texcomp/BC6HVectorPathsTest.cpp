// The BC6H encoder's vector code paths give exactly the bytes of the scalar ones under every
// preset: on crops of the HDR corpus (edges, smooth sky, dark and bright texels) and on arbitrary
// half bit patterns, specials and mixed scales included.
#include "BC6HImages.h"

#include "texcomp/BC6H.h"
#include "texcomp/Profiles.h"
#include "texcomp/SimdSwitch.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> EncodeEveryPreset(const std::vector<uint16_t>& halves, int width, int height)
{
    void (*presets[])(bc6h_enc_settings*) = {GetProfile_bc6h_veryfast, GetProfile_bc6h_fast, GetProfile_bc6h_basic,
                                             GetProfile_bc6h_slow, GetProfile_bc6h_veryslow};
    std::vector<uint8_t> all;
    for (auto preset : presets) {
        bc6h_enc_settings s{};
        preset(&s);
        std::vector<uint8_t> blocks;
        EncodeDecodeBC6H(halves, width, height, s, &blocks);
        all.insert(all.end(), blocks.begin(), blocks.end());
    }
    return all;
}

void ExpectSameBytes(const std::vector<uint16_t>& halves, int width, int height, const char* what)
{
    SetTexcompVectorPaths(false);
    const std::vector<uint8_t> scalar = EncodeEveryPreset(halves, width, height);
    SetTexcompVectorPaths(true);
    const std::vector<uint8_t> vector = EncodeEveryPreset(halves, width, height);
    EXPECT_EQ(scalar, vector) << what;
}

TEST(BC6HVectorPaths, GiveTheScalarBytesOnCorpusCrops)
{
    const struct {
        const char* image;
        int x, y;
    } crops[] = {{"hdr_forest.hdr", 384, 160}, {"hdr_city.hdr", 512, 200}, {"hdr_city.hdr", 96, 320}};
    for (const auto& c : crops) {
        const HdrCrop img = LoadHdrCrop(c.image, c.x, c.y, 16, 16);
        ASSERT_EQ(img.width, 16) << c.image;
        ExpectSameBytes(img.halves, 16, 16, c.image);
    }
}

TEST(BC6HVectorPaths, GiveTheScalarBytesOnArbitraryHalves)
{
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<uint16_t> halves(16 * 16 * 4);
    for (size_t i = 0; i < halves.size(); ++i) {
        const uint32_t r = next() >> 8;
        // Whole blocks of arbitrary bits, of one scale with small steps, and of a few levels.
        switch ((i / 64) % 3) {
        case 0: halves[i] = uint16_t(r); break;
        case 1: halves[i] = uint16_t(0x3800 + (r & 0x7FF)); break;
        default: halves[i] = uint16_t((r & 3) * 0x1400); break;
        }
    }
    ExpectSameBytes(halves, 16, 16, "arbitrary halves");
}

}  // namespace

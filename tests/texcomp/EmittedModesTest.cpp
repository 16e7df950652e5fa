// Blocks the BC7 encoder emits, in every mode, decode to the same texels with our decoder as with
// an independent one. The fixture pair in tests/fixtures/texcomp/ is made in two steps:
//   texcomp_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteEmittedBlocks*'
//     (writes bc7_emitted_blocks.bin: up to 6 encoder-made blocks per mode), then
//   /usr/bin/python3 tests/fixtures/texcomp/make_bc7_emitted_texels.py (Pillow decodes them).
#include "CorpusCrops.h"
#include "convert/BC7Decode.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

const std::string kDir = std::string(TEXMILL_FIXTURES_DIR) + "/texcomp/";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ModeOf(const uint8_t* block) {
    for (int m = 0; m < 8; ++m)
        if (block[0] & (1 << m)) return m;
    return 8;
}

// Every block the encoder makes for a few corpus crops under every BC7 preset.
std::vector<uint8_t> EncodeSamples() {
    struct Source {
        const char* image;
        int x, y;
    };
    const Source sources[] = {{"photo_dune.png", 384, 256}, {"tex_rocb2.png", 128, 192}, {"rgba_planet_earth.png", 384, 448},
                              {"rgba_plant.png", 32, 192}};
    void (*presets[])(bc7_enc_settings*) = {GetProfile_ultrafast,       GetProfile_veryfast,       GetProfile_fast,
                                            GetProfile_basic,           GetProfile_slow,           GetProfile_alpha_ultrafast,
                                            GetProfile_alpha_veryfast,  GetProfile_alpha_fast,     GetProfile_alpha_basic,
                                            GetProfile_alpha_slow};
    std::vector<uint8_t> all;
    for (const Source& src : sources) {
        Crop crop = LoadCrop(src.image, src.x, src.y, 16, 16);
        if (crop.width == 0) continue;
        for (auto preset : presets) {
            bc7_enc_settings s{};
            preset(&s);
            rgba_surface surface{crop.rgba.data(), crop.width, crop.height, crop.width * 4};
            std::vector<uint8_t> blocks(16 * 16);
            CompressBlocksBC7(&surface, blocks.data(), &s);
            all.insert(all.end(), blocks.begin(), blocks.end());
        }
    }
    return all;
}

TEST(BC7EmittedModes, DISABLED_WriteEmittedBlocks) {
    const std::vector<uint8_t> all = EncodeSamples();
    int perMode[9] = {};
    std::vector<uint8_t> chosen;
    for (size_t b = 0; b < all.size(); b += 16) {
        const int mode = ModeOf(&all[b]);
        if (mode < 8 && perMode[mode]++ < 6) chosen.insert(chosen.end(), all.begin() + b, all.begin() + b + 16);
    }
    std::ofstream(kDir + "bc7_emitted_blocks.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(chosen.data()), static_cast<std::streamsize>(chosen.size()));
}

TEST(BC7EmittedModes, DecodeLikeTheIndependentDecoder) {
    const std::vector<uint8_t> blocks = ReadFile(kDir + "bc7_emitted_blocks.bin");
    const std::vector<uint8_t> texels = ReadFile(kDir + "bc7_emitted_texels.bin");
    ASSERT_FALSE(blocks.empty());
    ASSERT_EQ(texels.size(), blocks.size() * 4);
    std::set<int> fixtureModes;
    for (size_t b = 0; b < blocks.size() / 16; ++b) {
        uint32_t t[16];
        ASSERT_TRUE(DecodeBC7Block(&blocks[16 * b], t));
        uint8_t bytes[64];
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; ch < 4; ++ch) bytes[4 * i + ch] = static_cast<uint8_t>(t[i] >> (8 * ch));
        EXPECT_EQ(0, std::memcmp(bytes, &texels[64 * b], 64)) << "block " << b << " mode " << ModeOf(&blocks[16 * b]);
        fixtureModes.insert(ModeOf(&blocks[16 * b]));
    }
    // Every mode the encoder emits today is among the checked ones.
    const std::vector<uint8_t> now = EncodeSamples();
    for (size_t b = 0; b < now.size(); b += 16)
        EXPECT_TRUE(fixtureModes.count(ModeOf(&now[b]))) << "mode " << ModeOf(&now[b]) << " has no reference vector";
    EXPECT_EQ(fixtureModes.size(), 8u);
}

}  // namespace

// Surfaces: rows are read through the stride, and blocks are written row by row, left to right.
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> EncodeWith(Codec codec, uint8_t* ptr, int width, int height, int stride) {
    rgba_surface surface{ptr, width, height, stride};
    const size_t blocks = static_cast<size_t>(width / 4) * (height / 4);
    std::vector<uint8_t> out(blocks * (codec == Codec::BC1 ? 8 : 16));
    if (codec == Codec::BC1) CompressBlocksBC1(&surface, out.data());
    if (codec == Codec::BC3) CompressBlocksBC3(&surface, out.data());
    if (codec == Codec::BC7) {
        bc7_enc_settings s{};
        GetProfile_alpha_fast(&s);
        CompressBlocksBC7(&surface, out.data(), &s);
    }
    return out;
}

TEST(Surface, StrideSkipsBytesBetweenRowsAndBlocksKeepTheirOrder) {
    Crop crop = LoadCrop("rgba_planet_earth.png", 384, 448, 12, 8);
    ASSERT_EQ(crop.width, 12);
    // The same texels with 20 bytes of garbage after each row.
    const int stride = 12 * 4 + 20;
    std::vector<uint8_t> wide(static_cast<size_t>(stride) * 8, 0xA5);
    for (int y = 0; y < 8; ++y) std::memcpy(&wide[static_cast<size_t>(y) * stride], &crop.rgba[y * 48], 48);
    for (Codec codec : {Codec::BC1, Codec::BC3, Codec::BC7}) {
        const std::vector<uint8_t> packed = EncodeWith(codec, crop.rgba.data(), 12, 8, 48);
        EXPECT_EQ(packed, EncodeWith(codec, wide.data(), 12, 8, stride));
        // Block (bx, by) of the surface is block 0 of a 4x4 surface cut out at (4 bx, 4 by).
        const size_t blockBytes = packed.size() / 6;
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 3; ++bx) {
                const std::vector<uint8_t> one = EncodeWith(codec, &crop.rgba[(by * 4 * 12 + bx * 4) * 4], 4, 4, 48);
                EXPECT_EQ(0, std::memcmp(one.data(), &packed[(by * 3 + bx) * blockBytes], blockBytes))
                    << "block " << bx << "," << by;
            }
    }
}

}  // namespace

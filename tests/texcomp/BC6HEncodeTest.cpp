// The BC6H encoder: round trips on crops of the HDR corpus images under every preset, with
// rgbRMSLE ceilings a little above what the benchmark measures; presets ordered by quality;
// identical bytes from identical texels; the values unsigned BC6H cannot hold.
#include "BC6HImages.h"

#include "texcomp/BC6H.h"
#include "texcomp/BC6HModes.h"
#include "texcomp/Profiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Zero-initialised first, so any field the profile function leaves alone is 0; each call returns a
// fresh copy.
bc6h_enc_settings Preset(void (*fill)(bc6h_enc_settings*))
{
    bc6h_enc_settings s{};
    fill(&s);
    return s;
}

struct PresetCase {
    const char* name;
    void (*fill)(bc6h_enc_settings*);
};

// Quickest first, matching the order of CropCase::ceiling and the quality ordering the round-trip
// test checks.
const PresetCase kPresets[] = {
    {"veryfast", GetProfile_bc6h_veryfast}, {"fast", GetProfile_bc6h_fast},
    {"basic", GetProfile_bc6h_basic},       {"slow", GetProfile_bc6h_slow},
    {"veryslow", GetProfile_bc6h_veryslow},
};

struct CropCase {
    const char* image;
    int x, y;
    double ceiling[5];  // rgbRMSLE per preset, veryfast first: about 12% above what each reaches
};

const CropCase kCrops[] = {
    {"hdr_forest.hdr", 384, 160, {0.0180, 0.0166, 0.0153, 0.0148, 0.0147}},
    {"hdr_city.hdr", 512, 200, {0.0058, 0.0046, 0.0043, 0.0042, 0.0042}},
    {"hdr_city.hdr", 96, 320, {0.0029, 0.0019, 0.0019, 0.0019, 0.0019}},
};

// Each 32x32 crop is encoded under every preset in turn. Because previous starts at 1e9, veryfast
// faces only its ceiling, and each later preset may be at most 0.1% worse than the one before:
// after 0.0150, up to 0.015015 passes.
TEST(BC6HEncode, RoundTripStaysUnderCeilingForEveryPreset)
{
    for (const CropCase& crop : kCrops) {
        const HdrCrop img = LoadHdrCrop(crop.image, crop.x, crop.y, 32, 32);
        ASSERT_EQ(img.width, 32) << crop.image;
        double previous = 1e9;
        for (int p = 0; p < 5; ++p) {
            const std::vector<uint16_t> dec = EncodeDecodeBC6H(img.halves, 32, 32, Preset(kPresets[p].fill));
            const double e = RgbRmsle(img.rgb, dec);
            EXPECT_LT(e, crop.ceiling[p]) << crop.image << " " << crop.x << " " << kPresets[p].name;
            EXPECT_LE(e, previous * 1.001) << crop.image << " " << crop.x << " " << kPresets[p].name;
            previous = e;
        }
    }
}

TEST(BC6HEncode, LargerCropUsesManyModesAndDecodesClose)
{
    // 128x64 texels make 32x16 = 512 blocks of 16 bytes each.
    const HdrCrop img = LoadHdrCrop("hdr_forest.hdr", 256, 128, 128, 64);
    ASSERT_EQ(img.width, 128);
    std::vector<uint8_t> blocks;
    const std::vector<uint16_t> dec =
        EncodeDecodeBC6H(img.halves, 128, 64, Preset(GetProfile_bc6h_basic), &blocks);
    EXPECT_LT(RgbRmsle(img.rgb, dec), 0.0157);  // reaches 0.0140
    std::set<int> modes;
    for (size_t i = 0; i < blocks.size(); i += 16) {
        // A negative mode would mean a reserved block was written.
        const int m = bc6h::ModeOfBlock(&blocks[i]);
        ASSERT_GE(m, 0);
        modes.insert(m);
    }
    EXPECT_GE(modes.size(), 4u);
    // The set is sorted, so its first mode is the smallest; the check takes modes below 10 as the
    // two-region ones.
    EXPECT_TRUE(*modes.begin() < 10) << "no two-region block";
}

TEST(BC6HEncode, SameTexelsGiveSameBytesWhateverTheStride)
{
    const HdrCrop img = LoadHdrCrop("hdr_city.hdr", 640, 240, 16, 16);
    ASSERT_EQ(img.width, 16);
    const bc6h_enc_settings s = Preset(GetProfile_bc6h_basic);
    std::vector<uint8_t> first, second;
    EncodeDecodeBC6H(img.halves, 16, 16, s, &first);
    EncodeDecodeBC6H(img.halves, 16, 16, s, &second);
    EXPECT_EQ(first, second);

    // The same texels in rows of 24 texels (64 bytes of padding a row).
    std::vector<uint16_t> wide(size_t(24) * 4 * 16, 0xFFFF);
    for (int r = 0; r < 16; ++r)
        std::memcpy(&wide[size_t(r) * 24 * 4], &img.halves[size_t(r) * 16 * 4], 16 * 8);
    rgba_surface surface{reinterpret_cast<uint8_t*>(wide.data()), 16, 16, 24 * 8};
    // 16x16 texels are 16 blocks of 16 bytes, 256 bytes in all.
    std::vector<uint8_t> strided(16 * 16, 0);
    // CompressBlocksBC6H takes the settings through a non-const pointer, hence the copy of s.
    bc6h_enc_settings copy = s;
    CompressBlocksBC6H(&surface, strided.data(), &copy);
    EXPECT_EQ(strided, first);
}

TEST(BC6HEncode, OneColourBlocksAreExactUnderEveryPreset)
{
    // Zero, 1.0, the largest finite half, arbitrary values, and the largest subnormal beside the
    // smallest normal: each must come back exact in every channel.
    const uint16_t colours[][3] = {{0, 0, 0}, {0x3C00, 0x3C00, 0x3C00}, {0x7BFF, 0x0001, 0x4A3F},
                                   {0x1234, 0x5678, 0x6ABC}, {0x03FF, 0x0400, 0x7000}};
    for (const auto& col : colours) {
        std::vector<uint16_t> halves;
        for (int t = 0; t < 16; ++t)
            halves.insert(halves.end(), {col[0], col[1], col[2], 0x3C00});
        for (const PresetCase& p : kPresets) {
            const std::vector<uint16_t> dec = EncodeDecodeBC6H(halves, 4, 4, Preset(p.fill));
            for (int t = 0; t < 16; ++t)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(dec[3 * t + c], col[c]) << p.name << " texel " << t << " channel " << c;
        }
    }
}

TEST(BC6HEncode, ValuesOutsideUnsignedHalfAreClamped)
{
    // Negative values and NaN encode as 0, infinity as the largest finite half; alpha is ignored.
    const uint16_t in[4][4] = {{0xBC00, 0x7C00, 0x7E00, 0x1111}, {0x8000, 0x3C00, 0xFC00, 0x2222},
                               {0x7C01, 0x0000, 0x7BFF, 0x3333}, {0xFFFF, 0x7FFF, 0x4000, 0x4444}};
    // The expected clamping of each value in in: negatives and NaNs become 0, +infinity becomes
    // 0x7BFF, finite positives stay, and alpha becomes 0. Equal bytes show the encoder treated
    // both blocks alike.
    const uint16_t same[4][4] = {{0, 0x7BFF, 0, 0}, {0, 0x3C00, 0, 0}, {0, 0, 0x7BFF, 0}, {0, 0, 0x4000, 0}};
    std::vector<uint16_t> special, plain;
    for (int t = 0; t < 16; ++t) {
        // Texel t takes row (t + t / 4) % 4, shifting by one on each block row: t = 5 takes row 2,
        // and so does t = 15.
        special.insert(special.end(), in[(t + t / 4) % 4], in[(t + t / 4) % 4] + 4);
        plain.insert(plain.end(), same[(t + t / 4) % 4], same[(t + t / 4) % 4] + 4);
    }
    for (const PresetCase& p : kPresets) {
        std::vector<uint8_t> a, b;
        EncodeDecodeBC6H(special, 4, 4, Preset(p.fill), &a);
        EncodeDecodeBC6H(plain, 4, 4, Preset(p.fill), &b);
        EXPECT_EQ(a, b) << p.name;
    }
}

TEST(BC6HEncode, ArbitraryHalvesEncodeRepeatablyUnderEveryPreset)
{
    // Any bit pattern, specials included, in blocks of mixed scale; every decoded value finite.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<uint16_t> halves(16 * 16 * 4);
    for (size_t i = 0; i < halves.size(); ++i) {
        const uint32_t r = next() >> 8;
        // Every 64 halves are one 16-texel image row. Odd rows take any 16-bit pattern, specials
        // and negatives included; even rows take positive halves from 0x3000 to 0x4FFF, so each
        // 4x4 block mixes both.
        halves[i] = (i / 64) % 2 ? uint16_t(r) : uint16_t(0x3000 + (r & 0x1FFF));
    }
    for (const PresetCase& p : kPresets) {
        std::vector<uint8_t> a, b;
        const std::vector<uint16_t> dec = EncodeDecodeBC6H(halves, 16, 16, Preset(p.fill), &a);
        EncodeDecodeBC6H(halves, 16, 16, Preset(p.fill), &b);
        EXPECT_EQ(a, b) << p.name;
        for (uint16_t h : dec)
            ASSERT_LE(h, 0x7BFF) << p.name;
    }
}

TEST(BC6HEncode, EmptySurfaceWritesNothing)
{
    // Sixteen bytes, one block: a surface with no texels must leave all of them at 0xAB.
    uint8_t sentinel[16];
    std::memset(sentinel, 0xAB, sizeof sentinel);
    uint16_t texel[4] = {};
    rgba_surface surface{reinterpret_cast<uint8_t*>(texel), 0, 0, 0};
    bc6h_enc_settings s = Preset(GetProfile_bc6h_basic);
    CompressBlocksBC6H(&surface, sentinel, &s);
    for (uint8_t b : sentinel)
        EXPECT_EQ(b, 0xAB);
}

}  // namespace

// Whole corpus images through every encoder and preset the quality table measures: each stays
// within 0.2 dB of the figure the benchmark reported for it (a guard against quality
// regressions), and each BC7 preset does at least as well as the one below it on every image.
// Opaque images are judged on RGB, alpha images on RGBA. Whole images take seconds per preset, so
// the sanitizer build, many times slower, leaves this to the release one.
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/TextureCompressor.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The name is a file in the corpus, and width and height are the full image size, since the tests
// load the whole image from (0, 0).
struct Image {
    const char* name;
    int width, height;
};

constexpr std::array<Image, 5> kOpaque = {{{"photo_dune.png", 1024, 640},
                                           {"photo_wood.png", 1024, 768},
                                           {"photo_ladybird.png", 1024, 640},
                                           {"tex_desert5.png", 512, 512},
                                           {"tex_rocb2.png", 512, 512}}};
constexpr std::array<Image, 2> kAlpha = {{{"rgba_planet_earth.png", 512, 512}, {"rgba_plant.png", 256, 256}}};

using Preset = void (*)(bc7_enc_settings*);

// A case is either a fixed-function encoder (BC1, BC3) or a BC7 preset, along with the image set
// it is judged on.
struct Case {
    const char* name;
    Codec codec;
    Preset preset;  // BC7 only
    bool alphaSet;
    // Alpha cases fill only the first two slots; the rest stay zero and are never read, because
    // the loop stops at kAlpha.size().
    std::array<double, 5> measured;  // per image of its set, in the set's order
};

const Case kCases[] = {
    {"BC1", Codec::BC1, nullptr, false, {36.35, 42.42, 41.18, 37.40, 34.69}},
    {"BC7_ultrafast", Codec::BC7, GetProfile_ultrafast, false, {39.08, 47.63, 45.56, 46.37, 42.65}},
    {"BC7_veryfast", Codec::BC7, GetProfile_veryfast, false, {43.12, 48.34, 46.85, 46.79, 44.36}},
    {"BC7_fast", Codec::BC7, GetProfile_fast, false, {43.34, 49.10, 47.98, 47.13, 44.74}},
    {"BC7_basic", Codec::BC7, GetProfile_basic, false, {43.56, 49.22, 48.28, 47.17, 45.08}},
    {"BC7_slow", Codec::BC7, GetProfile_slow, false, {43.83, 49.56, 48.53, 47.42, 45.56}},
    {"BC3", Codec::BC3, nullptr, true, {36.81, 35.17}},
    {"BC7_alpha_ultrafast", Codec::BC7, GetProfile_alpha_ultrafast, true, {43.54, 35.95}},
    {"BC7_alpha_veryfast", Codec::BC7, GetProfile_alpha_veryfast, true, {43.82, 40.61}},
    {"BC7_alpha_fast", Codec::BC7, GetProfile_alpha_fast, true, {44.16, 40.78}},
    {"BC7_alpha_basic", Codec::BC7, GetProfile_alpha_basic, true, {44.31, 40.89}},
    {"BC7_alpha_slow", Codec::BC7, GetProfile_alpha_slow, true, {44.52, 40.94}},
};

// GoogleTest uses this overload to print a parameter by its case name instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Encode(const Case& c, const Crop& image)
{
    // rgba_surface takes a non-const pointer, and the encoders only read from it.
    rgba_surface surface{const_cast<uint8_t*>(image.rgba.data()), image.width, image.height, image.width * 4};
    // BC1 blocks are 8 bytes; BC3 and BC7 blocks are 16.
    const size_t blockBytes = c.codec == Codec::BC1 ? 8 : 16;
    std::vector<uint8_t> blocks(static_cast<size_t>(image.width / 4) * (image.height / 4) * blockBytes);
    if (c.codec == Codec::BC1) {
        CompressBlocksBC1(&surface, blocks.data());
    } else if (c.codec == Codec::BC3) {
        CompressBlocksBC3(&surface, blocks.data());
    } else {
        bc7_enc_settings settings{};
        c.preset(&settings);
        CompressBlocksBC7(&surface, blocks.data(), &settings);
    }
    return blocks;
}

class CorpusRegression : public ::testing::TestWithParam<Case> {};

TEST_P(CorpusRegression, EveryImageWithinTwoTenthsOfTheMeasuredFigure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "whole-image encoding is left to the release build";
#endif
    const Case& c = GetParam();
    // Each case chooses its image list by alphaSet, and measured[i] lines up with that list's
    // order.
    const Image* images = c.alphaSet ? kAlpha.data() : kOpaque.data();
    const size_t count = c.alphaSet ? kAlpha.size() : kOpaque.size();
    for (size_t i = 0; i < count; ++i) {
        const Crop image = LoadCrop(images[i].name, 0, 0, images[i].width, images[i].height);
        // LoadCrop returns an empty crop after recording a failure, so this stops the test before
        // encoding nothing.
        ASSERT_EQ(image.width, images[i].width) << images[i].name;
        const std::vector<uint8_t> decoded = DecodeBlocks(c.codec, Encode(c, image), image.width, image.height);
        const double psnr = Psnr(image.rgba, decoded, c.alphaSet ? 4 : 3);
        // For example, BC7_slow on photo_dune must reach at least 43.83 - 0.2 = 43.63 dB.
        EXPECT_GE(psnr, c.measured[i] - 0.2) << images[i].name;
    }
}

// The generator turns each case's name into the test's suffix, so names must stay unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encoders, CorpusRegression, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CorpusPresetOrder, EveryImageHoldsOrGainsFromEachPresetToTheNext)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "whole-image encoding is left to the release build";
#endif
    const Preset opaque[] = {GetProfile_ultrafast, GetProfile_veryfast, GetProfile_fast, GetProfile_basic, GetProfile_slow};
    const Preset alpha[] = {GetProfile_alpha_ultrafast, GetProfile_alpha_veryfast, GetProfile_alpha_fast,
                            GetProfile_alpha_basic, GetProfile_alpha_slow};
    for (const bool alphaSet : {false, true}) {
        const Image* images = alphaSet ? kAlpha.data() : kOpaque.data();
        const size_t count = alphaSet ? kAlpha.size() : kOpaque.size();
        for (size_t i = 0; i < count; ++i) {
            const Crop image = LoadCrop(images[i].name, 0, 0, images[i].width, images[i].height);
            ASSERT_EQ(image.width, images[i].width) << images[i].name;
            // Starting at 0 means the first preset always passes. Each later preset is compared
            // with the PSNR of the one just before it.
            double previous = 0;
            for (int p = 0; p < 5; ++p) {
                // Encode reads only the codec and preset, so the name and measured figures are
                // left empty.
                const Case c{"", Codec::BC7, alphaSet ? alpha[p] : opaque[p], alphaSet, {}};
                const double psnr =
                    Psnr(image.rgba, DecodeBlocks(Codec::BC7, Encode(c, image), image.width, image.height), alphaSet ? 4 : 3);
                EXPECT_GE(psnr, previous) << images[i].name << " preset " << p;
                previous = psnr;
            }
        }
    }
}

} // namespace

// The BC6H encoder on the corpus's HDR images under every preset: each result stays within 1.5%
// of the rgbRMSLE the benchmark reported for it (a guard against quality regressions). The quicker
// presets encode the whole images; slow and veryslow, which take seconds a whole image, a crop of
// each. The sanitizer build, many times slower, leaves this to the release one.
#include "BC6HImages.h"

#include "texcomp/Profiles.h"

#include <gtest/gtest.h>

namespace {

struct Region {
    const char* image;
    int x, y, width, height;
};

const Region kWhole[] = {{"hdr_forest.hdr", 0, 0, 1024, 512}, {"hdr_city.hdr", 0, 0, 1024, 512}};
const Region kCrops[] = {{kWhole[0].image, 256, 128, 256, 128}, {kWhole[1].image, 512, 192, 256, 128}};

struct Case {
    const char* name;
    void (*fill)(bc6h_enc_settings*);
    const Region* regions;  // two
    double measured[2];
};

const Case kCases[] = {
    {"veryfast", GetProfile_bc6h_veryfast, kWhole, {0.013509, 0.007104}},
    {"fast", GetProfile_bc6h_fast, kWhole, {0.012521, 0.006382}},
    {"basic", GetProfile_bc6h_basic, kWhole, {0.011636, 0.005280}},
    {"slow", GetProfile_bc6h_slow, kCrops, {0.015614, 0.007216}},
    {"veryslow", GetProfile_bc6h_veryslow, kCrops, {0.015593, 0.007113}},
};

// Each whole image is read once for all cases and crops are cut from it; an image that could not
// be read is tried again by the next case, so every case reports the missing file itself.
HdrCrop Cut(const Region& r)
{
    static HdrCrop images[2];
    const int i = r.image == kWhole[0].image ? 0 : 1;
    if (images[i].width == 0)
        images[i] = LoadHdrCrop(kWhole[i].image, 0, 0, 1024, 512);
    const HdrCrop& from = images[i];
    HdrCrop crop;
    if (from.width != 1024)
        return crop;
    crop.width = r.width;
    crop.height = r.height;
    for (int y = r.y; y < r.y + r.height; ++y) {
        const size_t at = size_t(y) * 1024 + r.x;
        crop.rgb.insert(crop.rgb.end(), from.rgb.begin() + at * 3, from.rgb.begin() + (at + r.width) * 3);
        crop.halves.insert(crop.halves.end(), from.halves.begin() + at * 4, from.halves.begin() + (at + r.width) * 4);
    }
    return crop;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BC6HCorpusGuard : public ::testing::TestWithParam<Case> {};

TEST_P(BC6HCorpusGuard, EveryImageWithinOneAndAHalfPercentOfTheMeasuredFigure)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "whole-image encoding is left to the release build";
#endif
    const Case& c = GetParam();
    for (int i = 0; i < 2; ++i) {
        const Region& r = c.regions[i];
        const HdrCrop img = Cut(r);
        ASSERT_EQ(img.width, r.width) << r.image;
        bc6h_enc_settings s{};
        c.fill(&s);
        const double e = RgbRmsle(img.rgb, EncodeDecodeBC6H(img.halves, r.width, r.height, s));
        EXPECT_LE(e, c.measured[i] * 1.015) << c.name << " " << r.image;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, BC6HCorpusGuard, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

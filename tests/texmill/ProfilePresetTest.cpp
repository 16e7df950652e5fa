// The choice of encoder preset: which preset each profile, method and alpha case takes, the
// refused combinations, and the record zeroed before the preset fills it.
#include "Tools/texmill/ProfilePreset.h"
#include "texcomp/Profiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bc7Preset = void (*)(bc7_enc_settings*);
using Bc6hPreset = void (*)(bc6h_enc_settings*);

// What a preset writes on a zeroed record.
bc7_enc_settings Bc7Of(Bc7Preset preset)
{
    // Zeroing first means any field a preset leaves unwritten reads 0 on both sides of Same.
    bc7_enc_settings settings;
    std::memset(&settings, 0, sizeof(settings));
    preset(&settings);
    return settings;
}

bc6h_enc_settings Bc6hOf(Bc6hPreset preset)
{
    bc6h_enc_settings settings;
    std::memset(&settings, 0, sizeof(settings));
    preset(&settings);
    return settings;
}

// Field by field: copies of the records need not keep their padding bytes.
bool Same(const bc7_enc_settings& a, const bc7_enc_settings& b)
{
    // The arrays hold no padding, so memcmp on them is exact. The other fields are compared one by
    // one.
    return std::memcmp(a.mode_selection, b.mode_selection, sizeof(a.mode_selection)) == 0 &&
           std::memcmp(a.refineIterations, b.refineIterations, sizeof(a.refineIterations)) == 0 &&
           a.skip_mode2 == b.skip_mode2 && a.fastSkipTreshold_mode1 == b.fastSkipTreshold_mode1 &&
           a.fastSkipTreshold_mode3 == b.fastSkipTreshold_mode3 && a.fastSkipTreshold_mode7 == b.fastSkipTreshold_mode7 &&
           a.mode45_channel0 == b.mode45_channel0 && a.refineIterations_channel == b.refineIterations_channel &&
           a.channels == b.channels;
}

bool Same(const bc6h_enc_settings& a, const bc6h_enc_settings& b)
{
    return a.slow_mode == b.slow_mode && a.fast_mode == b.fast_mode && a.refineIterations_1p == b.refineIterations_1p &&
           a.refineIterations_2p == b.refineIterations_2p && a.fastSkipTreshold == b.fastSkipTreshold;
}

} // namespace

TEST(ProfilePreset, Bc7ChoiceByProfileAndAlpha)
{
    struct Case {
        EncoderProfile profile;
        Bc7Preset opaque;
        Bc7Preset alpha;
    };
    // Profile_VerySlow is absent from this table because BC7 refuses it, as tested below.
    const Case cases[] = {
        {Profile_UltraFast, GetProfile_ultrafast, GetProfile_alpha_ultrafast},
        {Profile_VeryFast, GetProfile_veryfast, GetProfile_alpha_veryfast},
        {Profile_Fast, GetProfile_fast, GetProfile_alpha_fast},
        {Profile_Basic, GetProfile_basic, GetProfile_alpha_basic},
        {Profile_Slow, GetProfile_slow, GetProfile_alpha_slow},
    };
    for (const Case& c : cases) {
        for (bool withAlpha : {false, true}) {
            bc7_enc_settings chosen;
            std::memset(&chosen, 0xCD, sizeof(chosen));  // stale content must not survive
            // Same compares against a zeroed record, so any field still holding 0xCD here fails.
            // That shows ChooseBc7Preset clears the record before applying the preset.
            ASSERT_TRUE(ChooseBc7Preset(c.profile, withAlpha, &chosen)) << c.profile;
            const bc7_enc_settings expected = Bc7Of(withAlpha ? c.alpha : c.opaque);
            EXPECT_TRUE(Same(chosen, expected)) << c.profile << " " << withAlpha;
            EXPECT_EQ(chosen.channels, withAlpha ? 4 : 3);
        }
    }
    bc7_enc_settings opaque;
    std::memset(&opaque, 0xCD, sizeof(opaque));
    ChooseBc7Preset(Profile_Basic, false, &opaque);
    // The record was filled with 0xCD, so a 0 here can only come from the clearing done by
    // ChooseBc7Preset.
    EXPECT_EQ(opaque.refineIterations[7], 0);  // the opaque presets leave mode 7's count alone
}

TEST(ProfilePreset, Bc7RefusesVerySlow)
{
    // The two values outside the enum's range are refused along with VerySlow. The record is not
    // read after a refusal.
    for (EncoderProfile profile : {Profile_VerySlow, EncoderProfile(-1), EncoderProfile(6)}) {
        for (bool withAlpha : {false, true}) {
            bc7_enc_settings settings;
            EXPECT_FALSE(ChooseBc7Preset(profile, withAlpha, &settings)) << profile;
        }
        // The accept check must agree with the preset choice, so a refused profile is caught
        // before encoding.
        EXPECT_FALSE(IsProfileAccepted(Compression_BC7, profile));
    }
}

TEST(ProfilePreset, Bc6hChoice)
{
    struct Case {
        EncoderProfile profile;
        Bc6hPreset preset;  // null: refused
    };
    // UltraFast takes the BC6H veryfast preset, VeryFast has no BC6H preset and is refused, and
    // VerySlow is accepted here, unlike for BC7.
    const Case cases[] = {
        {Profile_UltraFast, GetProfile_bc6h_veryfast}, {Profile_VeryFast, nullptr},
        {Profile_Fast, GetProfile_bc6h_fast},           {Profile_Basic, GetProfile_bc6h_basic},
        {Profile_Slow, GetProfile_bc6h_slow},           {Profile_VerySlow, GetProfile_bc6h_veryslow},
    };
    for (const Case& c : cases) {
        bc6h_enc_settings chosen;
        std::memset(&chosen, 0xCD, sizeof(chosen));
        // For each profile, the choice and the accept check give the same verdict.
        EXPECT_EQ(ChooseBc6hPreset(c.profile, &chosen), c.preset != nullptr) << c.profile;
        EXPECT_EQ(IsProfileAccepted(Compression_BC6H, c.profile), c.preset != nullptr) << c.profile;
        if (c.preset) {
            const bc6h_enc_settings expected = Bc6hOf(c.preset);
            EXPECT_TRUE(Same(chosen, expected)) << c.profile;
        }
    }
}

TEST(ProfilePreset, Bc1AndBc3AcceptEveryProfile)
{
    // The range 0 to 5 covers all six profiles, in the order used by CompressionAndProfileNames.
    for (int32_t profile = 0; profile <= 5; ++profile) {
        EXPECT_TRUE(IsProfileAccepted(Compression_BC1, EncoderProfile(profile)));
        EXPECT_TRUE(IsProfileAccepted(Compression_BC3, EncoderProfile(profile)));
    }
}

TEST(ProfilePreset, AlphaPresetsOnlyForEightBitAlphaAndAnAlphaMode)
{
    struct Case {
        AlphaMode alpha;
        PixelFormat format;
        bool withAlpha;
    };
    // An alpha preset is chosen only for four-channel 8-bit formats (c4 or bgra) with an alpha
    // mode other than Unchanged. Three- and one-channel formats and float formats never get one.
    const Case cases[] = {
        {AlphaMode_Expand, fmt_unorm8_c4, true},         {AlphaMode_NoExpand, fmt_unorm8_c4, true},
        {AlphaMode_DistanceField, fmt_unorm8_c4, true},  {AlphaMode_Expand, fmt_unorm8_bgra, true},
        {AlphaMode_Unchanged, fmt_unorm8_c4, false},     {AlphaMode_Unchanged, fmt_unorm8_bgra, false},
        {AlphaMode_Expand, fmt_unorm8_c3, false},        {AlphaMode_Expand, fmt_unorm8_bgr, false},
        {AlphaMode_Expand, fmt_unorm8_c1, false},        {AlphaMode_Expand, fmt_float32_c4, false},
        {AlphaMode_NoExpand, fmt_float32_c3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bc7EncodesAlpha(c.alpha, c.format), c.withAlpha) << c.alpha << " " << c.format;
}

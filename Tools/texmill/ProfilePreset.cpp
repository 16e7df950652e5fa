/*
 * Maps the profile option onto texcomp presets through fixed tables and a switch.
 * IsProfileAccepted runs the same choices into throwaway records, so its answer always matches
 * what the encoder setup would get.
 */
#include "Tools/texmill/ProfilePreset.h"

#include "texcomp/Profiles.h"

#include <cstring>

bool Bc7EncodesAlpha(AlphaMode alpha, PixelFormat workingFormat)
{
    return alpha != AlphaMode_Unchanged && (workingFormat == fmt_unorm8_c4 || workingFormat == fmt_unorm8_bgra);
}

bool ChooseBc7Preset(EncoderProfile profile, bool withAlpha, bc7_enc_settings* settings)
{
    std::memset(settings, 0, sizeof(*settings));
    using Preset = void (*)(bc7_enc_settings*);
    // Both tables are indexed by the profile number and hold five entries, ultrafast through slow.
    static constexpr Preset kOpaque[] = {GetProfile_ultrafast, GetProfile_veryfast, GetProfile_fast,
                                         GetProfile_basic, GetProfile_slow};
    static constexpr Preset kAlpha[] = {GetProfile_alpha_ultrafast, GetProfile_alpha_veryfast,
                                        GetProfile_alpha_fast, GetProfile_alpha_basic, GetProfile_alpha_slow};
    // This check must come before the indexing: veryslow (5) or any other number outside 0 to 4
    // would read past the five-entry tables.
    if (profile < Profile_UltraFast || profile > Profile_Slow)
        return false;
    (withAlpha ? kAlpha : kOpaque)[profile](settings);
    return true;
}

bool ChooseBc6hPreset(EncoderProfile profile, bc6h_enc_settings* settings)
{
    std::memset(settings, 0, sizeof(*settings));
    switch (profile) {
        // Profile_VeryFast has no case, so it falls to the default and answers false.
        case Profile_UltraFast: GetProfile_bc6h_veryfast(settings); return true;
        case Profile_Fast: GetProfile_bc6h_fast(settings); return true;
        case Profile_Basic: GetProfile_bc6h_basic(settings); return true;
        case Profile_Slow: GetProfile_bc6h_slow(settings); return true;
        case Profile_VerySlow: GetProfile_bc6h_veryslow(settings); return true;
        default: return false;
    }
}

bool IsProfileAccepted(CompressionMethod compression, EncoderProfile profile)
{
    if (compression == Compression_BC7) {
        // Only the answer is wanted. The opaque and alpha tables cover the same profiles, so
        // passing false decides the same thing as passing true would.
        bc7_enc_settings unused;
        return ChooseBc7Preset(profile, false, &unused);
    }
    if (compression == Compression_BC6H) {
        bc6h_enc_settings unused;
        return ChooseBc6hPreset(profile, &unused);
    }
    // BC1 and BC3 have no presets to choose.
    return true;
}

/*
 * Fills the encoder's settings records with fixed presets: each public function passes one row of
 * constants to an Apply overload, which copies them field by field into the caller's record. BC7
 * rows list values in Bc7Row's field order. An iterations entry below zero keeps the record's
 * existing value, so the opaque presets, which end in -1, leave refineIterations[7] to the caller.
 */
#include "texcomp/Profiles.h"

namespace {

// Field order matches the brace lists in the presets below, so reordering fields silently
// reassigns every preset's values.
struct Bc7Row {
    bool modes[4];
    int32_t iterations[8];  // -1: left as it was
    bool skipMode2;
    int32_t skip1, skip3, skip7, channel0, channelIterations, channels;
};

void Apply(const Bc7Row& row, bc7_enc_settings* s) {
    // modes maps index for index onto mode_selection; ultrafast's {0, 0, 0, 1}, for example,
    // enables only mode 6.
    for (int i = 0; i < 4; ++i) s->mode_selection[i] = row.modes[i];
    for (int i = 0; i < 8; ++i)
        if (row.iterations[i] >= 0) s->refineIterations[i] = row.iterations[i];
    s->skip_mode2 = row.skipMode2;
    s->fastSkipTreshold_mode1 = row.skip1;
    s->fastSkipTreshold_mode3 = row.skip3;
    s->fastSkipTreshold_mode7 = row.skip7;
    s->mode45_channel0 = row.channel0;
    s->refineIterations_channel = row.channelIterations;
    s->channels = row.channels;
}

// Unlike the BC7 overload, this writes every field unconditionally; the arguments follow
// bc6h_enc_settings' field order.
void Apply(bool slow, bool fast, int32_t it1, int32_t it2, int32_t skip, bc6h_enc_settings* s) {
    s->slow_mode = slow;
    s->fast_mode = fast;
    s->refineIterations_1p = it1;
    s->refineIterations_2p = it2;
    s->fastSkipTreshold = skip;
}

}  // namespace

void GetProfile_ultrafast(bc7_enc_settings* s) {
    Apply({{0, 0, 0, 1}, {2, 2, 2, 1, 2, 2, 1, -1}, true, 3, 1, 0, 0, 0, 3}, s);
}
void GetProfile_veryfast(bc7_enc_settings* s) {
    Apply({{0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 1, -1}, true, 3, 1, 0, 0, 0, 3}, s);
}
void GetProfile_fast(bc7_enc_settings* s) {
    Apply({{0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 2, -1}, true, 12, 4, 0, 0, 0, 3}, s);
}
void GetProfile_basic(bc7_enc_settings* s) {
    Apply({{1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, -1}, true, 12, 8, 0, 0, 2, 3}, s);
}
void GetProfile_slow(bc7_enc_settings* s) {
    Apply({{1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4, -1}, false, 64, 64, 0, 0, 4, 3}, s);
}
void GetProfile_alpha_ultrafast(bc7_enc_settings* s) {
    Apply({{0, 0, 1, 1}, {2, 1, 2, 1, 1, 1, 2, 2}, true, 0, 0, 4, 3, 1, 4}, s);
}
void GetProfile_alpha_veryfast(bc7_enc_settings* s) {
    Apply({{0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2, 2}, true, 0, 0, 4, 3, 2, 4}, s);
}
void GetProfile_alpha_fast(bc7_enc_settings* s) {
    Apply({{0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2, 2}, true, 4, 4, 8, 3, 2, 4}, s);
}
void GetProfile_alpha_basic(bc7_enc_settings* s) {
    Apply({{1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, true, 12, 8, 8, 0, 2, 4}, s);
}
void GetProfile_alpha_slow(bc7_enc_settings* s) {
    Apply({{1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4, 4}, false, 64, 64, 64, 0, 4, 4}, s);
}

// No preset sets both fast_mode and slow_mode; fastSkipTreshold rises from 0 to 32 across the
// five.
void GetProfile_bc6h_veryfast(bc6h_enc_settings* s) { Apply(false, true, 0, 0, 0, s); }
void GetProfile_bc6h_fast(bc6h_enc_settings* s) { Apply(false, true, 0, 1, 2, s); }
void GetProfile_bc6h_basic(bc6h_enc_settings* s) { Apply(false, false, 2, 2, 4, s); }
void GetProfile_bc6h_slow(bc6h_enc_settings* s) { Apply(true, false, 2, 2, 10, s); }
void GetProfile_bc6h_veryslow(bc6h_enc_settings* s) { Apply(true, false, 2, 2, 32, s); }

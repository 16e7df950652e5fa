// The fifteen presets fill every field with their row's values; the opaque BC7 presets leave
// refineIterations[7] as it was.
#include "texcomp/Profiles.h"

#include <gtest/gtest.h>

namespace {

// Expected contents of bc7_enc_settings after one preset has filled it, one member per settings
// field checked below.
struct Bc7Row {
    const char* name;
    void (*fill)(bc7_enc_settings*);
    bool modes[4];
    // A slot marked -1 must keep the 77 the test writes there before calling the preset.
    int iterations[8];  // -1: untouched
    bool skipMode2;
    // skip1, skip3 and skip7 are checked against fastSkipTreshold_mode1, _mode3 and _mode7;
    // channel0 against mode45_channel0; channelIterations against refineIterations_channel.
    int skip1, skip3, skip7, channel0, channelIterations, channels;
};

// The five opaque rows come first, each with three channels and slot 7 untouched; the five alpha
// rows follow, each with four channels and all eight slots set.
const Bc7Row kBc7[] = {
    {"ultrafast", GetProfile_ultrafast, {0, 0, 0, 1}, {2, 2, 2, 1, 2, 2, 1, -1}, true, 3, 1, 0, 0, 0, 3},
    {"veryfast", GetProfile_veryfast, {0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 1, -1}, true, 3, 1, 0, 0, 0, 3},
    {"fast", GetProfile_fast, {0, 1, 0, 1}, {2, 2, 2, 1, 2, 2, 2, -1}, true, 12, 4, 0, 0, 0, 3},
    {"basic", GetProfile_basic, {1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, -1}, true, 12, 8, 0, 0, 2, 3},
    {"slow", GetProfile_slow, {1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4, -1}, false, 64, 64, 0, 0, 4, 3},
    {"alpha_ultrafast", GetProfile_alpha_ultrafast, {0, 0, 1, 1}, {2, 1, 2, 1, 1, 1, 2, 2}, true, 0, 0, 4, 3, 1, 4},
    {"alpha_veryfast", GetProfile_alpha_veryfast, {0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2, 2}, true, 0, 0, 4, 3, 2, 4},
    {"alpha_fast", GetProfile_alpha_fast, {0, 1, 1, 1}, {2, 1, 2, 1, 2, 2, 2, 2}, true, 4, 4, 8, 3, 2, 4},
    {"alpha_basic", GetProfile_alpha_basic, {1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, true, 12, 8, 8, 0, 2, 4},
    {"alpha_slow", GetProfile_alpha_slow, {1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4, 4}, false, 64, 64, 64, 0, 4, 4},
};

TEST(Profiles, Bc7PresetsFillTheirRow) {
    for (const Bc7Row& row : kBc7) {
        SCOPED_TRACE(row.name);
        bc7_enc_settings s;
        // 77 appears in no row, so an untouched slot is told apart from a written one. For "slow",
        // slots 0 to 6 must read 4 and slot 7 must still read 77.
        for (int i = 0; i < 8; ++i) s.refineIterations[i] = 77;
        row.fill(&s);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.mode_selection[i], row.modes[i]) << i;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(s.refineIterations[i], row.iterations[i] < 0 ? 77 : row.iterations[i]) << i;
        EXPECT_EQ(s.skip_mode2, row.skipMode2);
        EXPECT_EQ(s.fastSkipTreshold_mode1, row.skip1);
        EXPECT_EQ(s.fastSkipTreshold_mode3, row.skip3);
        EXPECT_EQ(s.fastSkipTreshold_mode7, row.skip7);
        EXPECT_EQ(s.mode45_channel0, row.channel0);
        EXPECT_EQ(s.refineIterations_channel, row.channelIterations);
        EXPECT_EQ(s.channels, row.channels);
    }
}

TEST(Profiles, Bc6hPresetsFillTheirRow) {
    struct Row {
        void (*fill)(bc6h_enc_settings*);
        bool slow, fast;
        int it1, it2, skip;
    };
    const Row rows[] = {{GetProfile_bc6h_veryfast, false, true, 0, 0, 0},
                        {GetProfile_bc6h_fast, false, true, 0, 1, 2},
                        {GetProfile_bc6h_basic, false, false, 2, 2, 4},
                        {GetProfile_bc6h_slow, true, false, 2, 2, 10},
                        {GetProfile_bc6h_veryslow, true, false, 2, 2, 32}};
    for (const Row& row : rows) {
        // Each flag starts as the opposite of its expected value and each count at -1, which no
        // row expects, so a preset that skips any field fails.
        bc6h_enc_settings s{!row.slow, !row.fast, -1, -1, -1};
        row.fill(&s);
        EXPECT_EQ(s.slow_mode, row.slow);
        EXPECT_EQ(s.fast_mode, row.fast);
        EXPECT_EQ(s.refineIterations_1p, row.it1);
        EXPECT_EQ(s.refineIterations_2p, row.it2);
        EXPECT_EQ(s.fastSkipTreshold, row.skip);
    }
}

}  // namespace

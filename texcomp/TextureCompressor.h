// Block encoders behind the texture-compressor kit's interface.
// Each call encodes a whole surface on the calling thread: (height / 4) rows of (width / 4)
// standard blocks, back to back, left to right, top to bottom (8 bytes a block for BC1, 16 for
// BC3 and BC7). width and height must be multiples of 4; texels are 8-bit R, G, B, A.
// Output depends only on the texels and the settings: the same bytes on every machine.
// No allocation per block; the tables the encoders share are built once, thread-safely.
#pragma once

#include <cstdint>

struct rgba_surface {
    uint8_t* ptr;
    int32_t width;
    int32_t height;
    int32_t stride;
};

// How hard CompressBlocksBC7 searches. mode_selection: [0] three-subset modes 0 and 2 (mode 2
// left out when skip_mode2), [1] two-subset modes 1 and 3, and mode 7 with four channels,
// [2] the rotation modes 4 and 5, [3] mode 6.
// refineIterations[m]: endpoint refinement passes of mode m; four or more make a thorough search,
// which ranks the mode's partitions by a closer estimate (each subset's axis, the extremes of the
// texels on it and the index levels between), fits the best eight of them (fewer where the
// mode's threshold is lower) quickly and the best four of those in full (two of the
// rotation-mode choices). fastSkipTreshold_mode1/3/7: how many partitions, ranked by a cheap
// estimate, are encoded in modes 1, 3 and 7 (modes 0 and 2 follow modes 1 and 3); below four
// passes, modes 0, 2, 3 and 7 encode the better half of theirs, and so does mode 1 when modes 0
// and 2 are off. Modes 4 and 5 try the odd channel mode45_channel0 .. channels - 1 (3 is alpha
// itself, no rotation), refining the odd channel refineIterations_channel times.
// channels: 3 encodes opaque blocks (alpha 255 everywhere), 4 encodes alpha too: every texel of
// alpha 0 decodes as 0, and a block whose alpha is all 255 decodes as 255 in every texel (there,
// mode 3 takes mode 7's partitions: it holds every encoding mode 7 could give such a block).
// Modes are tried in the order 6, 4/5, 1/3/7, 0/2. With few partition candidates allowed in all
// (B, the thresholds of the modes in play summed, below 40) a block stops once its squared error
// is at most 1536 / B^2, or 16 where that is less; from B = 16 on, the fit that wins a mode below
// four passes is fitted once more from a second start. Whatever the settings, a one-colour block
// takes mode 5's exact encoding.
struct bc7_enc_settings {
    bool mode_selection[4];
    int32_t refineIterations[8];
    bool skip_mode2;
    int32_t fastSkipTreshold_mode1;
    int32_t fastSkipTreshold_mode3;
    int32_t fastSkipTreshold_mode7;
    int32_t mode45_channel0;
    int32_t refineIterations_channel;
    int32_t channels;
};

struct bc6h_enc_settings {
    bool slow_mode;
    bool fast_mode;
    int32_t refineIterations_1p;
    int32_t refineIterations_2p;
    int32_t fastSkipTreshold;
};

// BC1: four-colour (and, where it is better, three-colour) blocks; alpha is not encoded.
void CompressBlocksBC1(const rgba_surface* src, uint8_t* dst);
// BC3: an 8-byte alpha block followed by a four-colour BC1 colour block.
void CompressBlocksBC3(const rgba_surface* src, uint8_t* dst);
void CompressBlocksBC7(const rgba_surface* src, uint8_t* dst, bc7_enc_settings* settings);

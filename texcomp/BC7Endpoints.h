// Endpoint fitting for one BC7 subset: principal axis, then rounds of "quantize the endpoints
// (with each p-bit choice), pick each texel's index with the decoder's arithmetic, least-squares
// endpoints for those indices", keeping the best. Errors are integer sums of squared differences
// of the decoded texels, so the search optimizes exactly what the decoder produces.
#pragma once

#include <cstdint>

// How one subset's endpoints are stored.
struct BC7EndpointFormat {
    int colourBits;   // R, G, B field width
    int alphaBits;    // alpha field width, 0 when the fourth channel is not stored
    int pbits;        // 0 none, 1 one per endpoint, 2 one shared by both endpoints
    int indexBits;
    int channels;     // channels fitted and measured: 3 (R, G, B) or 4 (R, G, B, A)
    // The channel that carries alpha (3, or the one a rotation moves it to), or -1. Where the
    // subset has texels of alpha 0, an endpoint decodes to exactly 0 and those texels to 0; where
    // its alpha is all 0, or all 255 and holdOpaque, both endpoints decode to that value.
    int alphaChannel;
    // Whether a subset whose alpha is all 255 must decode so: where it is the whole block, or the
    // block is opaque. A subset of a partly transparent block may give a step of alpha for colour.
    bool holdOpaque = true;
};

struct BC7SubsetFit {
    uint8_t code[2][4];  // field values per endpoint and channel (without the p-bit)
    uint8_t pbit[2];
    uint8_t index[16];   // per texel of the subset, in the order given
    uint32_t error;
};

// texels: the subset's texels (R, G, B, A ints), count of them, anchorPos: which of them is the
// subset's anchor (its index is kept in the lower half by swapping the endpoints).
// rounds: least-squares refinement passes after the first fit; four or more also try every
// p-bit choice and a second start. polish: finish with the code-step search (PolishBC7Subset).
// giveUp: when the first fit's error, scaled by giveUpScale / 64, reaches it, the search stops
// there (out.error is then that first error, anchor kept low): with giveUpScale 32, a first fit
// at twice the error the caller can still spend, which refinement almost never brings under it.
// axis: the texels' BC7AxisEndpoints for format.channels when the caller already has them.
void FitBC7Subset(const int (*texels)[4], int count, int anchorPos, const BC7EndpointFormat& format, int rounds,
                  bool polish, BC7SubsetFit& out, uint64_t giveUp = UINT64_MAX, uint32_t giveUpScale = 64,
                  const float (*axis)[4] = nullptr);

// Another fit of the same texels, polished, from endpoints a little beyond the axis extremes (a
// fit's rounds settle on a local best, and a second start often finds a better one); fit becomes
// that one where it is better. For the few fits a search keeps.
void RefitBC7Subset(const int (*texels)[4], int count, int anchorPos, const BC7EndpointFormat& format, int rounds,
                    BC7SubsetFit& fit, const float (*axis)[4] = nullptr);

// Where every fit starts: the extremes of the texels' projections on their principal axis, over
// the first `channels` channels (the others are left as they were). A function of the set of
// texels alone, so callers that fit the same subset in several modes compute it once.
void BC7AxisEndpoints(const int (*texels)[4], int count, int channels, float e[2][4]);

// Single code steps of the endpoints that lower the error (more kinds, in up to two passes, when
// rounds >= 4), on a fit of the same texels; cheaper to run only on the candidates that win.
void PolishBC7Subset(const int (*texels)[4], int count, int anchorPos, const BC7EndpointFormat& format, int rounds,
                     BC7SubsetFit& fit);

// One scalar channel (the separate alpha of modes 4 and 5): bits per endpoint, indexBits, the
// anchor is texel 0; rounds of refinement as above. keepExtremes (for alpha): values of 0 stay
// exact, and so do values that are all 255.
struct BC7ScalarFit {
    uint8_t code[2];
    uint8_t index[16];
    uint32_t error;
};
void FitBC7Scalar(const int* values, int bits, int indexBits, int rounds, bool keepExtremes, BC7ScalarFit& out);

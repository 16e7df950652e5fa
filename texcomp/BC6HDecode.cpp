/*
 * Decodes one BC6H block: unpacks its fields, widens each endpoint code from the mode's precision,
 * then interpolates every texel between its region's pair at the weight its index picks.
 */
#include "texcomp/BC6H.h"
#include "texcomp/BC6HModes.h"

#include <cstring>

void DecodeBC6HBlock(const uint8_t* block, uint16_t* halfRGB)
{
    bc6h::BlockFields f;
    // A block that fails to unpack leaves all 48 halves zero.
    if (!bc6h::UnpackBlock(block, f)) {
        std::memset(halfRGB, 0, 48 * sizeof(uint16_t));
        return;
    }
    const bc6h::ModeInfo& mode = bc6h::Mode(f.mode);
    int widened[4][3];
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 3; ++c)
            widened[e][c] = bc6h::Unquantize(f.endpoints[e][c], mode.precision);
    // Two-region modes index 3-bit weights, one-region modes 4-bit.
    const int* weights = mode.twoRegions ? bc6h::kWeights3 : bc6h::kWeights4;
    for (int t = 0; t < 16; ++t) {
        const int region = mode.twoRegions ? bc6h::ShapeRegion(f.shape, t) : 0;
        const int w = weights[f.index[t]];
        // Region r's endpoints are widened[2r] and widened[2r + 1].
        for (int c = 0; c < 3; ++c)
            halfRGB[3 * t + c] = uint16_t(bc6h::Interpolate(widened[2 * region][c], widened[2 * region + 1][c], w));
    }
}

// The subset fit's early give-up: it changes nothing while the bound is out of reach, and a fit
// given up always reports an error the caller rejects. Axis endpoints handed in by the caller
// (computed once per block for the modes sharing a partition) give the fit it finds alone.
#include "texcomp/BC7Endpoints.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Eight texels along a noisy ramp, as a partition subset sees them.
void Ramp(int texels[16][4]) {
    for (int i = 0; i < 16; ++i) {
        texels[i][0] = 20 + 13 * i + (i % 3) * 5;
        texels[i][1] = 200 - 9 * i + (i % 2) * 7;
        texels[i][2] = 60 + 4 * i - (i % 4) * 6;
        texels[i][3] = 255;
    }
}

bool Same(const BC7SubsetFit& a, const BC7SubsetFit& b, int count) {
    return a.error == b.error && std::memcmp(a.code, b.code, sizeof(a.code)) == 0 && a.pbit[0] == b.pbit[0] &&
           a.pbit[1] == b.pbit[1] && std::memcmp(a.index, b.index, static_cast<size_t>(count)) == 0;
}

TEST(BC7SubsetFit, GiveUpOnlyWhereTheFitCannotBeUsed) {
    int texels[16][4];
    Ramp(texels);
    // Mode 1 (6-bit colour, shared p-bit, 3-bit indices) and mode 3 (7-bit, p-bit each, 2-bit).
    const BC7EndpointFormat formats[] = {{6, 0, 2, 3, 3, -1}, {7, 0, 1, 2, 3, -1}};
    for (const BC7EndpointFormat& f : formats) {
        for (int rounds : {1, 2, 4}) {
            for (int count : {5, 8, 16}) {
                BC7SubsetFit plain;
                FitBC7Subset(texels, count, 0, f, rounds, false, plain);
                ASSERT_GT(plain.error, 0u);
                BC7SubsetFit loose;
                FitBC7Subset(texels, count, 0, f, rounds, false, loose, static_cast<uint64_t>(plain.error) * 4, 32);
                EXPECT_TRUE(Same(plain, loose, count)) << "rounds " << rounds << " count " << count;
                // A bound far below any fit: given up, reporting at least twice the bound.
                const uint64_t bound = plain.error / 8 + 1;
                BC7SubsetFit tight;
                FitBC7Subset(texels, count, 0, f, rounds, false, tight, bound, 32);
                EXPECT_GE(static_cast<uint64_t>(tight.error), 2 * bound) << "rounds " << rounds << " count " << count;
                EXPECT_LT(tight.index[0], 1 << (f.indexBits - 1)) << "anchor index keeps its top bit clear";
            }
        }
    }
}

TEST(BC7SubsetFit, AxisHandedInGivesTheSameFit) {
    int texels[16][4];
    Ramp(texels);
    for (int i = 0; i < 16; ++i) texels[i][3] = 255 - 11 * i;
    // Modes 1 and 7 (with alpha), and mode 0 (4-bit colour, 3-bit indices).
    const BC7EndpointFormat formats[] = {{6, 0, 2, 3, 3, -1}, {5, 5, 1, 2, 4, -1}, {4, 0, 1, 3, 3, -1}};
    for (const BC7EndpointFormat& f : formats) {
        for (int rounds : {1, 2, 4}) {
            for (int count : {3, 8, 16}) {
                float axis[2][4];
                BC7AxisEndpoints(texels, count, f.channels, axis);
                for (bool polish : {false, true}) {
                    BC7SubsetFit alone, given;
                    FitBC7Subset(texels, count, 1, f, rounds, polish, alone);
                    FitBC7Subset(texels, count, 1, f, rounds, polish, given, UINT64_MAX, 64, axis);
                    EXPECT_TRUE(Same(alone, given, count)) << "rounds " << rounds << " count " << count;
                }
            }
        }
    }
}

}  // namespace

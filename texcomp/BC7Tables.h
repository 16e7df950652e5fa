// The fixed tables of the BC7 block format: the eight modes' field widths, the 64 two-subset and
// 64 three-subset partitions with their anchor texels, and the interpolation weights.
#pragma once

#include <cstdint>

struct BC7Mode {
    uint8_t subsets;
    uint8_t partitionBits;
    uint8_t rotationBits;
    uint8_t selectionBits;
    uint8_t colourBits;
    uint8_t alphaBits;      // 0: no alpha field, alpha decodes as 255
    uint8_t pbits;          // 0 none, 1 one per endpoint, 2 one per subset
    uint8_t indexBits;
    uint8_t secondIndexBits;  // modes 4 and 5 only
};

extern const BC7Mode kBC7Modes[8];
extern const uint16_t kBC7Partition2[64];  // bit i: texel i is in subset 1
extern const uint32_t kBC7Partition3[64];  // bits 2i, 2i+1: subset of texel i
extern const uint8_t kBC7Anchor2[64];
extern const uint8_t kBC7Anchor3Second[64];
extern const uint8_t kBC7Anchor3Third[64];

// Interpolation weights (out of 64) for 2-, 3- and 4-bit indices.
const uint8_t* BC7Weights(int indexBits);

inline int BC7SubsetOf(int subsets, int partition, int texel) {
    if (subsets == 2) return (kBC7Partition2[partition] >> texel) & 1;
    if (subsets == 3) return static_cast<int>((kBC7Partition3[partition] >> (2 * texel)) & 3);
    return 0;
}

inline int BC7AnchorOf(int subsets, int partition, int subset) {
    if (subset == 0) return 0;
    if (subsets == 2) return kBC7Anchor2[partition];
    return subset == 1 ? kBC7Anchor3Second[partition] : kBC7Anchor3Third[partition];
}

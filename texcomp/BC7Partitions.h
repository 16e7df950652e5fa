// Cheap ranking of BC7 partitions: per subset, the scatter of its texels off their principal axis
// (total variance minus the largest eigenvalue of the covariance), from per-row moment sums, so
// only the most promising few partitions need a full endpoint search.
#pragma once

#include <cstdint>

// texels: 16 texels (R, G, B, A ints); channels 3 or 4 measured. subsets 2 or 3; candidates:
// how many of the first `partitions` partitions to return, best first (ties: lower number first).
// Returns how many were written to out (min(keep, partitions)); estimate[k] is out[k]'s scatter,
// about the least squared error any encoding of that partition can reach.
int RankBC7Partitions(const int (*texels)[4], int channels, int subsets, int partitions, int keep, uint8_t* out,
                      float* estimate);

// A closer estimate for thorough searches, which fit few partitions with care: per subset, the
// texels' principal axis (power iterations from the same moments), the extremes of their
// projections on it, and each texel's squared distance to the nearest of 4 (two-bit indices) or
// 8 (three-bit) evenly spaced points between the extremes, summed over the partition. offAxis:
// the part off the axes alone, about the least error any encoding of the partition reaches.
// partitions: a multiple of 4 (16 or 64).
struct BC7PartitionFits {
    float offAxis[64];
    float twoBit[64];
    float threeBit[64];
};
void EstimateBC7PartitionFits(const int (*t)[4], int channels, int subsets, int partitions, BC7PartitionFits& out);

// The best `keep` of the first `partitions` by the estimate for indexBits (2 or 3), best first
// (ties: lower number first); estimate[k] is out[k]'s offAxis.
int RankBC7PartitionsByFit(const BC7PartitionFits& fits, int indexBits, int partitions, int keep, uint8_t* out,
                           float* estimate);

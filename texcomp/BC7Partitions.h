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

// The cluster fit's scan over cuts (ColourBlock.cpp) eight at a time, compiled for AVX2 alone:
// call it only at SimdSwitch level kTexcompAvx2. It gives exactly the cuts of the scalar scan: the
// same float operations in the same order, the lanes taken in order.
#pragma once

// prefix: the 17 prefix sums of the sorted projections, then 7 zeros; k: the 969 cuts' constants
// (numbered run end by run end, the third innermost), then 7 zeros. Of the cuts, the `keep` (at
// most 8) of greatest ((P[e0] + P[e1]) + P[e2])^2 * k, best first, the first found among equals:
// writes their numbers to top and returns how many there are.
int BestCutsAvx2(const float* prefix, const float* k, int keep, int* top);

// The cluster fit's scan over cuts (ColourBlock.cpp) eight at a time, compiled for AVX2 alone:
// call it only at SimdSwitch level kTexcompAvx2. It gives exactly the cuts of the scalar scan: the
// same float operations give the same scores, and the same cuts are chosen from them.
#pragma once

// prefix: the 17 prefix sums of the sorted projections, then 7 zeros; k: the 969 cuts' constants
// (numbered run end by run end, the third innermost), then 7 zeros. Of the cuts, the `keep` (at
// most 16) of greatest (P[e0] + (P[e1] + P[e2]))^2 * k, the first found among equals: writes their
// numbers to top in increasing order and returns how many there are; or returns -1, rarely (many
// equal scores), leaving the choice to the scalar scan.
int BestCutsAvx2(const float* prefix, const float* k, int keep, int* top);

// The order of the 16 texels by projection, stable (the scalar order, ColourBlock.cpp): order[n]
// is the texel in place n.
void SortedOrderAvx2(const float* proj, int* order);

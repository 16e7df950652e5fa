// The cluster fit's scan over cuts (ColourBlock.cpp): the scalar reference, and the same scan four
// cuts at a time in SSE2 (CutScanAvx2.h has it eight at a time). Every version chooses the same
// cuts: the same float operations give the same scores.
#pragma once

// prefix: the 17 prefix sums of the sorted projections, then 7 zeros; k: the 969 cuts' constants
// (numbered run end by run end, the third innermost), then 7 zeros. Of the cuts, the `keep` (at
// most 16) of greatest (P[e0] + (P[e1] + P[e2]))^2 * k, the first found among equals: writes their
// numbers to top in increasing order and returns how many there are.
int BestCuts(const float* prefix, const float* k, int keep, int* top);

// The same, or -1, rarely (many equal scores), leaving the choice to BestCuts.
int BestCutsSse2(const float* prefix, const float* k, int keep, int* top);

// The cluster fit's scan over cuts eight at a time, and its ordering of the texels, compiled for
// AVX2 alone: call them only at SimdSwitch level kTexcompAvx2. The scan chooses exactly the cuts of
// the scalar one (CutScan.h): the same float operations give the same scores.
#pragma once

// As BestCuts (CutScan.h), or -1, rarely (many equal scores), leaving the choice to BestCuts.
int BestCutsAvx2(const float* prefix, const float* k, int keep, int* top);

// The order of the 16 texels by projection, stable (the scalar order, ColourBlock.cpp): order[n]
// is the texel in place n.
void SortedOrderAvx2(const float* proj, int* order);

// The encoders' nearest-palette-entry searches in AVX2 (compiled for AVX2 alone; call them only at
// SimdSwitch level kTexcompAvx2). Each gives exactly the indices and error of its SSE2 and scalar
// counterparts: integer arithmetic, the first of equal entries.
#pragma once

#include <cstdint>

// BC7: count (1..16) texels as R, G, B, A int16 (channels not measured are 0, all 16 rows
// readable); the palette of decoded endpoints dec for `channels` measured channels and indexBits.
// Texels in the mask zero (channel exactChannel, or none when it is -1) take only entries whose
// value there is 0. Writes each texel's entry to index; returns the summed squared error.
uint32_t NearestBC7Avx2(const int16_t (*rgba)[4], int count, const int dec[2][4], int channels, int indexBits,
                        int exactChannel, uint16_t zero, uint8_t* index);
// The same search's summed error alone (no indices, no exact texels): cheaper, for judging
// candidates.
uint32_t NearestErrorBC7Avx2(const int16_t (*rgba)[4], int count, const int dec[2][4], int channels, int indexBits);

// BC1/BC3 colour: 16 texels as (R, G) and (B, 0) int16 pairs; entries 3 or 4 of pal (R, G, B).
// Writes each texel's selector; returns the summed squared error.
uint32_t NearestColourAvx2(const int16_t (*rg)[2], const int16_t (*b0)[2], const int pal[4][3], int entries, uint8_t* sel);
// Four-colour BC1/BC3 candidates: count endpoint pairs as 5:6:5 codes, held lane by lane in
// groups of eight (group, endpoint, channel, lane); squares: the texels' summed squared R, G and B.
// Writes each one's summed squared error over the 16 texels, every texel at its nearest entry.
constexpr int kColourCandidateGroups = 2;
void ColourCandidateErrorsAvx2(const int16_t (*rg)[2], const int16_t (*b0)[2], int squares, const int32_t (*codes)[2][3][8],
                               int count, uint32_t* errors);

// BC3 alpha: 16 values as int16; the palette of endpoints a0, a1 as the decoder builds it (eight
// entries for a0 > a1, else six plus 0 and 255). Returns the summed squared distance of each value
// to its nearest entry; with sel, also writes that entry (the first of equals).
uint32_t NearestAlphaAvx2(const int16_t* values, int a0, int a1, uint8_t* sel);

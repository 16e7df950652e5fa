/*
 * Ranks the partitions of a 4x4 block without fitting endpoints to each one. RowSums first builds
 * the moments of every set of texels within each row: the count, the channel sums and the products
 * of channel pairs. With those, the moments of any 16-texel mask take four lookups. GatherMoments
 * uses the subset masks from Masks to set out each subset's moments partition by partition. Score
 * and Fits then pass them to the lane templates at the widest SIMD level TexcompSimdLevel reports.
 * TopPartitions keeps the lowest results, and RankBC7Partitions uses the summed scatter as both
 * the rank and the estimate.
 */
#include "texcomp/BC7Partitions.h"

#include "texcomp/BC7FitLanes.h"
#include "texcomp/BC7Tables.h"
#include "texcomp/SimdSwitch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Texel masks of every subset of every partition, built once.
struct Masks {
    // two[p][s] has bit i set when texel i belongs to subset s of two-subset partition p; three is
    // the same for three subsets.
    uint16_t two[64][2];
    uint16_t three[64][3];
    // Copied to int32 so that LoadBits can load the masks of eight consecutive partitions in one
    // register.
    int32_t twoOne[64], threeOne[64], threeTwo[64];  // texel masks of subsets 1 (and 2), for the lanes
    Masks() {
        for (int p = 0; p < 64; ++p) {
            two[p][0] = two[p][1] = 0;
            three[p][0] = three[p][1] = three[p][2] = 0;
            for (int i = 0; i < 16; ++i) {
                two[p][BC7SubsetOf(2, p, i)] |= static_cast<uint16_t>(1u << i);
                three[p][BC7SubsetOf(3, p, i)] |= static_cast<uint16_t>(1u << i);
            }
            twoOne[p] = two[p][1];
            threeOne[p] = three[p][1];
            threeTwo[p] = three[p][2];
        }
    }
};

// Built on the first call; C++ constructs a function-local static only once, even with concurrent
// callers.
const Masks& GetMasks() {
    static const Masks masks;
    return masks;
}

// count, the channel sums, then the products of channel pairs (a <= b).
template <int C>
struct Moments {
    // For C = 3: 1 + 3 + 6 = 10 moments; for C = 4: 1 + 4 + 10 = 15.
    static constexpr int kSize = 1 + C + C * (C + 1) / 2;
    float m[kSize];
};

// Moments of each of the 16 subsets of each row's 4 texels.
template <int C>
struct RowSums {
    Moments<C> row[4][16];
    Moments<C> total;

    // t holds 16 texels row by row, with texel 4r + j in row r.
    explicit RowSums(const int (*t)[4]) {
        constexpr int S = Moments<C>::kSize;
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < S; ++k) row[r][0].m[k] = 0;
            for (int mask = 1; mask < 16; ++mask) {
                // Each mask is built from the mask with its lowest bit cleared, which is smaller
                // and so already done, plus the texel at that bit. For example, mask 6 (0b110)
                // takes row[r][4] (texel 2 alone) and adds texel 1.
                const int low = __builtin_ctz(static_cast<unsigned>(mask));
                const int* p = t[4 * r + low];
                const float* prev = row[r][mask & (mask - 1)].m;
                float* m = row[r][mask].m;
                m[0] = prev[0] + 1.0f;
                // k walks the pair products with a <= b in order; for C = 3, slots 4..9 are (0,0),
                // (0,1), (0,2), (1,1), (1,2), (2,2).
                int k = 1 + C;
                for (int a = 0; a < C; ++a) {
                    m[1 + a] = prev[1 + a] + static_cast<float>(p[a]);
                    for (int b = a; b < C; ++b, ++k) m[k] = prev[k] + static_cast<float>(p[a] * p[b]);
                }
            }
        }
        // The moments of all 16 texels, from which GatherMoments derives subset 0 by subtraction.
        Sum(0xFFFF, total);
    }

    // Splits the 16-bit mask into one nibble per row and adds the four row entries pairwise.
    void Sum(uint32_t mask, Moments<C>& out) const {
        constexpr int S = Moments<C>::kSize;
        const float* r0 = row[0][mask & 15].m;
        const float* r1 = row[1][(mask >> 4) & 15].m;
        const float* r2 = row[2][(mask >> 8) & 15].m;
        const float* r3 = row[3][(mask >> 12) & 15].m;
        for (int k = 0; k < S; ++k) out.m[k] = (r0[k] + r1[k]) + (r2[k] + r3[k]);
    }
};

// Moments of one subset for every partition, moment by moment (structure of arrays), so the
// scatter below runs over all partitions in one loop the compiler keeps in vector registers.
template <int C>
struct PartitionMoments {
    // m[k][p] is moment k of this subset for partition p.
    float m[Moments<C>::kSize][64];
};

// Each subset's moments for every partition, from the per-row sums.
template <int C>
void GatherMoments(const RowSums<C>& rs, int subsets, int partitions, PartitionMoments<C>* pm) {
    const Masks& masks = GetMasks();
    constexpr int S = Moments<C>::kSize;
    for (int p = 0; p < partitions; ++p) {
        Moments<C> a, b;
        if (subsets == 2) {
            rs.Sum(masks.two[p][1], a);
            for (int k = 0; k < S; ++k) {
                pm[1].m[k][p] = a.m[k];
                // Subset 0 is the total minus the other subsets, so each partition needs only one
                // or two Sum calls. For channel values 0..255 every moment is an integer of at
                // most 16 × 255² = 1,040,400, below 2^24, so the float difference is exact.
                pm[0].m[k][p] = rs.total.m[k] - a.m[k];
            }
        } else {
            rs.Sum(masks.three[p][1], a);
            rs.Sum(masks.three[p][2], b);
            for (int k = 0; k < S; ++k) {
                pm[1].m[k][p] = a.m[k];
                pm[2].m[k][p] = b.m[k];
                pm[0].m[k][p] = rs.total.m[k] - a.m[k] - b.m[k];
            }
        }
    }
}

template <int C>
void Score(const int (*t)[4], int subsets, int partitions, float* score) {
    const RowSums<C> rs(t);
    PartitionMoments<C> pm[3];
    GatherMoments<C>(rs, subsets, partitions, pm);
    float part[3][64];
    // Takes the widest path the reported SIMD level allows: AVX2, then SSE2 when compiled in, then
    // scalar.
    const int level = TexcompSimdLevel();
    for (int sub = 0; sub < subsets; ++sub) {
        if (level >= kTexcompAvx2) {
            // C is a template constant, so this choice is fixed for each instantiation.
            if (C == 4) BC7Scatter4Avx2(pm[sub].m, partitions, part[sub]);
            else BC7Scatter3Avx2(pm[sub].m, partitions, part[sub]);
            continue;
        }
#if defined(__SSE2__)
        if (level >= kTexcompSse2) {
            for (int p = 0; p < partitions; p += Sse2Lanes::kWidth) ScatterLanes<Sse2Lanes, C>(pm[sub].m, p, part[sub]);
            continue;
        }
#endif
        for (int p = 0; p < partitions; ++p) ScatterLanes<ScalarLanes, C>(pm[sub].m, p, part[sub]);
    }
    // A partition's score is the sum of its subsets' scatters.
    for (int p = 0; p < partitions; ++p) score[p] = subsets == 2 ? part[0][p] + part[1][p] : part[0][p] + part[1][p] + part[2][p];
}

template <int C>
void Fits(const int (*t)[4], int subsets, int partitions, BC7PartitionFits& out) {
    const RowSums<C> rs(t);
    PartitionMoments<C> pm[3];
    GatherMoments<C>(rs, subsets, partitions, pm);
    BC7FitInput<C> in;
    // All four channels are copied, whatever C is.
    for (int i = 0; i < 16; ++i)
        for (int a = 0; a < 4; ++a) in.x[i][a] = static_cast<float>(t[i][a]);
    for (int s = 0; s < 3; ++s) in.moments[s] = pm[s].m;
    const Masks& masks = GetMasks();
    // inOne points at the subset-1 masks of the two- or three-subset table. inTwo always points at
    // the three-subset table, and in.subsets is passed along with them.
    in.inOne = subsets == 2 ? masks.twoOne : masks.threeOne;
    in.inTwo = masks.threeTwo;
    in.subsets = subsets;
    const int level = TexcompSimdLevel();
    if (level >= kTexcompAvx2) {
        BC7FitsAvx2(in, partitions, out);
        return;
    }
#if defined(__SSE2__)
    if (level >= kTexcompSse2) {
        for (int p = 0; p < partitions; p += Sse2Lanes::kWidth) FitLanes<Sse2Lanes, C>(in, p, out);
        return;
    }
#endif
    for (int p = 0; p < partitions; ++p) FitLanes<ScalarLanes, C>(in, p, out);
}

}  // namespace

namespace {

// The best `keep` by score, lower partition number first among equals: a sorted list that each
// partition joins only when it beats its last entry. estimate[k] = bound[out[k]].
int TopPartitions(const float* score, const float* bound, int partitions, int keep, uint8_t* out, float* estimate) {
    // keep is clamped to partitions; a keep of zero or less writes nothing.
    if (keep > partitions) keep = partitions;
    if (keep <= 0) return 0;
    uint8_t order[64];
    float kept[64];  // score[order[k]]
    int length = 0;
    for (int p = 0; p < partitions; ++p) {
        const float sp = score[p];
        // Once the list is full, a partition enters only if it scores strictly lower than the last
        // entry. Equal scores therefore never displace an earlier partition.
        if (length == keep && !(sp < kept[length - 1])) continue;
        // While the list is short the new entry is appended; otherwise it takes the last slot,
        // dropping that entry.
        int j = length < keep ? length++ : keep - 1;
        // The strict comparison keeps equal scores ahead of the newcomer. For example, with keep 2
        // and scores 5, 3, 3, 1 the list goes [0], [1,0], [1,2], [3,1].
        while (j > 0 && kept[j - 1] > sp) {
            order[j] = order[j - 1];
            kept[j] = kept[j - 1];
            --j;
        }
        order[j] = static_cast<uint8_t>(p);
        kept[j] = sp;
    }
    for (int k = 0; k < keep; ++k) {
        out[k] = order[k];
        estimate[k] = bound[order[k]];
    }
    return keep;
}

}  // namespace

// keep is clamped before scoring, so a keep of zero costs no work.
int RankBC7Partitions(const int (*t)[4], int channels, int subsets, int partitions, int keep, uint8_t* out,
                      float* estimate) {
    if (keep > partitions) keep = partitions;
    if (keep <= 0) return 0;
    float score[64];
    if (channels == 4) Score<4>(t, subsets, partitions, score);
    else Score<3>(t, subsets, partitions, score);
    // The score array is passed as its own bound, so estimate[k] equals the rank score.
    return TopPartitions(score, score, partitions, keep, out, estimate);
}

int RankBC7PartitionsByFit(const BC7PartitionFits& fits, int indexBits, int partitions, int keep, uint8_t* out,
                           float* estimate) {
    // An indexBits of 2 ranks by twoBit, and any other value by threeBit; the estimates always
    // come from offAxis.
    return TopPartitions(indexBits == 2 ? fits.twoBit : fits.threeBit, fits.offAxis, partitions, keep, out, estimate);
}

void EstimateBC7PartitionFits(const int (*t)[4], int channels, int subsets, int partitions, BC7PartitionFits& out) {
    // A channels value of 4 takes Fits<4>, and any other value Fits<3>.
    if (channels == 4) Fits<4>(t, subsets, partitions, out);
    else Fits<3>(t, subsets, partitions, out);
}

#include "texcomp/BC7Endpoints.h"
#include "texcomp/BC7Partitions.h"
#include "texcomp/BC7Tables.h"
#include "texcomp/SimdSwitch.h"
#include "texcomp/SurfaceBlocks.h"
#include "texcomp/TextureCompressor.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <initializer_list>

namespace {

// How many partitions, at most, a thorough search fits per mode: ranked by the closer estimate,
// the best few hold the winner nearly always.
constexpr int kThoroughPartitions = 8;

// One complete choice for a block: what the block's fields will hold.
struct Encoding {
    int mode = -1;
    int partition = 0;
    int rotation = 0;
    int selection = 0;
    uint8_t code[3][2][4] = {};  // [subset][endpoint][channel]
    uint8_t pbit[3][2] = {};
    uint8_t index[16] = {};        // primary index set
    uint8_t secondIndex[16] = {};  // modes 4 and 5
    uint64_t error = UINT64_MAX;
};

class BitWriter {
public:
    void Put(uint64_t value, int width) {
        const unsigned __int128 v = value & (width >= 64 ? ~0ull : (1ull << width) - 1u);
        bits_ |= v << pos_;
        pos_ += width;
    }
    void Store(uint8_t* out) const {
        for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(bits_ >> (8 * i));
    }

private:
    unsigned __int128 bits_ = 0;
    int pos_ = 0;
};

// One index set as a run of bits: each index in `bits`, the anchors' one bit fewer (at most 61).
uint64_t IndexBits(const uint8_t* index, int bits, int subsets, int partition) {
    int anchors[3] = {0, -1, -1};
    for (int s = 1; s < subsets; ++s) anchors[s] = BC7AnchorOf(subsets, partition, s);
    uint64_t word = 0;
    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        word |= static_cast<uint64_t>(index[i]) << pos;
        pos += bits - (i == anchors[0] || i == anchors[1] || i == anchors[2] ? 1 : 0);
    }
    return word;
}

void Pack(const Encoding& e, uint8_t* out) {
    const BC7Mode& m = kBC7Modes[e.mode];
    BitWriter w;
    w.Put(1u << e.mode, e.mode + 1);
    w.Put(static_cast<uint32_t>(e.partition), m.partitionBits);
    w.Put(static_cast<uint32_t>(e.rotation), m.rotationBits);
    w.Put(static_cast<uint32_t>(e.selection), m.selectionBits);
    for (int ch = 0; ch < 3; ++ch)
        for (int s = 0; s < m.subsets; ++s)
            for (int k = 0; k < 2; ++k) w.Put(e.code[s][k][ch], m.colourBits);
    if (m.alphaBits)
        for (int s = 0; s < m.subsets; ++s)
            for (int k = 0; k < 2; ++k) w.Put(e.code[s][k][3], m.alphaBits);
    if (m.pbits == 1)
        for (int s = 0; s < m.subsets; ++s)
            for (int k = 0; k < 2; ++k) w.Put(e.pbit[s][k], 1);
    if (m.pbits == 2)
        for (int s = 0; s < m.subsets; ++s) w.Put(e.pbit[s][0], 1);
    w.Put(IndexBits(e.index, m.indexBits, m.subsets, e.partition), 16 * m.indexBits - m.subsets);
    if (m.secondIndexBits) w.Put(IndexBits(e.secondIndex, m.secondIndexBits, 1, 0), 16 * m.secondIndexBits - 1);
    w.Store(out);
}

struct Block {
    int texel[16][4];
    int channels;  // 3: alpha is 255 and must decode as 255
    uint32_t alphaOff;  // error of modes without alpha: sum of (255 - a)^2
    bool clear;  // some texel has alpha 0, which the modes without alpha cannot keep
};

// Principal-axis endpoints of one block's partition subsets: modes 1, 3 and 7 share the
// two-subset partitions, 0 and 2 the three-subset ones, and the full fits repeat the quick ones'
// subsets, so each is computed once per block.
struct AxisCache {
    float e[2][2][64][3][2][4];  // [subsets - 2][channels == 4][partition][subset]
    uint8_t known[2][2][64];     // which subsets are filled in, one bit each

    void Clear() { std::memset(known, 0, sizeof(known)); }
    const float (*Get(int subsets, int channels, int partition, int subset, const int (*t)[4], int n))[4] {
        const int s = subsets - 2, c = channels == 4 ? 1 : 0;
        float(*slot)[4] = e[s][c][partition][subset];
        if (!(known[s][c][partition] & (1 << subset))) {
            BC7AxisEndpoints(t, n, channels, slot);
            known[s][c][partition] = static_cast<uint8_t>(known[s][c][partition] | (1 << subset));
        }
        return slot;
    }
};

// Modes with subsets: 0, 1, 2, 3, 7, on the given partitions, best estimate first; the search
// stops at the first whose estimate cannot beat the best error so far.
// Every candidate is first fitted without the code-step polish. Below four passes the best of
// them alone is polished (and with `again`, fitted once more from a second start where it could
// win). A thorough search (four passes or more) fits the candidates quickly
// (two passes, one p-bit choice) and fits the best four of them in full: the quick fit ranks
// partitions nearly as the full one does, at a fraction of its cost.
void TryPartitionedMode(const Block& b, AxisCache& axes, int mode, const uint8_t* partitions, const float* estimate,
                        int count, int rounds, bool again, Encoding& best) {
    const BC7Mode& m = kBC7Modes[mode];
    BC7EndpointFormat f;
    f.colourBits = m.colourBits;
    f.alphaBits = m.alphaBits;
    f.pbits = m.pbits;
    f.indexBits = m.indexBits;
    f.channels = m.alphaBits && b.channels == 4 ? 4 : 3;
    f.alphaChannel = m.alphaBits ? 3 : -1;
    f.holdOpaque = b.alphaOff == 0;
    const uint64_t fixedError = m.alphaBits ? 0 : b.alphaOff;
    const bool refit = rounds >= 4;
    const int keep = refit ? 4 : 1;
    const int quick = refit ? 2 : rounds;
    // A quick fit ends above where the full one will: it is judged against a bound a quarter
    // looser. A subset whose first fit is twice the error left to spend is given up at once.
    const uint64_t slack = refit ? 80 : 64;
    constexpr uint32_t kGiveUpScale = 32;
    struct Candidate {
        int partition;
        int texels[3][16][4];
        int where[3][16];
        int n[3];
        int anchorPos[3];
        BC7SubsetFit fit[3];
        uint64_t total;
    };
    Candidate pool[5];
    Candidate* ranked[5];  // best first, `kept` of them, then the free slot
    for (int i = 0; i < 5; ++i) ranked[i] = &pool[i];
    int kept = 0;
    for (int c = 0; c < count; ++c) {
        if (static_cast<double>(estimate[c]) + static_cast<double>(fixedError) >= static_cast<double>(best.error)) continue;
        Candidate& k = *ranked[kept];  // the free slot past the kept ones
        const int p = partitions[c];
        k.partition = p;
        k.n[0] = k.n[1] = k.n[2] = 0;
        for (int i = 0; i < 16; ++i) {
            const int s = BC7SubsetOf(m.subsets, p, i);
            std::memcpy(k.texels[s][k.n[s]], b.texel[i], sizeof(b.texel[i]));
            k.where[s][k.n[s]++] = i;
        }
        uint64_t bound = refit && best.error < UINT64_MAX / 256 ? best.error * slack / 64 : best.error;
        if (kept == keep && ranked[kept - 1]->total < bound) bound = ranked[kept - 1]->total;
        k.total = fixedError;
        // Largest subsets first: a candidate that cannot win is usually known after one fit.
        int order[3] = {0, 1, 2};
        for (int i = 1; i < m.subsets; ++i)
            for (int j = i; j > 0 && k.n[order[j]] > k.n[order[j - 1]]; --j) {
                const int tmp = order[j];
                order[j] = order[j - 1];
                order[j - 1] = tmp;
            }
        for (int o = 0; o < m.subsets && k.total < bound; ++o) {
            const int s = order[o];
            const int anchor = BC7AnchorOf(m.subsets, p, s);
            k.anchorPos[s] = 0;
            while (k.where[s][k.anchorPos[s]] != anchor) ++k.anchorPos[s];
            FitBC7Subset(k.texels[s], k.n[s], k.anchorPos[s], f, quick, false, k.fit[s], bound - k.total, kGiveUpScale,
                         axes.Get(m.subsets, f.channels, p, s, k.texels[s], k.n[s]));
            k.total += k.fit[s].error;
        }
        if (k.total >= bound) continue;
        // Into the ranking; with the ranking full, its worst falls out and becomes the free slot.
        Candidate* self = ranked[kept];
        int j = kept;
        while (j > 0 && ranked[j - 1]->total > self->total) {
            ranked[j] = ranked[j - 1];
            --j;
        }
        ranked[j] = self;
        if (kept < keep) ++kept;
    }
    if (kept == 0) return;
    Candidate* winner = nullptr;
    for (int r = 0; r < kept; ++r) {
        Candidate& k = *ranked[r];
        k.total = fixedError;
        for (int s = 0; s < m.subsets; ++s) {
            if (refit)
                FitBC7Subset(k.texels[s], k.n[s], k.anchorPos[s], f, rounds, true, k.fit[s], UINT64_MAX, 64,
                             axes.Get(m.subsets, f.channels, k.partition, s, k.texels[s], k.n[s]));
            else PolishBC7Subset(k.texels[s], k.n[s], k.anchorPos[s], f, rounds, k.fit[s]);
            k.total += k.fit[s].error;
        }
        if (!winner || k.total < winner->total) winner = &k;
    }
    Candidate& k = *winner;
    if (again && !refit && k.total < best.error) {
        k.total = fixedError;
        for (int s = 0; s < m.subsets; ++s) {
            RefitBC7Subset(k.texels[s], k.n[s], k.anchorPos[s], f, rounds, k.fit[s],
                           axes.Get(m.subsets, f.channels, k.partition, s, k.texels[s], k.n[s]));
            k.total += k.fit[s].error;
        }
    }
    if (k.total >= best.error) return;
    best.error = k.total;
    best.mode = mode;
    best.partition = k.partition;
    best.rotation = 0;
    best.selection = 0;
    for (int s = 0; s < m.subsets; ++s) {
        std::memcpy(best.code[s], k.fit[s].code, sizeof(k.fit[s].code));
        best.pbit[s][0] = k.fit[s].pbit[0];
        best.pbit[s][1] = k.fit[s].pbit[1];
        for (int i = 0; i < k.n[s]; ++i) best.index[k.where[s][i]] = k.fit[s].index[i];
    }
}

void TryMode6(const Block& b, int rounds, Encoding& best) {
    const BC7Mode& m = kBC7Modes[6];
    BC7EndpointFormat f{m.colourBits, m.alphaBits, m.pbits, m.indexBits, b.channels, 3};
    BC7SubsetFit fit;
    FitBC7Subset(b.texel, 16, 0, f, rounds, true, fit);
    if (fit.error >= best.error) return;
    best.error = fit.error;
    best.mode = 6;
    best.partition = 0;
    best.rotation = 0;
    best.selection = 0;
    std::memcpy(best.code[0], fit.code, sizeof(fit.code));
    best.pbit[0][0] = fit.pbit[0];
    best.pbit[0][1] = fit.pbit[1];
    std::memcpy(best.index, fit.index, 16);
}

// Modes 4 and 5: three channels with one index set, the fourth (after rotation) with another.
// Each rotation and index selection is a candidate. A thorough search fits them all quickly
// and fits only the best few in full; a quicker one fits each in full as it goes and fits the
// one that wins once more from a second start.
void TryRotationModes(const Block& b, const bc7_enc_settings& s, bool again, Encoding& best) {
    struct Candidate {
        int odd, mode, sel;
        BC7SubsetFit colour;
        BC7ScalarFit alpha;
        uint64_t total;
    };
    Candidate cand[12];
    int count = 0;
    constexpr int kKeepRot = 2;
    constexpr uint64_t kRotSlack = 80;  // in 64ths, as for the partitioned modes
    const int first = s.mode45_channel0 < 0 ? 0 : s.mode45_channel0;
    auto rotate = [&b](int odd, int rotated[16][4], int scalar[16]) {
        for (int i = 0; i < 16; ++i) {
            std::memcpy(rotated[i], b.texel[i], sizeof(rotated[i]));
            if (odd < 3) {
                rotated[i][odd] = b.texel[i][3];
                rotated[i][3] = b.texel[i][odd];
            }
            scalar[i] = rotated[i][3];
        }
    };
    // Rotated into the colour part, alpha keeps its exact values there (255 everywhere when it is
    // not encoded); left as the scalar, it keeps them in the scalar fit.
    auto colourFormat = [](const Candidate& c) {
        const BC7Mode& m = kBC7Modes[c.mode];
        const int indexBits = c.sel ? m.secondIndexBits : m.indexBits;
        return BC7EndpointFormat{m.colourBits, 0, 0, indexBits, 3, c.odd < 3 ? c.odd : -1};
    };
    auto commit = [&best](const Candidate& c) {
        best.error = c.total;
        best.mode = c.mode;
        best.partition = 0;
        best.rotation = (c.odd + 1) & 3;
        best.selection = c.sel;
        for (int k = 0; k < 2; ++k) {
            for (int ch = 0; ch < 3; ++ch) best.code[0][k][ch] = c.colour.code[k][ch];
            best.code[0][k][3] = c.alpha.code[k];
        }
        std::memcpy(c.sel ? best.secondIndex : best.index, c.colour.index, 16);
        std::memcpy(c.sel ? best.index : best.secondIndex, c.alpha.index, 16);
    };
    // The colour part fitted in full: a thorough search's second stage, or below four passes a
    // second start for the winner.
    auto fitInFull = [&](Candidate c, bool secondStart) {
        int rotated[16][4];
        int scalar[16];
        rotate(c.odd, rotated, scalar);
        const BC7EndpointFormat f = colourFormat(c);
        if (secondStart) RefitBC7Subset(rotated, 16, 0, f, s.refineIterations[c.mode], c.colour);
        else FitBC7Subset(rotated, 16, 0, f, s.refineIterations[c.mode], true, c.colour);
        c.total = static_cast<uint64_t>(c.colour.error) + c.alpha.error;
        if (c.total < best.error) commit(c);
    };
    Candidate winner;  // below four passes: the candidate that last became the best
    winner.mode = -1;
    for (int odd = first; odd < b.channels && odd < 4; ++odd) {
        int rotated[16][4];
        int scalar[16];
        rotate(odd, rotated, scalar);
        for (int mode = 4; mode <= 5; ++mode) {
            const BC7Mode& m = kBC7Modes[mode];
            const int rounds = s.refineIterations[mode];
            const bool twoStage = rounds >= 4;
            const uint64_t bound = twoStage && best.error < UINT64_MAX / 256 ? best.error * kRotSlack / 64 : best.error;
            for (int sel = 0; sel <= (mode == 4 ? 1 : 0); ++sel) {
                const int scalarIndexBits = sel ? m.indexBits : m.secondIndexBits;
                Candidate trial;
                Candidate& c = twoStage ? cand[count] : trial;
                c.odd = odd;
                c.mode = mode;
                c.sel = sel;
                // Below four passes, a colour part twice the error left to spend is given up
                // after its first fit.
                FitBC7Subset(rotated, 16, 0, colourFormat(c), twoStage ? 2 : rounds, !twoStage, c.colour,
                             twoStage ? UINT64_MAX : bound, 32);
                if (c.colour.error >= bound) continue;
                FitBC7Scalar(scalar, m.alphaBits, scalarIndexBits, s.refineIterations_channel, odd == 3, c.alpha);
                c.total = static_cast<uint64_t>(c.colour.error) + c.alpha.error;
                if (c.total >= bound) continue;
                if (twoStage) {
                    ++count;
                    continue;
                }
                if (c.total >= best.error) continue;
                commit(c);
                winner = c;
            }
        }
    }
    if (winner.mode >= 0 && again) fitInFull(winner, true);
    // The best few quick fits (first found among equals), fitted in full.
    for (int round = 0; round < kKeepRot && count > 0; ++round) {
        int pick = 0;
        for (int i = 1; i < count; ++i)
            if (cand[i].total < cand[pick].total) pick = i;
        const Candidate c = cand[pick];
        for (int i = pick; i + 1 < count; ++i) cand[i] = cand[i + 1];
        --count;
        fitInFull(c, false);
    }
}

// The block's texels widened to ints (alpha 255 when not encoded) and the error of leaving alpha
// out; true when every texel is the same.
bool LoadTexels(const uint8_t* rgba, Block& b) {
    uint32_t alphaOff = 0;
    bool clear = false;
    for (int i = 0; i < 16; ++i) {
        const uint32_t d = b.channels == 3 ? 0u : 255u - rgba[4 * i + 3];
        alphaOff += d * d;
        clear = clear || d == 255;
    }
    b.alphaOff = alphaOff;
    b.clear = clear;
#if defined(__SSE2__)
    if (TexcompVectorPaths()) {
        const __m128i opaque = _mm_set1_epi32(b.channels == 3 ? static_cast<int>(0xFF000000u) : 0);
        const __m128i zero = _mm_setzero_si128();
        __m128i same = _mm_set1_epi32(-1), first = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q) {
            const __m128i px = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 16 * q)), opaque);
            if (q == 0) first = _mm_shuffle_epi32(px, _MM_SHUFFLE(0, 0, 0, 0));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(px, first));
            const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b.texel[4 * q]), _mm_unpacklo_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b.texel[4 * q + 1]), _mm_unpackhi_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b.texel[4 * q + 2]), _mm_unpacklo_epi16(hi, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b.texel[4 * q + 3]), _mm_unpackhi_epi16(hi, zero));
        }
        return _mm_movemask_epi8(same) == 0xFFFF;
    }
#endif
    bool solid = true;
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < 4; ++ch) {
            b.texel[i][ch] = (ch == 3 && b.channels == 3) ? 255 : rgba[4 * i + ch];
            solid = solid && b.texel[i][ch] == b.texel[0][ch];
        }
    return solid;
}

// One colour: mode 5 reproduces every colour exactly. Its 7-bit colour codes widen to the even
// values up to 126 and the odd ones from 129; every other value is a blend at weight 21 of two
// neighbours, so all texels take colour index 1, and alpha is stored in full.
struct SolidTable {
    uint8_t code[256][2];
    SolidTable() {
        for (int v = 0; v < 256; ++v) {
            int bestErr = 1 << 30;
            for (int a = 0; a < 128; ++a) {
                for (int b = 0; b < 128; ++b) {
                    const int ea = (a << 1) | (a >> 6), eb = (b << 1) | (b >> 6);
                    const int d = ((21 * eb + 43 * ea + 32) >> 6) - v;
                    if (d * d < bestErr) {
                        bestErr = d * d;
                        code[v][0] = static_cast<uint8_t>(a);
                        code[v][1] = static_cast<uint8_t>(b);
                    }
                }
            }
        }
    }
};

void EncodeSolid(const int* texel, uint8_t* out) {
    static const SolidTable table;
    Encoding e;
    e.mode = 5;
    for (int k = 0; k < 2; ++k) {
        for (int ch = 0; ch < 3; ++ch) e.code[0][k][ch] = table.code[texel[ch]][k];
        e.code[0][k][3] = static_cast<uint8_t>(texel[3]);
    }
    for (int i = 0; i < 16; ++i) e.index[i] = 1;
    Pack(e, out);
}

void EncodeBlock(const uint8_t* rgba, const bc7_enc_settings& s, uint8_t* out) {
    Block b;
    b.channels = s.channels == 3 ? 3 : 4;
    const bool solid = LoadTexels(rgba, b);
    if (solid) {
        EncodeSolid(b.texel[0], out);
        return;
    }
    Encoding best;
    AxisCache axes;
    axes.Clear();
    int rounds[8] = {s.refineIterations[0], s.refineIterations[1], s.refineIterations[2], s.refineIterations[3],
                     s.refineIterations[4], s.refineIterations[5], s.refineIterations[6],
                     b.channels == 4 ? s.refineIterations[7] : 0};
    // Good enough: once a block's error is at most this, the modes after the one that reached it
    // are not tried. The fewer partition candidates the settings allow, the earlier the search
    // stops: 1536 / B^2 for B candidates in all (96 for 4), but never below 16, one unit of
    // squared error per texel (16 also for B = 16 or 20); none from 40 on.
    int budget = (s.fastSkipTreshold_mode1 > 0 ? s.fastSkipTreshold_mode1 : 0) +
                 (s.fastSkipTreshold_mode3 > 0 ? s.fastSkipTreshold_mode3 : 0) +
                 (b.channels == 4 && s.fastSkipTreshold_mode7 > 0 ? s.fastSkipTreshold_mode7 : 0);
    if (budget > 64) budget = 64;
    uint64_t goodEnough = 0;
    if (budget > 0 && budget < 40) {
        goodEnough = static_cast<uint64_t>(1536 / (budget * budget));
        if (goodEnough < 16) goodEnough = 16;
    }
    // From 16 candidates on, the search can afford a second start for the fits that win.
    const bool again = budget >= 16;

    if (s.mode_selection[3]) TryMode6(b, rounds[6], best);
    if (best.error > goodEnough && s.mode_selection[2]) TryRotationModes(b, s, again, best);
    // A thorough search (four passes or more) ranks a family's partitions by the closer
    // estimate, computed once per family and measured channel count, and fits the best few.
    BC7PartitionFits fits[2];  // [0]: the family's three measured channels, [1]: four
    bool fitsKnown[2] = {false, false};
    auto thoroughList = [&](int mode, int limit, uint8_t* ranked, float* estimate) {
        const BC7Mode& m = kBC7Modes[mode];
        const int c = m.alphaBits && b.channels == 4 ? 1 : 0;
        const int partitions = mode == 0 ? 16 : 64;
        if (!fitsKnown[c]) {
            EstimateBC7PartitionFits(b.texel, c ? 4 : 3, m.subsets, m.subsets == 3 && s.skip_mode2 ? 16 : 64, fits[c]);
            fitsKnown[c] = true;
        }
        return RankBC7PartitionsByFit(fits[c], m.indexBits, partitions, limit < kThoroughPartitions ? limit : kThoroughPartitions,
                                      ranked, estimate);
    };
    if (best.error > goodEnough && s.mode_selection[1]) {
        uint8_t ranked[64];
        float estimate[64];
        int threshold3 = s.fastSkipTreshold_mode3, threshold7 = b.channels == 4 ? s.fastSkipTreshold_mode7 : 0;
        // An opaque block under an alpha preset: mode 3 holds every encoding mode 7 could give it
        // (the same partitions and indices, and every endpoint value, where mode 7's would be
        // held to alpha 255's p-bit), so mode 3 takes over mode 7's partitions and passes.
        if (b.channels == 4 && b.alphaOff == 0) {
            threshold3 = threshold3 > threshold7 ? threshold3 : threshold7;
            rounds[3] = rounds[3] > rounds[7] ? rounds[3] : rounds[7];
            threshold7 = 0;
        }
        int keep = 0;
        for (const int mode : {1, 3, 7}) {
            const int k = mode == 1 ? s.fastSkipTreshold_mode1 : (mode == 3 ? threshold3 : threshold7);
            if (rounds[mode] < 4 && k > keep) keep = k;
        }
        const int n = RankBC7Partitions(b.texel, b.channels, 2, 64, keep, ranked, estimate);
        // Below four passes, modes 3 and 7 fit only the better half of their ranked partitions,
        // and so does mode 1 when the three-subset modes are off (the search is meant to be
        // quick); mode 1, the one that wins most often, otherwise fits all of its own.
        auto limit = [&](int k, int mode) {
            k = k < 0 ? 0 : (k < n ? k : n);
            return s.mode_selection[0] && mode == 1 ? k : (k + 1) / 2;
        };
        auto tryMode = [&](int mode, int threshold) {
            if (b.clear && !kBC7Modes[mode].alphaBits) return;
            if (rounds[mode] >= 4) {
                uint8_t own[64];
                float ownEstimate[64];
                const int count = thoroughList(mode, threshold, own, ownEstimate);
                TryPartitionedMode(b, axes, mode, own, ownEstimate, count, rounds[mode], again, best);
            } else {
                TryPartitionedMode(b, axes, mode, ranked, estimate, limit(threshold, mode), rounds[mode], again, best);
            }
        };
        tryMode(1, s.fastSkipTreshold_mode1);
        if (best.error > goodEnough) tryMode(3, threshold3);
        if (best.error > goodEnough && threshold7 > 0) tryMode(7, threshold7);
    }
    if (best.error > goodEnough && s.mode_selection[0] && !b.clear) {
        uint8_t ranked[64];
        float estimate[64];
        fitsKnown[0] = fitsKnown[1] = false;  // the three-subset family from here on
        // Below four passes, the three-subset modes fit the better half of their partitions.
        const int keep0 = s.fastSkipTreshold_mode1;
        const int keep2 = s.skip_mode2 ? 0 : s.fastSkipTreshold_mode3;
        for (const int mode : {0, 2}) {
            const int k = mode == 0 ? keep0 : keep2;
            if (k <= 0 || (mode == 2 && best.error <= goodEnough)) continue;
            const int n = rounds[mode] >= 4 ? thoroughList(mode, k, ranked, estimate)
                                            : RankBC7Partitions(b.texel, b.channels, 3, mode == 0 ? 16 : 64, (k + 1) / 2, ranked, estimate);
            TryPartitionedMode(b, axes, mode, ranked, estimate, n, rounds[mode], again, best);
        }
    }
    if (best.mode < 0) TryMode6(b, rounds[6], best);  // a settings record that allows no mode
    Pack(best, out);
}

}  // namespace

void CompressBlocksBC7(const rgba_surface* src, uint8_t* dst, bc7_enc_settings* settings) {
    uint8_t rgba[64];
    for (int32_t by = 0; by < src->height / 4; ++by) {
        for (int32_t bx = 0; bx < src->width / 4; ++bx) {
            LoadBlock(src, bx, by, rgba);
            EncodeBlock(rgba, *settings, dst);
            dst += 16;
        }
    }
}

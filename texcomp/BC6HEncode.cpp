// BC6H encoding. Errors are measured on half bit patterns as integers: they grow roughly with the
// logarithm of the value, so a squared error there tracks the relative error that HDR content is
// judged by. Endpoints are fitted in the widened 16-bit space in which the decoder interpolates,
// then quantized by asking the decoder's own unquantization which code lands nearest.
#include "texcomp/BC6H.h"
#include "texcomp/BC6HModes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using bc6h::ModeInfo;

// Most precise first; the last of each list always fits.
constexpr int kTwoRegionOrder[10] = {2, 3, 4, 0, 5, 6, 7, 8, 1, 9};
constexpr int kOneRegionOrder[4] = {13, 12, 11, 10};
constexpr int64_t kNoError = INT64_MAX;

struct Texels {
    int t[16][3];    // target half bits, 0..0x7BFF
    float u[16][3];  // the widened value that decodes to the middle of t
};

// Unsigned BC6H holds no negative values and no Inf/NaN.
int TargetHalf(uint16_t h)
{
    if (h & 0x8000)
        return 0;
    if (h >= 0x7C00)
        return h == 0x7C00 ? 0x7BFF : 0;
    return h;
}

void LoadTexels(const rgba_surface* src, int bx, int by, Texels& b)
{
    for (int r = 0; r < 4; ++r) {
        const uint8_t* row = src->ptr + int64_t(4 * by + r) * src->stride + int64_t(bx) * 32;
        for (int col = 0; col < 4; ++col) {
            uint16_t px[4];
            std::memcpy(px, row + 8 * col, 8);
            const int i = 4 * r + col;
            for (int c = 0; c < 3; ++c) {
                b.t[i][c] = TargetHalf(px[c]);
                b.u[i][c] = (float(b.t[i][c]) + 0.5f) * (64.0f / 31.0f);
            }
        }
    }
}

struct ShapeTables {
    uint16_t regionOne[32];  // bit t set when texel t lies in region 1
    ShapeTables()
    {
        for (int s = 0; s < 32; ++s) {
            regionOne[s] = 0;
            for (int t = 0; t < 16; ++t)
                regionOne[s] |= uint16_t(bc6h::ShapeRegion(s, t) << t);
        }
    }
};

const ShapeTables& Shapes()
{
    static const ShapeTables tables;
    return tables;
}

// Which texels a region holds: region r of `shape`, or all 16 when shape < 0.
uint16_t RegionMask(int shape, int r)
{
    if (shape < 0)
        return 0xFFFF;
    const uint16_t one = Shapes().regionOne[shape];
    return r ? one : uint16_t(~one);
}

int RegionAnchor(int shape, int r) { return r == 0 ? 0 : bc6h::ShapeAnchor(shape); }

struct Moments {
    double n = 0, s[3] = {}, ss[6] = {};  // ss: xx, xy, xz, yy, yz, zz
};

void Add(Moments& m, const float* x)
{
    m.n += 1;
    for (int c = 0; c < 3; ++c)
        m.s[c] += x[c];
    m.ss[0] += double(x[0]) * x[0];
    m.ss[1] += double(x[0]) * x[1];
    m.ss[2] += double(x[0]) * x[2];
    m.ss[3] += double(x[1]) * x[1];
    m.ss[4] += double(x[1]) * x[2];
    m.ss[5] += double(x[2]) * x[2];
}

// Principal axis of the covariance (power iteration); returns the variance along it and the total.
double PrincipalAxis(const Moments& m, double axis[3], double* total)
{
    const double n = m.n;
    double cov[3][3];
    const int k[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            cov[i][j] = m.ss[k[i][j]] - m.s[i] * m.s[j] / n;
    *total = cov[0][0] + cov[1][1] + cov[2][2];
    int start = 0;
    for (int i = 1; i < 3; ++i)
        if (cov[i][i] > cov[start][start])
            start = i;
    double v[3] = {cov[0][start], cov[1][start], cov[2][start]};
    double lambda = 0;
    for (int it = 0; it < 6; ++it) {
        const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(len > 1e-12)) {
            axis[0] = axis[1] = axis[2] = 0;
            return 0;
        }
        for (int i = 0; i < 3; ++i)
            axis[i] = v[i] / len;
        for (int i = 0; i < 3; ++i)
            v[i] = cov[i][0] * axis[0] + cov[i][1] * axis[1] + cov[i][2] * axis[2];
        lambda = v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2];
    }
    return lambda;
}

// Endpoints of the line through a region's texels, spanning their extreme projections, with the
// first endpoint nearer the anchor so the anchor's index keeps its top bit clear.
void FitRegion(const Texels& b, uint16_t mask, int anchor, float* a, float* z)
{
    Moments m;
    for (int t = 0; t < 16; ++t)
        if (mask >> t & 1)
            Add(m, b.u[t]);
    double axis[3], total;
    PrincipalAxis(m, axis, &total);
    double mean[3];
    for (int c = 0; c < 3; ++c)
        mean[c] = m.s[c] / m.n;
    double lo = 0, hi = 0;
    for (int t = 0; t < 16; ++t) {
        if (!(mask >> t & 1))
            continue;
        const double p = (b.u[t][0] - mean[0]) * axis[0] + (b.u[t][1] - mean[1]) * axis[1] +
                         (b.u[t][2] - mean[2]) * axis[2];
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    const double pa = (b.u[anchor][0] - mean[0]) * axis[0] + (b.u[anchor][1] - mean[1]) * axis[1] +
                      (b.u[anchor][2] - mean[2]) * axis[2];
    if (hi - pa < pa - lo)
        std::swap(lo, hi);
    for (int c = 0; c < 3; ++c) {
        a[c] = float(std::clamp(mean[c] + lo * axis[c], 0.0, 65535.0));
        z[c] = float(std::clamp(mean[c] + hi * axis[c], 0.0, 65535.0));
    }
}

// What is left off the principal axis in each region: a cheap guess at how well a shape suits.
double ShapeEstimate(const Texels& b, const Moments& all, int shape)
{
    Moments one;
    const uint16_t mask = Shapes().regionOne[shape];
    for (int t = 0; t < 16; ++t)
        if (mask >> t & 1)
            Add(one, b.u[t]);
    Moments zero;
    zero.n = all.n - one.n;
    for (int c = 0; c < 3; ++c)
        zero.s[c] = all.s[c] - one.s[c];
    for (int k = 0; k < 6; ++k)
        zero.ss[k] = all.ss[k] - one.ss[k];
    double axis[3], total0, total1;
    const double l0 = PrincipalAxis(zero, axis, &total0);
    const double l1 = PrincipalAxis(one, axis, &total1);
    return std::max(0.0, total0 - l0) + std::max(0.0, total1 - l1);
}

int QuantizeNearest(float u, int prec)
{
    const int maxq = (1 << prec) - 1;
    if (prec >= 15)
        return std::clamp(int(u + 0.5f), 0, maxq);
    const int q0 = int(u / float(1 << (16 - prec)));
    int best = 0;
    float bestD = 1e30f;
    for (int q = q0 - 1; q <= q0 + 1; ++q) {
        if (q < 0 || q > maxq)
            continue;
        const float d = std::fabs(float(bc6h::Unquantize(q, prec)) - u);
        if (d < bestD) {
            bestD = d;
            best = q;
        }
    }
    return best;
}

// Quantizes the endpoints (W, X and, with two regions, Y, Z) for a mode, pulling deltas that do
// not fit back into range. Returns whether every delta fitted as it was.
bool Quantize(const ModeInfo& m, const float ends[4][3], int q[4][3])
{
    const int prec = m.precision, maxq = (1 << prec) - 1;
    const int count = m.twoRegions ? 4 : 2;
    bool fits = true;
    for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < count; ++e)
            q[e][c] = QuantizeNearest(ends[e][c], prec);
        if (!m.transformed)
            continue;
        const int lo = -(1 << (m.delta[c] - 1)), hi = (1 << (m.delta[c] - 1)) - 1;
        for (int e = 1; e < count; ++e) {
            const int d = q[e][c] - q[0][c];
            if (d < lo || d > hi) {
                fits = false;
                q[e][c] = std::clamp(q[0][c] + std::clamp(d, lo, hi), 0, maxq);
            }
        }
    }
    return fits;
}

struct Trial {
    int64_t err = kNoError;
    int q[4][3] = {};
    uint8_t idx[16] = {};
};

// Best index per texel (the anchors kept in the lower half) and the summed squared error of the
// decoded half bits; stops early, with an incomplete result, once the error passes `bound`.
int64_t Evaluate(const Texels& b, const ModeInfo& m, int shape, const int q[4][3], uint8_t idx[16],
                 int64_t bound)
{
    const int n = m.twoRegions ? 8 : 16;
    const int* weights = m.twoRegions ? bc6h::kWeights3 : bc6h::kWeights4;
    int pal[2][16][3];
    const int regions = m.twoRegions ? 2 : 1;
    for (int r = 0; r < regions; ++r)
        for (int c = 0; c < 3; ++c) {
            const int a = bc6h::Unquantize(q[2 * r][c], m.precision);
            const int z = bc6h::Unquantize(q[2 * r + 1][c], m.precision);
            for (int k = 0; k < n; ++k)
                pal[r][k][c] = bc6h::Interpolate(a, z, weights[k]);
        }
    const uint16_t one = m.twoRegions ? Shapes().regionOne[shape] : 0;
    const int anchor1 = m.twoRegions ? bc6h::ShapeAnchor(shape) : -1;
    int64_t total = 0;
    for (int t = 0; t < 16; ++t) {
        const int r = one >> t & 1;
        const int limit = (t == 0 || t == anchor1) ? n / 2 : n;
        const int* x = b.t[t];
        int best = 0;
        int64_t bestE = kNoError;
        for (int k = 0; k < limit; ++k) {
            const int dr = pal[r][k][0] - x[0], dg = pal[r][k][1] - x[1], db = pal[r][k][2] - x[2];
            const int64_t e = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
            if (e < bestE) {
                bestE = e;
                best = k;
            }
        }
        idx[t] = uint8_t(best);
        total += bestE;
        if (total > bound)
            return total;
    }
    return total;
}

// Least-squares endpoints for the given indices, per region, in the widened space.
void FitToIndices(const Texels& b, const ModeInfo& m, int shape, const Trial& from, float ends[4][3])
{
    const int* weights = m.twoRegions ? bc6h::kWeights3 : bc6h::kWeights4;
    const int regions = m.twoRegions ? 2 : 1;
    for (int r = 0; r < regions; ++r) {
        const uint16_t mask = RegionMask(m.twoRegions ? shape : -1, r);
        double s11 = 0, s12 = 0, s22 = 0, r1[3] = {}, r2[3] = {};
        for (int t = 0; t < 16; ++t) {
            if (!(mask >> t & 1))
                continue;
            const double w = weights[from.idx[t]] / 64.0, v = 1.0 - w;
            s11 += v * v;
            s12 += v * w;
            s22 += w * w;
            for (int c = 0; c < 3; ++c) {
                r1[c] += v * b.u[t][c];
                r2[c] += w * b.u[t][c];
            }
        }
        const double det = s11 * s22 - s12 * s12;
        for (int c = 0; c < 3; ++c) {
            if (det > 1e-9) {
                ends[2 * r][c] = float(std::clamp((r1[c] * s22 - r2[c] * s12) / det, 0.0, 65535.0));
                ends[2 * r + 1][c] = float(std::clamp((s11 * r2[c] - s12 * r1[c]) / det, 0.0, 65535.0));
            } else {
                ends[2 * r][c] = float(bc6h::Unquantize(from.q[2 * r][c], m.precision));
                ends[2 * r + 1][c] = float(bc6h::Unquantize(from.q[2 * r + 1][c], m.precision));
            }
        }
    }
}

struct Best {
    int64_t err = kNoError;
    int mode = 10, shape = 0;
    Trial trial;
};

void Offer(Best& best, int mode, int shape, const Trial& t)
{
    if (t.err < best.err) {
        best.err = t.err;
        best.mode = mode;
        best.shape = shape;
        best.trial = t;
    }
}

// Rounds of "fit endpoints to the indices, quantize, reassign indices", each result offered;
// every round continues from the one before, so more rounds only add candidates.
void Refine(const Texels& b, int mode, int shape, Trial start, int rounds, Best& best)
{
    const ModeInfo& m = bc6h::Mode(mode);
    for (int it = 0; it < rounds; ++it) {
        float ends[4][3] = {};
        FitToIndices(b, m, shape, start, ends);
        Trial next;
        Quantize(m, ends, next.q);
        next.err = Evaluate(b, m, shape, next.q, next.idx, kNoError);
        Offer(best, mode, shape, next);
        start = next;
    }
}

void TryModes(const Texels& b, const bc6h_enc_settings& s, const int* order, int count, int shape,
              const float ends[4][3], int rounds, Best& best)
{
    if (s.fast_mode) {
        for (int i = 0; i < count; ++i) {
            const ModeInfo& m = bc6h::Mode(order[i]);
            Trial t;
            if (!Quantize(m, ends, t.q) && i + 1 < count)
                continue;
            t.err = Evaluate(b, m, shape, t.q, t.idx, kNoError);
            Offer(best, order[i], shape, t);
            Refine(b, order[i], shape, t, rounds, best);
            return;
        }
        return;
    }
    Trial trials[10];
    int firstFit = count - 1;
    for (int i = 0; i < count; ++i) {
        const ModeInfo& m = bc6h::Mode(order[i]);
        if (Quantize(m, ends, trials[i].q) && firstFit == count - 1)
            firstFit = std::min(firstFit, i);
        trials[i].err = Evaluate(b, m, shape, trials[i].q, trials[i].idx, kNoError);
        Offer(best, order[i], shape, trials[i]);
    }
    // The most precise mode that fits is refined as fast_mode would; then the best few.
    bool refined[10] = {};
    Refine(b, order[firstFit], shape, trials[firstFit], rounds, best);
    refined[firstFit] = true;
    const int extra = s.slow_mode ? 3 : 1;
    for (int k = 0; k < extra; ++k) {
        int pick = -1;
        for (int i = 0; i < count; ++i)
            if (!refined[i] && (pick < 0 || trials[i].err < trials[pick].err))
                pick = i;
        if (pick < 0)
            break;
        refined[pick] = true;
        Refine(b, order[pick], shape, trials[pick], rounds, best);
    }
}

void WriteBlock(const Best& best, uint8_t* out)
{
    const ModeInfo& m = bc6h::Mode(best.mode);
    int fields[15] = {};
    for (int c = 0; c < 3; ++c) {
        fields[c] = best.trial.q[0][c];
        for (int e = 1; e < 4; ++e) {
            const int v = best.trial.q[e][c];
            fields[3 * e + c] = m.transformed ? (v - fields[c]) & ((1 << m.delta[c]) - 1) : v;
        }
    }
    fields[bc6h::kFieldShape] = m.twoRegions ? best.shape : 0;
    fields[bc6h::kFieldMode] = m.code;
    uint64_t word[2] = {0, 0};
    int pos = 0;
    auto put = [&](int value, int bits) {
        for (int k = 0; k < bits; ++k, ++pos)
            word[pos >> 6] |= uint64_t(value >> k & 1) << (pos & 63);
    };
    for (int i = 0; i < m.headerBits; ++i) {
        const bc6h::BitSlot slot = m.slots[i];
        put(slot.field == bc6h::kFieldUnused ? 0 : fields[slot.field] >> slot.bit, 1);
    }
    const int indexBits = m.twoRegions ? 3 : 4;
    const int anchor1 = m.twoRegions ? bc6h::ShapeAnchor(best.shape) : -1;
    for (int t = 0; t < 16; ++t)
        put(best.trial.idx[t], (t == 0 || t == anchor1) ? indexBits - 1 : indexBits);
    for (int i = 0; i < 16; ++i)
        out[i] = uint8_t(word[i >> 3] >> (8 * (i & 7)));
}

void EncodeBlock(const Texels& b, const bc6h_enc_settings& s, uint8_t* out)
{
    Best best;
    float ends[4][3] = {};
    FitRegion(b, 0xFFFF, 0, ends[0], ends[1]);
    TryModes(b, s, kOneRegionOrder, 4, -1, ends, std::max(0, s.refineIterations_1p), best);

    const int shapes = std::clamp(s.fastSkipTreshold, 0, 32);
    if (best.err > 0 && shapes > 0) {
        Moments all;
        for (int t = 0; t < 16; ++t)
            Add(all, b.u[t]);
        int ranked[32];
        double score[32];
        int kept = 0;
        for (int shape = 0; shape < 32; ++shape) {
            const double e = ShapeEstimate(b, all, shape);
            int at = kept;
            while (at > 0 && score[at - 1] > e)
                --at;
            if (at >= shapes)
                continue;
            const int last = std::min(kept, shapes - 1);
            for (int i = last; i > at; --i) {
                ranked[i] = ranked[i - 1];
                score[i] = score[i - 1];
            }
            ranked[at] = shape;
            score[at] = e;
            kept = std::min(kept + 1, shapes);
        }
        for (int i = 0; i < kept && best.err > 0; ++i) {
            const int shape = ranked[i];
            for (int r = 0; r < 2; ++r)
                FitRegion(b, RegionMask(shape, r), RegionAnchor(shape, r), ends[2 * r], ends[2 * r + 1]);
            TryModes(b, s, kTwoRegionOrder, 10, shape, ends, std::max(0, s.refineIterations_2p), best);
        }
    }
    WriteBlock(best, out);
}

}  // namespace

void CompressBlocksBC6H(const rgba_surface* src, uint8_t* dst, bc6h_enc_settings* settings)
{
    bc6h_enc_settings s{false, false, 2, 2, 4};
    if (settings)
        s = *settings;
    const int bw = src->width / 4, bh = src->height / 4;
    Texels texels;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            LoadTexels(src, bx, by, texels);
            EncodeBlock(texels, s, dst + (int64_t(by) * bw + bx) * 16);
        }
}

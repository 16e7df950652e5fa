// BC6H encoding. Texels are handled as half bit patterns (integers). A candidate block is judged
// by decoding it with the decoder's own arithmetic and comparing ln(1 + value) of decoded and
// source halves through a table indexed by the half bits, which is how HDR results are measured
// (rgbRMSLE). Endpoints are fitted in the widened 16-bit space in which the decoder interpolates
// (nearly the log of the value), each texel weighted by how much a step there moves its log, then
// quantized by asking the decoder's unquantization which code lands nearest.
// Search per block: the one-region modes on the principal axis of all 16 texels; then, unless
// that is already within about 0.002 in ln(1 + x) per channel (slow_mode goes on anyway), the
// fastSkipTreshold two-region shapes that leave the least variance off their regions' axes, each
// through the two-region modes. fast_mode takes the most precise mode whose deltas fit. Otherwise
// the modes whose codes land nearest the fitted endpoints are judged (deltas that do not fit are
// pulled into range) along with the most precise one that fits, those two (slow_mode: four, after
// judging every mode) get refineIterations least-squares passes, and the winner's endpoint codes
// are stepped by one where that helps. slow_mode also tries every index of every texel instead
// of those next to its projection on the endpoint line.
#include "texcomp/BC6H.h"
#include "texcomp/BC6HModes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using bc6h::ModeInfo;

// Most precise first; the last of each list always fits.
constexpr int kTwoRegionOrder[10] = {2, 3, 4, 0, 5, 6, 7, 8, 1, 9};
constexpr int kOneRegionOrder[4] = {13, 12, 11, 10};
constexpr int64_t kNoError = INT64_MAX;
constexpr int kScreenedModes = 2;
// Squared log-table error of a block whose every channel is within about 0.002 of its source in
// ln(1 + x): far below what the measure can tell apart, so the search may stop there.
constexpr int64_t kGoodEnough = 48 * int64_t(2097) * 2097;

// ln(1 + x) from IEEE basic operations alone, so the table is the same on every machine: 1 + x
// is exact in a double for every half x, split into 2^e * f with f in [sqrt(1/2), sqrt(2)),
// and ln f = 2 atanh(s), s = (f - 1) / (f + 1), by its series.
double LogOnePlus(double x)
{
    int e = 0;
    double f = std::frexp(1.0 + x, &e);  // f in [0.5, 1)
    if (f < 0.70710678118654752) {
        f *= 2.0;
        e -= 1;
    }
    const double s = (f - 1.0) / (f + 1.0), s2 = s * s;
    double term = s, sum = 0;
    for (int k = 1; k < 40; k += 2) {
        sum += term / k;
        term *= s2;
    }
    return 2.0 * sum + e * 0.69314718055994530942;
}

// ln(1 + value) of every finite non-negative half, in units of 2^-20: distances in this table
// are what the decoded texels are judged by.
struct LogTable {
    int32_t v[0x7C00];
    LogTable()
    {
        for (int h = 0; h < 0x7C00; ++h) {
            const int e = h >> 10, m = h & 0x3FF;
            const double x = e ? std::ldexp(1024.0 + m, e - 25) : std::ldexp(double(m), -24);
            v[h] = int32_t(std::lround(LogOnePlus(x) * 1048576.0));
        }
    }
};

const int32_t* Logs()
{
    static const LogTable table;
    return table.v;
}

struct Texels {
    int t[16][3];             // target half bits, 0..0x7BFF
    int l[16][3];             // their entries in the log table
    float u[16][3];           // the widened value that decodes to the middle of t
    float importance[16][3];  // how much a step of the half bits moves the log: (x / (1 + x))^2
    float weight[16];         // the texel's mean importance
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

// The value of finite non-negative half bits, exactly (built as float bits, not with ldexp).
float HalfValue(int h)
{
    if (h < 0x400)
        return float(h) * 0x1p-24f;
    return std::bit_cast<float>(uint32_t(h + (112 << 10)) << 13);
}

void LoadTexels(const rgba_surface* src, int bx, int by, Texels& b)
{
    const int32_t* logs = Logs();
    for (int r = 0; r < 4; ++r) {
        const uint8_t* row = src->ptr + int64_t(4 * by + r) * src->stride + int64_t(bx) * 32;
        for (int col = 0; col < 4; ++col) {
            uint16_t px[4];
            std::memcpy(px, row + 8 * col, 8);
            const int i = 4 * r + col;
            b.weight[i] = 0;
            for (int c = 0; c < 3; ++c) {
                b.t[i][c] = TargetHalf(px[c]);
                b.l[i][c] = logs[b.t[i][c]];
                const float x = HalfValue(b.t[i][c]);
                b.importance[i][c] = (x / (1.0f + x)) * (x / (1.0f + x)) + 1e-4f;
                b.weight[i] += b.importance[i][c] * (1.0f / 3.0f);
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

void Add(Moments& m, const float* x, double k)
{
    m.n += k;
    for (int c = 0; c < 3; ++c)
        m.s[c] += k * x[c];
    m.ss[0] += k * x[0] * x[0];
    m.ss[1] += k * x[0] * x[1];
    m.ss[2] += k * x[0] * x[2];
    m.ss[3] += k * x[1] * x[1];
    m.ss[4] += k * x[1] * x[2];
    m.ss[5] += k * x[2] * x[2];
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
    for (int it = 0; it < 3; ++it) {
        double w[3];
        for (int i = 0; i < 3; ++i)
            w[i] = cov[i][0] * v[0] + cov[i][1] * v[1] + cov[i][2] * v[2];
        const double big = std::max(std::fabs(w[0]), std::max(std::fabs(w[1]), std::fabs(w[2])));
        if (!(big > 1e-12))
            break;
        for (int i = 0; i < 3; ++i)
            v[i] = w[i] / big;
    }
    const double len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(len2 > 1e-24)) {
        axis[0] = axis[1] = axis[2] = 0;
        return 0;
    }
    double cv[3];
    for (int i = 0; i < 3; ++i)
        cv[i] = cov[i][0] * v[0] + cov[i][1] * v[1] + cov[i][2] * v[2];
    const double inv = 1.0 / std::sqrt(len2);
    for (int i = 0; i < 3; ++i)
        axis[i] = v[i] * inv;
    return (cv[0] * v[0] + cv[1] * v[1] + cv[2] * v[2]) / len2;
}

// Endpoints of the line through a region's texels, spanning their extreme projections, with the
// first endpoint nearer the anchor so the anchor's index keeps its top bit clear.
void FitRegion(const Texels& b, uint16_t mask, int anchor, float* a, float* z)
{
    Moments m;
    for (int t = 0; t < 16; ++t)
        if (mask >> t & 1)
            Add(m, b.u[t], b.weight[t]);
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
            Add(one, b.u[t], b.weight[t]);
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
    // Codes widen to the middle of their step, but 0 and the largest code to the range's ends.
    const int q0 = std::min(int(u * (1.0f / float(1 << (16 - prec)))), maxq);
    if (q0 > 1 && q0 < maxq - 1)
        return q0;
    int best = 0;
    float bestD = 1e30f;
    for (int q = std::max(0, q0 - 1); q <= std::min(maxq, q0 + 1); ++q) {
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

// Nearest index to each weight 0..64, for 3- and 4-bit indices.
struct NearestIndex {
    uint8_t of3[65], of4[65];
    NearestIndex()
    {
        for (int w = 0; w <= 64; ++w) {
            of3[w] = of4[w] = 0;
            for (int k = 1; k < 16; ++k) {
                if (k < 8 && std::abs(bc6h::kWeights3[k] - w) < std::abs(bc6h::kWeights3[of3[w]] - w))
                    of3[w] = uint8_t(k);
                if (std::abs(bc6h::kWeights4[k] - w) < std::abs(bc6h::kWeights4[of4[w]] - w))
                    of4[w] = uint8_t(k);
            }
        }
    }
};

const NearestIndex& Nearest()
{
    static const NearestIndex table;
    return table;
}

// Best index per texel (the anchors kept in the lower half) and the summed squared error of the
// decoded texels in the log table; stops early, with an incomplete result, once the error passes
// `bound`. window < 0 tries every index; otherwise the indices within `window` of the texel's
// projection onto the endpoint line.
int64_t Evaluate(const Texels& b, const ModeInfo& m, int shape, const int q[4][3], uint8_t idx[16],
                 int64_t bound, int window)
{
    const int n = m.twoRegions ? 8 : 16;
    const int* weights = m.twoRegions ? bc6h::kWeights3 : bc6h::kWeights4;
    const uint8_t* nearest = m.twoRegions ? Nearest().of3 : Nearest().of4;
    const int32_t* logs = Logs();
    int pal[2][16][3];
    float origin[2][3], dir[2][3];
    const int regions = m.twoRegions ? 2 : 1;
    for (int r = 0; r < regions; ++r) {
        float len2 = 0;
        for (int c = 0; c < 3; ++c) {
            const int a = bc6h::Unquantize(q[2 * r][c], m.precision);
            const int z = bc6h::Unquantize(q[2 * r + 1][c], m.precision);
            for (int k = 0; k < n; ++k)
                pal[r][k][c] = logs[bc6h::Interpolate(a, z, weights[k])];
            origin[r][c] = float(a);
            dir[r][c] = float(z - a);
            len2 += dir[r][c] * dir[r][c];
        }
        const float scale = len2 > 0 ? 64.0f / len2 : 0.0f;
        for (int c = 0; c < 3; ++c)
            dir[r][c] *= scale;
    }
    const uint16_t one = m.twoRegions ? Shapes().regionOne[shape] : 0;
    const int anchor1 = m.twoRegions ? bc6h::ShapeAnchor(shape) : -1;
    int64_t total = 0;
    for (int t = 0; t < 16; ++t) {
        const int r = one >> t & 1;
        const int limit = (t == 0 || t == anchor1) ? n / 2 : n;
        int first = 0, last = limit - 1;
        if (window >= 0) {
            const float* u = b.u[t];
            const float w = (u[0] - origin[r][0]) * dir[r][0] + (u[1] - origin[r][1]) * dir[r][1] +
                            (u[2] - origin[r][2]) * dir[r][2];
            const int k = nearest[std::clamp(int(w + 0.5f), 0, 64)];
            first = std::max(0, k - window);
            last = std::min(limit - 1, k + window);
            if (first > last)
                first = last;
        }
        const int* x = b.l[t];
        int best = first;
        int64_t bestE = kNoError;
        for (int k = first; k <= last; ++k) {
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
        double s11[3] = {}, s12[3] = {}, s22[3] = {}, r1[3] = {}, r2[3] = {};
        for (int t = 0; t < 16; ++t) {
            if (!(mask >> t & 1))
                continue;
            const double w = weights[from.idx[t]] / 64.0, v = 1.0 - w;
            for (int c = 0; c < 3; ++c) {
                const double k = b.importance[t][c];
                s11[c] += k * v * v;
                s12[c] += k * v * w;
                s22[c] += k * w * w;
                r1[c] += k * v * b.u[t][c];
                r2[c] += k * w * b.u[t][c];
            }
        }
        for (int c = 0; c < 3; ++c) {
            const double det = s11[c] * s22[c] - s12[c] * s12[c];
            if (det > 1e-6 * s11[c] * s22[c]) {
                ends[2 * r][c] = float(std::clamp((r1[c] * s22[c] - r2[c] * s12[c]) / det, 0.0, 65535.0));
                ends[2 * r + 1][c] = float(std::clamp((s11[c] * r2[c] - s12[c] * r1[c]) / det, 0.0, 65535.0));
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
void Refine(const Texels& b, int mode, int shape, Trial start, int rounds, int window, Best& best)
{
    const ModeInfo& m = bc6h::Mode(mode);
    for (int it = 0; it < rounds; ++it) {
        float ends[4][3] = {};
        FitToIndices(b, m, shape, start, ends);
        Trial next;
        Quantize(m, ends, next.q);
        next.err = Evaluate(b, m, shape, next.q, next.idx, kNoError, window);
        Offer(best, mode, shape, next);
        start = next;
    }
}

void TryModes(const Texels& b, const bc6h_enc_settings& s, const int* order, int count, int shape,
              const float ends[4][3], int rounds, Best& best)
{
    // Indices near the projection suffice but for the slow search.
    const int window = s.slow_mode ? -1 : 1;
    if (s.fast_mode) {
        for (int i = 0; i < count; ++i) {
            const ModeInfo& m = bc6h::Mode(order[i]);
            Trial t;
            if (!Quantize(m, ends, t.q) && i + 1 < count)
                continue;
            t.err = Evaluate(b, m, shape, t.q, t.idx, kNoError, window);
            Offer(best, order[i], shape, t);
            Refine(b, order[i], shape, t, rounds, window, best);
            return;
        }
        return;
    }
    Trial trials[10];
    bool complete[10] = {};
    double rounding[10];
    int firstFit = count - 1;
    for (int i = 0; i < count; ++i) {
        const ModeInfo& m = bc6h::Mode(order[i]);
        const bool fits = Quantize(m, ends, trials[i].q);
        if (fits && firstFit == count - 1)
            firstFit = std::min(firstFit, i);
        rounding[i] = 0;
        for (int e = 0; e < (m.twoRegions ? 4 : 2); ++e)
            for (int c = 0; c < 3; ++c) {
                const double d = ends[e][c] - bc6h::Unquantize(trials[i].q[e][c], m.precision);
                rounding[i] += d * d;
            }
    }
    // Unless searching slowly, only the modes that move the fitted endpoints least (and the most
    // precise one that fits) are judged in full.
    bool judge[10] = {};
    judge[firstFit] = true;
    const int screened = s.slow_mode ? count : std::min(count, kScreenedModes);
    for (int k = 0; k < screened; ++k) {
        int pick = -1;
        for (int i = 0; i < count; ++i)
            if (!judge[i] && (pick < 0 || rounding[i] < rounding[pick]))
                pick = i;
        if (pick >= 0)
            judge[pick] = true;
    }
    for (int i = 0; i < count; ++i) {
        if (!judge[i])
            continue;
        // Past the best so far the count stops: such a trial cannot win unless refined, and is
        // evaluated in full again then.
        trials[i].err = Evaluate(b, bc6h::Mode(order[i]), shape, trials[i].q, trials[i].idx, best.err, window);
        complete[i] = trials[i].err <= best.err;
        Offer(best, order[i], shape, trials[i]);
    }
    // The most precise mode that fits is refined as fast_mode would; then the best few.
    bool refined[10] = {};
    auto refine = [&](int i) {
        refined[i] = true;
        if (rounds == 0)
            return;
        if (!complete[i])
            trials[i].err = Evaluate(b, bc6h::Mode(order[i]), shape, trials[i].q, trials[i].idx, kNoError, window);
        Refine(b, order[i], shape, trials[i], rounds, window, best);
    };
    refine(firstFit);
    const int extra = s.slow_mode ? 3 : 1;
    for (int k = 0; k < extra; ++k) {
        int pick = -1;
        for (int i = 0; i < count; ++i)
            if (!refined[i] && trials[i].err != kNoError && (pick < 0 || trials[i].err < trials[pick].err))
                pick = i;
        if (pick < 0)
            break;
        refine(pick);
    }
}

// Whether every stored delta of a transformed mode is within its range.
bool DeltasFit(const ModeInfo& m, const int q[4][3])
{
    if (!m.transformed)
        return true;
    const int count = m.twoRegions ? 4 : 2;
    for (int c = 0; c < 3; ++c) {
        const int lo = -(1 << (m.delta[c] - 1)), hi = (1 << (m.delta[c] - 1)) - 1;
        for (int e = 1; e < count; ++e) {
            const int d = q[e][c] - q[0][c];
            if (d < lo || d > hi)
                return false;
        }
    }
    return true;
}

// Steps each endpoint code of the best block one up and one down, keeping every step that lowers
// the error: rounding each endpoint on its own is not the best rounding of the pair.
void Nudge(const Texels& b, int window, Best& best)
{
    const ModeInfo& m = bc6h::Mode(best.mode);
    const int count = m.twoRegions ? 4 : 2, maxq = (1 << m.precision) - 1;
    for (int e = 0; e < count; ++e)
        for (int c = 0; c < 3; ++c)
            for (int step = -1; step <= 1; step += 2) {
                Trial t = best.trial;
                t.q[e][c] += step;
                if (t.q[e][c] < 0 || t.q[e][c] > maxq || !DeltasFit(m, t.q))
                    continue;
                t.err = Evaluate(b, m, best.shape, t.q, t.idx, best.err, window);
                if (t.err < best.err)
                    Offer(best, best.mode, best.shape, t);
            }
}

void WriteBlock(const Best& best, uint8_t* out)
{
    bc6h::BlockFields f;
    f.mode = best.mode;
    f.shape = bc6h::Mode(best.mode).twoRegions ? best.shape : 0;
    std::memcpy(f.endpoints, best.trial.q, sizeof f.endpoints);
    std::memcpy(f.index, best.trial.idx, sizeof f.index);
    bc6h::PackBlock(f, out);
}

void EncodeBlock(const Texels& b, const bc6h_enc_settings& s, uint8_t* out)
{
    Best best;
    float ends[4][3] = {};
    FitRegion(b, 0xFFFF, 0, ends[0], ends[1]);
    TryModes(b, s, kOneRegionOrder, 4, -1, ends, std::max(0, s.refineIterations_1p), best);

    const int shapes = std::clamp(s.fastSkipTreshold, 0, 32);
    // A one-region block within kGoodEnough needs no shapes unless the search is slow.
    const int64_t enough = s.slow_mode ? 0 : kGoodEnough;
    if (best.err > enough && shapes > 0) {
        Moments all;
        for (int t = 0; t < 16; ++t)
            Add(all, b.u[t], b.weight[t]);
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
    if (!s.fast_mode && best.err > 0)
        Nudge(b, s.slow_mode ? -1 : 1, best);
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

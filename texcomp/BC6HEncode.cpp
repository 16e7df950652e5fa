// BC6H encoding. Texels are handled as half bit patterns (integers). A candidate block is judged
// by decoding it with the decoder's own arithmetic and comparing ln(1 + value) of decoded and
// source halves through a table indexed by the half bits, which is how HDR results are measured
// (rgbRMSLE); every index of every texel is tried, four texels at a time where SSE2 is on.
// Endpoints are fitted in the widened 16-bit space in which the decoder interpolates (nearly the
// log of the value), each texel weighted by how much a step there moves its log: the principal
// axis, its extreme projections, then a least-squares pass on the indices those imply, all before
// any rounding; then quantized by asking the decoder's unquantization which code lands nearest.
// Search per block: the one-region modes; then, unless that is already within about 0.002 in
// ln(1 + x) per channel (slow_mode goes on anyway), the fastSkipTreshold two-region shapes that
// leave the least variance off their regions' axes (slow_mode: that reach the least error in a
// quick trial of every shape), each through the two-region modes (with fastSkipTreshold 0,
// fast_mode still tries the best shape on blocks one region serves poorly). fast_mode takes the
// most precise mode whose deltas fit. Otherwise the modes whose codes land nearest the fitted
// endpoints are judged (deltas that do not fit are pulled into range) along with the most precise
// one that fits, those two (slow_mode: four, after judging every mode) get refineIterations
// least-squares passes, and the winner's endpoint codes are stepped by one where that helps
// (slow_mode: again while that still helps).
#include "texcomp/BC6H.h"
#include "texcomp/BC6HModes.h"
#include "texcomp/SimdSwitch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using bc6h::ModeInfo;

// Most precise first; the last of each list always fits.
constexpr int kTwoRegionOrder[10] = {2, 3, 4, 0, 5, 6, 7, 8, 1, 9};
constexpr int kOneRegionOrder[4] = {13, 12, 11, 10};
constexpr int64_t kNoError = INT64_MAX;
constexpr int kScreenedModes = 2;
constexpr int kSlowNudgePasses = 16;
// Squared log-table error of a block whose every channel is within about 0.002 of its source in
// ln(1 + x): far below what the measure can tell apart, so the search may stop there.
constexpr int64_t kGoodEnough = 48 * int64_t(2097) * 2097;
// A block off by about 0.024 per channel, root mean square: one region serves it poorly.
constexpr int64_t kPoorBlock = 128 * kGoodEnough;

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

// ln(1 + value) of every finite non-negative half, in units of 2^-20 (whole numbers below 2^24,
// so floats hold them exactly): distances in this table are what the decoded texels are judged by.
struct LogTable {
    float v[0x7C00];
    LogTable()
    {
        for (int h = 0; h < 0x7C00; ++h) {
            const int e = h >> 10, m = h & 0x3FF;
            const double x = e ? std::ldexp(1024.0 + m, e - 25) : std::ldexp(double(m), -24);
            v[h] = float(std::lround(LogOnePlus(x) * 1048576.0));
        }
    }
};

const float* Logs()
{
    static const LogTable table;
    return table.v;
}

struct Texels {
    int t[16][3];             // target half bits, 0..0x7BFF
    float l[3][16];           // their entries in the log table, by channel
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
    const float* logs = Logs();
    for (int r = 0; r < 4; ++r) {
        const uint8_t* row = src->ptr + int64_t(4 * by + r) * src->stride + int64_t(bx) * 32;
        for (int col = 0; col < 4; ++col) {
            uint16_t px[4];
            std::memcpy(px, row + 8 * col, 8);
            const int i = 4 * r + col;
            b.weight[i] = 0;
            for (int c = 0; c < 3; ++c) {
                b.t[i][c] = TargetHalf(px[c]);
                b.l[c][i] = logs[b.t[i][c]];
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

[[gnu::always_inline]] inline void Add(Moments& m, const float* x, double k)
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

// Per channel, the two endpoints that best give the texels at their weights (0..64), each
// texel's channel weighted by its importance.
struct LeastSquares {
    double s11[3] = {}, s12[3] = {}, s22[3] = {}, r1[3] = {}, r2[3] = {};
    void Add(const Texels& b, int t, int weight)
    {
        const double w = weight / 64.0, v = 1.0 - w;
        for (int c = 0; c < 3; ++c) {
            const double k = b.importance[t][c];
            s11[c] += k * v * v;
            s12[c] += k * v * w;
            s22[c] += k * w * w;
            r1[c] += k * v * b.u[t][c];
            r2[c] += k * w * b.u[t][c];
        }
    }
    // Leaves a channel's endpoints as they were where the weights cannot tell them apart.
    void Solve(float* a, float* z) const
    {
        for (int c = 0; c < 3; ++c) {
            const double det = s11[c] * s22[c] - s12[c] * s12[c];
            if (det > 1e-6 * s11[c] * s22[c]) {
                a[c] = float(std::clamp((r1[c] * s22[c] - r2[c] * s12[c]) / det, 0.0, 65535.0));
                z[c] = float(std::clamp((s11[c] * r2[c] - s12[c] * r1[c]) / det, 0.0, 65535.0));
            }
        }
    }
};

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
    // A least-squares pass on the indices the texels' projections round to, before any rounding
    // of the endpoints themselves: the extremes alone overshoot.
    const bool one = mask == 0xFFFF;
    const int* weights = one ? bc6h::kWeights4 : bc6h::kWeights3;
    const uint8_t* nearest = one ? Nearest().of4 : Nearest().of3;
    float dir[3], len2 = 0;
    for (int c = 0; c < 3; ++c) {
        dir[c] = z[c] - a[c];
        len2 += dir[c] * dir[c];
    }
    if (!(len2 >= 1.0f))  // both ends within a step of the widened scale: nothing to fit
        return;
    const float scale = 64.0f / len2;
    int at[16];
    for (int t = 0; t < 16; ++t) {
        const float* u = b.u[t];
        const float p = ((u[0] - a[0]) * dir[0] + (u[1] - a[1]) * dir[1] + (u[2] - a[2]) * dir[2]) * scale;
        at[t] = int(std::clamp(p + 0.5f, 0.0f, 64.0f));
    }
    LeastSquares fit;
    for (int t = 0; t < 16; ++t)
        if (mask >> t & 1)
            fit.Add(b, t, weights[nearest[at[t]]]);
    fit.Solve(a, z);
}

void FitShape(const Texels& b, int shape, float ends[4][3])
{
    for (int r = 0; r < 2; ++r)
        FitRegion(b, RegionMask(shape, r), RegionAnchor(shape, r), ends[2 * r], ends[2 * r + 1]);
}

// A cheap guess at how well each two-region shape suits the block: the variance its regions leave
// off their principal axes. The texels' moments are taken about the block's mean once, and a
// region's principal variance is the Rayleigh quotient one power step from the block's own axis
// (regions mostly lean the way their block does).
void ScoreShapes(const Texels& b, double score[32])
{
    Moments all;
    for (int t = 0; t < 16; ++t)
        Add(all, b.u[t], b.weight[t]);
    double axis[3], total;
    PrincipalAxis(all, axis, &total);
    double mean[3];
    for (int c = 0; c < 3; ++c)
        mean[c] = all.s[c] / all.n;
    double px[16][10], sum[10] = {};
    for (int t = 0; t < 16; ++t) {
        const double w = b.weight[t];
        const double d[3] = {b.u[t][0] - mean[0], b.u[t][1] - mean[1], b.u[t][2] - mean[2]};
        px[t][0] = w;
        px[t][1] = w * d[0];
        px[t][2] = w * d[1];
        px[t][3] = w * d[2];
        px[t][4] = w * d[0] * d[0];
        px[t][5] = w * d[0] * d[1];
        px[t][6] = w * d[0] * d[2];
        px[t][7] = w * d[1] * d[1];
        px[t][8] = w * d[1] * d[2];
        px[t][9] = w * d[2] * d[2];
        for (int k = 0; k < 10; ++k)
            sum[k] += px[t][k];
    }
    for (int shape = 0; shape < 32; ++shape) {
        double one[10] = {};
        for (unsigned mask = Shapes().regionOne[shape]; mask; mask &= mask - 1) {
            const double* x = px[std::countr_zero(mask)];
            for (int k = 0; k < 10; ++k)
                one[k] += x[k];
        }
        double e = 0;
        for (int r = 0; r < 2; ++r) {
            double m[10];
            for (int k = 0; k < 10; ++k)
                m[k] = r ? one[k] : sum[k] - one[k];
            if (!(m[0] > 0))
                continue;
            const double inv = 1.0 / m[0];
            const double c00 = m[4] - m[1] * m[1] * inv, c01 = m[5] - m[1] * m[2] * inv,
                         c02 = m[6] - m[1] * m[3] * inv, c11 = m[7] - m[2] * m[2] * inv,
                         c12 = m[8] - m[2] * m[3] * inv, c22 = m[9] - m[3] * m[3] * inv;
            const double trace = c00 + c11 + c22;
            double v[3] = {c00 * axis[0] + c01 * axis[1] + c02 * axis[2], c01 * axis[0] + c11 * axis[1] + c12 * axis[2],
                           c02 * axis[0] + c12 * axis[1] + c22 * axis[2]};
            double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            if (!(vv > 1e-6 * trace * trace)) {
                // The region's spread is across the block's axis: start from its widest channel.
                const int i = c00 >= c11 && c00 >= c22 ? 0 : c11 >= c22 ? 1 : 2;
                const double col[3][3] = {{c00, c01, c02}, {c01, c11, c12}, {c02, c12, c22}};
                v[0] = col[i][0];
                v[1] = col[i][1];
                v[2] = col[i][2];
                vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                if (!(vv > 0))
                    continue;
            }
            const double w0 = c00 * v[0] + c01 * v[1] + c02 * v[2], w1 = c01 * v[0] + c11 * v[1] + c12 * v[2],
                         w2 = c02 * v[0] + c12 * v[1] + c22 * v[2];
            e += std::max(0.0, trace - (v[0] * w0 + v[1] * w1 + v[2] * w2) / vv);
        }
        score[shape] = e;
    }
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
// not fit back into range. Returns whether every delta fitted as it was; `onlyIfFits` gives up at
// the first delta that does not, leaving q unfinished.
bool Quantize(const ModeInfo& m, const float ends[4][3], int q[4][3], bool onlyIfFits = false)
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
                if (onlyIfFits)
                    return false;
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


// The texels as the evaluation visits them: region by region, in groups of four lanes (a group's
// spare lanes repeat its last texel and are ignored), with the log-table entries gathered.
struct LaneGroup {
    uint8_t texel[4];
    uint8_t region;
    uint8_t valid;   // lanes holding texels of their own
    uint8_t anchor;  // bit per lane: an anchor texel, whose index keeps its top bit clear
};

struct Lanes {
    int groups;
    LaneGroup group[5];
};

struct LaneTables {
    Lanes one, shape[32];
    LaneTables()
    {
        Build(-1, one);
        for (int s = 0; s < 32; ++s)
            Build(s, shape[s]);
    }
    static void Build(int shape, Lanes& lanes)
    {
        lanes.groups = 0;
        for (int r = 0; r < (shape < 0 ? 1 : 2); ++r) {
            const uint16_t mask = RegionMask(shape, r);
            const int anchor = shape < 0 ? 0 : RegionAnchor(shape, r);
            for (int t = 0; t < 16;) {
                LaneGroup& g = lanes.group[lanes.groups++];
                g.region = uint8_t(r);
                g.valid = 0;
                g.anchor = 0;
                for (; t < 16 && g.valid < 4; ++t)
                    if (mask >> t & 1) {
                        g.anchor |= uint8_t((t == anchor) << g.valid);
                        g.texel[g.valid++] = uint8_t(t);
                    }
                if (g.valid == 0) {
                    --lanes.groups;
                    break;
                }
                for (int lane = g.valid; lane < 4; ++lane)
                    g.texel[lane] = g.texel[g.valid - 1];
            }
        }
    }
};

const LaneTables& AllLanes()
{
    static const LaneTables tables;
    return tables;
}

// One region (shape < 0) or a two-region shape, with the block's texels gathered into its lanes.
struct Layout {
    int shape;
    const Lanes* lanes;
    alignas(16) float x[5][3][4];
};

void Gather(const Texels& b, int shape, Layout& layout)
{
    layout.shape = shape;
    layout.lanes = shape < 0 ? &AllLanes().one : &AllLanes().shape[shape];
    for (int g = 0; g < layout.lanes->groups; ++g)
        for (int c = 0; c < 3; ++c)
            for (int lane = 0; lane < 4; ++lane)
                layout.x[g][c][lane] = b.l[c][layout.lanes->group[g].texel[lane]];
}

// Log-table entries of every index's decoded value, per region and channel.
struct Palette {
    alignas(16) float v[2][3][16];
};

void BuildPalette(const ModeInfo& m, const int q[4][3], Palette& p)
{
    const int n = m.twoRegions ? 8 : 16;
    const int* weights = m.twoRegions ? bc6h::kWeights3 : bc6h::kWeights4;
    const float* logs = Logs();
    for (int r = 0; r < (m.twoRegions ? 2 : 1); ++r)
        for (int c = 0; c < 3; ++c) {
            const int a = bc6h::Unquantize(q[2 * r][c], m.precision);
            const int z = bc6h::Unquantize(q[2 * r + 1][c], m.precision);
            for (int k = 0; k < n; ++k)
                p.v[r][c][k] = logs[bc6h::Interpolate(a, z, weights[k])];
        }
}

// The scoring below, one lane at a time: the reference the vector code must match bit for bit.
// A texel's error is the float (dr * dr + dg * dg) + db * db of its best index (the first of
// equals); the total is summed in integers and checked against the bound after every group.
int64_t ScoreScalar(const Layout& layout, const Palette& p, int n, uint8_t idx[16], int64_t bound)
{
    int64_t total = 0;
    for (int g = 0; g < layout.lanes->groups; ++g) {
        const LaneGroup& group = layout.lanes->group[g];
        const float(*pal)[16] = p.v[group.region];
        for (int lane = 0; lane < group.valid; ++lane) {
            const float xr = layout.x[g][0][lane], xg = layout.x[g][1][lane], xb = layout.x[g][2][lane];
            const int limit = (group.anchor >> lane & 1) ? n / 2 : n;
            float best = 0;
            int bestK = 0;
            for (int k = 0; k < limit; ++k) {
                const float dr = pal[0][k] - xr, dg = pal[1][k] - xg, db = pal[2][k] - xb;
                const float e = (dr * dr + dg * dg) + db * db;
                if (k == 0 || e < best) {
                    best = e;
                    bestK = k;
                }
            }
            idx[group.texel[lane]] = uint8_t(bestK);
            total += int64_t(best);
        }
        if (total > bound)
            return total;
    }
    return total;
}

#if defined(__SSE2__)
// ScoreScalar four lanes at a time. An anchor lane's errors past the lower half of the indices are
// made NaN, which never compares less.
int64_t ScoreSse2(const Layout& layout, const Palette& p, int n, uint8_t idx[16], int64_t bound)
{
    int64_t total = 0;
    for (int g = 0; g < layout.lanes->groups; ++g) {
        const LaneGroup& group = layout.lanes->group[g];
        const float(*pal)[16] = p.v[group.region];
        const __m128 xr = _mm_load_ps(layout.x[g][0]), xg = _mm_load_ps(layout.x[g][1]),
                     xb = _mm_load_ps(layout.x[g][2]);
        const int a = group.anchor;
        const __m128 anchors = _mm_castsi128_ps(_mm_setr_epi32(-(a & 1), -(a >> 1 & 1), -(a >> 2 & 1), -(a >> 3 & 1)));
        auto score = [&](int k) {
            const __m128 dr = _mm_sub_ps(_mm_set1_ps(pal[0][k]), xr);
            const __m128 dg = _mm_sub_ps(_mm_set1_ps(pal[1][k]), xg);
            const __m128 db = _mm_sub_ps(_mm_set1_ps(pal[2][k]), xb);
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
        };
        __m128 best = score(0);
        __m128i bestK = _mm_setzero_si128();
        for (int k = 1; k < n; ++k) {
            __m128 e = score(k);
            if (k >= n / 2)
                e = _mm_or_ps(e, anchors);
            const __m128i less = _mm_castps_si128(_mm_cmplt_ps(e, best));
            best = _mm_min_ps(e, best);
            bestK = _mm_or_si128(_mm_and_si128(less, _mm_set1_epi32(k)), _mm_andnot_si128(less, bestK));
        }
        alignas(16) float e[4];
        alignas(16) int32_t k[4];
        _mm_store_ps(e, best);
        _mm_store_si128(reinterpret_cast<__m128i*>(k), bestK);
        for (int lane = 0; lane < group.valid; ++lane) {
            idx[group.texel[lane]] = uint8_t(k[lane]);
            total += int64_t(e[lane]);
        }
        if (total > bound)
            return total;
    }
    return total;
}
#endif

// Best index per texel (the anchors kept in the lower half) and the summed squared error of the
// decoded texels in the log table; stops early, with an incomplete result past `bound`.
int64_t Evaluate(const Layout& layout, const ModeInfo& m, const int q[4][3], uint8_t idx[16], int64_t bound)
{
    Palette p;
    BuildPalette(m, q, p);
    const int n = m.twoRegions ? 8 : 16;
#if defined(__SSE2__)
    if (TexcompVectorPaths())
        return ScoreSse2(layout, p, n, idx, bound);
#endif
    return ScoreScalar(layout, p, n, idx, bound);
}

// Least-squares endpoints for the given indices, per region, in the widened space.
void FitToIndices(const Texels& b, const ModeInfo& m, int shape, const Trial& from, float ends[4][3])
{
    const int* weights = m.twoRegions ? bc6h::kWeights3 : bc6h::kWeights4;
    for (int r = 0; r < (m.twoRegions ? 2 : 1); ++r) {
        const uint16_t mask = RegionMask(m.twoRegions ? shape : -1, r);
        LeastSquares fit;
        for (int t = 0; t < 16; ++t)
            if (mask >> t & 1)
                fit.Add(b, t, weights[from.idx[t]]);
        for (int c = 0; c < 3; ++c) {
            ends[2 * r][c] = float(bc6h::Unquantize(from.q[2 * r][c], m.precision));
            ends[2 * r + 1][c] = float(bc6h::Unquantize(from.q[2 * r + 1][c], m.precision));
        }
        fit.Solve(ends[2 * r], ends[2 * r + 1]);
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
void Refine(const Texels& b, const Layout& layout, int mode, Trial start, int rounds, Best& best)
{
    const ModeInfo& m = bc6h::Mode(mode);
    for (int it = 0; it < rounds; ++it) {
        float ends[4][3] = {};
        FitToIndices(b, m, layout.shape, start, ends);
        Trial next;
        Quantize(m, ends, next.q);
        next.err = Evaluate(layout, m, next.q, next.idx, kNoError);
        Offer(best, mode, layout.shape, next);
        start = next;
    }
}

// The most precise mode of `order` whose deltas fit the endpoints, judged and offered: returns
// its error and leaves its mode and trial in *mode and t.
int64_t FirstFit(const Layout& layout, const int* order, int count, const float ends[4][3], int* mode, Trial& t,
                 Best& best)
{
    int i = 0;
    while (i + 1 < count && !Quantize(bc6h::Mode(order[i]), ends, t.q, true))
        ++i;
    if (i + 1 == count)
        Quantize(bc6h::Mode(order[i]), ends, t.q);
    *mode = order[i];
    t.err = Evaluate(layout, bc6h::Mode(order[i]), t.q, t.idx, kNoError);
    Offer(best, order[i], layout.shape, t);
    return t.err;
}

void TryModes(const Texels& b, const Layout& layout, const bc6h_enc_settings& s, const int* order, int count,
              const float ends[4][3], int rounds, Best& best)
{
    const int shape = layout.shape;
    if (s.fast_mode) {
        Trial t;
        int mode = 0;
        FirstFit(layout, order, count, ends, &mode, t, best);
        Refine(b, layout, mode, t, rounds, best);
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
        trials[i].err = Evaluate(layout, bc6h::Mode(order[i]), trials[i].q, trials[i].idx, best.err);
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
            trials[i].err = Evaluate(layout, bc6h::Mode(order[i]), trials[i].q, trials[i].idx, kNoError);
        Refine(b, layout, order[i], trials[i], rounds, best);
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
void Nudge(const Texels& b, Best& best)
{
    const ModeInfo& m = bc6h::Mode(best.mode);
    Layout layout;
    Gather(b, m.twoRegions ? best.shape : -1, layout);
    const int count = m.twoRegions ? 4 : 2, maxq = (1 << m.precision) - 1;
    for (int e = 0; e < count; ++e)
        for (int c = 0; c < 3; ++c)
            for (int step = -1; step <= 1; step += 2) {
                Trial t = best.trial;
                t.q[e][c] += step;
                if (t.q[e][c] < 0 || t.q[e][c] > maxq || !DeltasFit(m, t.q))
                    continue;
                t.err = Evaluate(layout, m, t.q, t.idx, best.err);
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
    Layout layout;
    Gather(b, -1, layout);
    FitRegion(b, 0xFFFF, 0, ends[0], ends[1]);
    TryModes(b, layout, s, kOneRegionOrder, 4, ends, std::max(0, s.refineIterations_1p), best);

    // A one-region block within kGoodEnough needs no shapes unless the search is slow; the
    // quickest search gives one shape to the blocks one region serves poorly, where nearly all of
    // its error would otherwise be.
    int shapes = std::clamp(s.fastSkipTreshold, 0, 32);
    int64_t enough = s.slow_mode ? 0 : kGoodEnough;
    if (shapes == 0 && s.fast_mode) {
        shapes = 1;
        enough = kPoorBlock;
    }
    if (best.err > enough && shapes > 0) {
        // The slow search ranks the shapes by what their quickest trial (offered too) reaches:
        // the estimate misses what the modes' precision and delta ranges cost.
        const bool trials = s.slow_mode && shapes < 32;
        double score[32];
        float shapeEnds[32][4][3];
        if (trials) {
            for (int shape = 0; shape < 32; ++shape) {
                FitShape(b, shape, shapeEnds[shape]);
                Gather(b, shape, layout);
                Trial t;
                int mode = 0;
                score[shape] = double(FirstFit(layout, kTwoRegionOrder, 10, shapeEnds[shape], &mode, t, best));
            }
        } else {
            ScoreShapes(b, score);
        }
        int ranked[32];
        for (int shape = 0; shape < 32; ++shape)
            ranked[shape] = shape;
        std::partial_sort(ranked, ranked + shapes, ranked + 32, [&](int x, int y) {
            return score[x] < score[y] || (score[x] == score[y] && x < y);
        });
        for (int i = 0; i < shapes && best.err > 0; ++i) {
            const int shape = ranked[i];
            if (!trials)
                FitShape(b, shape, shapeEnds[shape]);
            Gather(b, shape, layout);
            TryModes(b, layout, s, kTwoRegionOrder, 10, shapeEnds[shape], std::max(0, s.refineIterations_2p), best);
        }
    }
    // The slow search steps the codes again while a pass still finds a better step.
    if (!s.fast_mode) {
        for (int pass = 0; pass < (s.slow_mode ? kSlowNudgePasses : 1) && best.err > 0; ++pass) {
            const int64_t before = best.err;
            Nudge(b, best);
            if (best.err == before)
                break;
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

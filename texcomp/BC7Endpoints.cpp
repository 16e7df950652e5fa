#include "texcomp/BC7Endpoints.h"

#include "texcomp/BC7Tables.h"

#include <cmath>
#include <cstdint>

namespace {

// How a field value widens to 8 bits: (v << (8 - n)) | (v >> (2n - 8)).
int Expand(int v, int bits) {
    const int x = (v << (8 - bits)) & 0xFF;
    return x | (x >> bits);
}

// pmode 0: no p-bit; 1: p-bit 0; 2: p-bit 1.
int Decode(int code, int bits, int pmode) {
    return pmode == 0 ? Expand(code, bits) : Expand((code << 1) | (pmode - 1), bits + 1);
}

// The field value whose widened value is nearest each 8-bit target, per width and p-bit.
struct QuantTables {
    uint8_t code[9][3][256];
    QuantTables() {
        for (int bits = 1; bits <= 8; ++bits) {
            for (int pmode = 0; pmode < 3; ++pmode) {
                if (pmode && bits == 8) continue;
                for (int v = 0; v < 256; ++v) {
                    int best = 0, bestErr = 1 << 30;
                    for (int c = 0; c < (1 << bits); ++c) {
                        const int d = Decode(c, bits, pmode) - v;
                        if (d * d < bestErr) {
                            bestErr = d * d;
                            best = c;
                        }
                    }
                    code[bits][pmode][v] = static_cast<uint8_t>(best);
                }
            }
        }
    }
};

const QuantTables& Quant() {
    static const QuantTables tables;
    return tables;
}

int Round255(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 255.0f) return 255;
    return static_cast<int>(x + 0.5f);
}

struct Quantized {
    uint8_t code[2][4];
    uint8_t pbit[2];
    int dec[2][4];
};

int BitsOf(const BC7EndpointFormat& f, int ch) { return ch < 3 ? f.colourBits : f.alphaBits; }

// Endpoints to field values; with p-bits, the choice that widens closest to the targets.
void QuantizePair(const float e[2][4], const BC7EndpointFormat& f, Quantized& q) {
    const QuantTables& tab = Quant();
    const int stored = f.alphaBits ? 4 : 3;
    if (f.pbits == 0) {
        for (int k = 0; k < 2; ++k) {
            q.pbit[k] = 0;
            for (int ch = 0; ch < 4; ++ch) {
                if (ch >= stored) {
                    q.code[k][ch] = 0;
                    q.dec[k][ch] = 255;
                    continue;
                }
                const int bits = BitsOf(f, ch);
                const int code = ch == f.forcedChannel ? (1 << bits) - 1 : tab.code[bits][0][Round255(e[k][ch])];
                q.code[k][ch] = static_cast<uint8_t>(code);
                q.dec[k][ch] = Decode(code, bits, 0);
            }
        }
        return;
    }
    uint8_t code[2][2][4];  // [endpoint][p][channel]
    float err[2][2] = {{0, 0}, {0, 0}};
    for (int k = 0; k < 2; ++k) {
        for (int p = 0; p < 2; ++p) {
            for (int ch = 0; ch < stored; ++ch) {
                const int bits = BitsOf(f, ch);
                const int c = ch == f.forcedChannel ? (1 << bits) - 1 : tab.code[bits][p + 1][Round255(e[k][ch])];
                code[k][p][ch] = static_cast<uint8_t>(c);
                const float d = static_cast<float>(Decode(c, bits, p + 1)) - (ch == f.forcedChannel ? 255.0f : e[k][ch]);
                if (ch < f.channels || ch == f.forcedChannel) err[k][p] += d * d;
            }
        }
    }
    int p0, p1;
    if (f.forcedChannel >= 0 && f.forcedChannel < stored) {
        p0 = p1 = 1;  // only p = 1 widens the all-ones field to 255
    } else if (f.pbits == 2) {
        p0 = p1 = (err[0][1] + err[1][1] < err[0][0] + err[1][0]) ? 1 : 0;
    } else {
        p0 = err[0][1] < err[0][0] ? 1 : 0;
        p1 = err[1][1] < err[1][0] ? 1 : 0;
    }
    const int pb[2] = {p0, p1};
    for (int k = 0; k < 2; ++k) {
        q.pbit[k] = static_cast<uint8_t>(pb[k]);
        for (int ch = 0; ch < 4; ++ch) {
            if (ch >= stored) {
                q.code[k][ch] = 0;
                q.dec[k][ch] = 255;
            } else {
                q.code[k][ch] = code[k][pb[k]][ch];
                q.dec[k][ch] = Decode(q.code[k][ch], BitsOf(f, ch), pb[k] + 1);
            }
        }
    }
}

// The subset's texels channel by channel, padded to 16 with copies of the first, so the loops
// over texels have a fixed length the compiler can keep in vector registers.
struct Planes {
    int32_t v[4][16];
    int count;
};

void ToPlanes(const int (*t)[4], int count, Planes& p) {
    p.count = count;
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < 4; ++ch) p.v[ch][i] = t[i < count ? i : 0][ch];
}

// Each texel's nearest palette entry (first of equals), by trying every entry.
template <int Channels>
uint32_t AssignIndicesN(const Planes& t, const int dec[2][4], int indexBits, uint8_t* index) {
    const int n = 1 << indexBits;
    const uint8_t* w = BC7Weights(indexBits);
    int32_t best[16], which[16];
    for (int i = 0; i < 16; ++i) {
        best[i] = INT32_MAX;
        which[i] = 0;
    }
    for (int k = 0; k < n; ++k) {
        int32_t pal[4];
        for (int ch = 0; ch < Channels; ++ch) pal[ch] = (w[k] * dec[1][ch] + (64 - w[k]) * dec[0][ch] + 32) >> 6;
        for (int i = 0; i < 16; ++i) {
            int32_t err = 0;
            for (int ch = 0; ch < Channels; ++ch) {
                const int32_t d = t.v[ch][i] - pal[ch];
                err += d * d;
            }
            const bool better = err < best[i];
            best[i] = better ? err : best[i];
            which[i] = better ? k : which[i];
        }
    }
    uint32_t total = 0;
    for (int i = 0; i < t.count; ++i) {
        total += static_cast<uint32_t>(best[i]);
        index[i] = static_cast<uint8_t>(which[i]);
    }
    return total;
}

uint32_t AssignIndices(const Planes& t, const int dec[2][4], int channels, int indexBits, uint8_t* index) {
    return channels == 4 ? AssignIndicesN<4>(t, dec, indexBits, index) : AssignIndicesN<3>(t, dec, indexBits, index);
}

// Least-squares endpoints for fixed indices; false when the indices do not separate them.
bool LeastSquares(const int (*t)[4], int count, const uint8_t* index, int indexBits, int channels, float e[2][4]) {
    const uint8_t* w = BC7Weights(indexBits);
    float aa = 0, ab = 0, bb = 0, ax[4] = {0, 0, 0, 0}, bx[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const float b = static_cast<float>(w[index[i]]) * (1.0f / 64.0f);
        const float a = 1.0f - b;
        aa += a * a;
        ab += a * b;
        bb += b * b;
        for (int ch = 0; ch < channels; ++ch) {
            ax[ch] += a * static_cast<float>(t[i][ch]);
            bx[ch] += b * static_cast<float>(t[i][ch]);
        }
    }
    const float det = aa * bb - ab * ab;
    if (!(std::fabs(det) > 1e-4f)) return false;
    const float inv = 1.0f / det;
    for (int ch = 0; ch < channels; ++ch) {
        e[0][ch] = (ax[ch] * bb - bx[ch] * ab) * inv;
        e[1][ch] = (bx[ch] * aa - ax[ch] * ab) * inv;
    }
    return true;
}

void AxisEndpoints(const int (*t)[4], int count, int channels, float e[2][4]) {
    float mean[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < channels; ++ch) mean[ch] += static_cast<float>(t[i][ch]);
    for (int ch = 0; ch < channels; ++ch) mean[ch] /= static_cast<float>(count);
    float cov[4][4] = {};
    for (int i = 0; i < count; ++i) {
        float d[4];
        for (int ch = 0; ch < channels; ++ch) d[ch] = static_cast<float>(t[i][ch]) - mean[ch];
        for (int a = 0; a < channels; ++a)
            for (int b = a; b < channels; ++b) cov[a][b] += d[a] * d[b];
    }
    for (int a = 0; a < channels; ++a)
        for (int b = 0; b < a; ++b) cov[a][b] = cov[b][a];
    float axis[4] = {0, 0, 0, 0};
    int widest = 0;
    for (int ch = 1; ch < channels; ++ch)
        if (cov[ch][ch] > cov[widest][widest]) widest = ch;
    for (int ch = 0; ch < channels; ++ch) axis[ch] = cov[widest][ch];
    for (int it = 0; it < 4; ++it) {
        float next[4] = {0, 0, 0, 0}, m = 0;
        for (int a = 0; a < channels; ++a) {
            for (int b = 0; b < channels; ++b) next[a] += cov[a][b] * axis[b];
            m = std::fmax(m, std::fabs(next[a]));
        }
        if (m < 1e-9f) break;
        for (int a = 0; a < channels; ++a) axis[a] = next[a] / m;
    }
    float norm = 0;
    for (int ch = 0; ch < channels; ++ch) norm += axis[ch] * axis[ch];
    float lo = 0, hi = 0;
    if (norm > 1e-12f) {
        lo = 1e30f;
        hi = -1e30f;
        for (int i = 0; i < count; ++i) {
            float p = 0;
            for (int ch = 0; ch < channels; ++ch) p += (static_cast<float>(t[i][ch]) - mean[ch]) * axis[ch];
            lo = std::fmin(lo, p);
            hi = std::fmax(hi, p);
        }
        lo /= norm;
        hi /= norm;
    }
    for (int ch = 0; ch < channels; ++ch) {
        e[0][ch] = mean[ch] + axis[ch] * lo;
        e[1][ch] = mean[ch] + axis[ch] * hi;
    }
}

// Squared error of one channel with the indices held fixed.
int32_t ChannelError(const Planes& t, const uint8_t* index, const uint8_t* w, int ch, int d0, int d1) {
    int32_t err = 0;
    for (int i = 0; i < t.count; ++i) {
        const int32_t d = t.v[ch][i] - ((w[index[i]] * d1 + (64 - w[index[i]]) * d0 + 32) >> 6);
        err += d * d;
    }
    return err;
}

// One code step up or down on each stored channel of each endpoint, kept when it lowers that
// channel's error with the indices held; the indices are then chosen afresh. Rounding the
// least-squares endpoints to the nearest codes is often one step off the best.
void TryNeighbours(const Planes& t, const BC7EndpointFormat& f, BC7SubsetFit& out) {
    const int stored = f.alphaBits ? 4 : 3;
    const uint8_t* w = BC7Weights(f.indexBits);
    int dec[2][4];
    for (int k = 0; k < 2; ++k)
        for (int ch = 0; ch < 4; ++ch)
            dec[k][ch] = ch < stored ? Decode(out.code[k][ch], BitsOf(f, ch), f.pbits ? out.pbit[k] + 1 : 0) : 255;
    bool changed = false;
    for (int ch = 0; ch < stored && ch < f.channels; ++ch) {
        if (ch == f.forcedChannel) continue;
        const int bits = BitsOf(f, ch);
        int32_t base = ChannelError(t, out.index, w, ch, dec[0][ch], dec[1][ch]);
        for (int k = 0; k < 2 && base > 0; ++k) {
            const int pmode = f.pbits ? out.pbit[k] + 1 : 0;
            const int original = out.code[k][ch];
            for (int step = -1; step <= 1; step += 2) {
                const int c = original + step;
                if (c < 0 || c >= (1 << bits)) continue;
                int trial[2] = {dec[0][ch], dec[1][ch]};
                trial[k] = Decode(c, bits, pmode);
                const int32_t err = ChannelError(t, out.index, w, ch, trial[0], trial[1]);
                if (err < base) {
                    base = err;
                    out.code[k][ch] = static_cast<uint8_t>(c);
                    dec[k][ch] = trial[k];
                    changed = true;
                    break;
                }
            }
        }
    }
    if (!changed) return;
    uint8_t index[16];
    const uint32_t err = AssignIndices(t, dec, f.channels, f.indexBits, index);
    // Fresh indices can only do better than the held ones, whose error the steps lowered.
    out.error = err;
    for (int i = 0; i < t.count; ++i) out.index[i] = index[i];
}

}  // namespace

void FitBC7Subset(const int (*t)[4], int count, int anchorPos, const BC7EndpointFormat& f, int rounds,
                  BC7SubsetFit& out) {
    float e[2][4] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
    AxisEndpoints(t, count, f.channels, e);
    out.error = UINT32_MAX;
    Planes planes;
    ToPlanes(t, count, planes);
    uint8_t index[16];
    for (int r = 0;; ++r) {
        Quantized q;
        QuantizePair(e, f, q);
        const uint32_t err = AssignIndices(planes, q.dec, f.channels, f.indexBits, index);
        if (err < out.error) {
            out.error = err;
            for (int k = 0; k < 2; ++k) {
                out.pbit[k] = q.pbit[k];
                for (int ch = 0; ch < 4; ++ch) out.code[k][ch] = q.code[k][ch];
            }
            for (int i = 0; i < count; ++i) out.index[i] = index[i];
        }
        if (r >= rounds || err == 0) break;
        if (!LeastSquares(t, count, index, f.indexBits, f.channels, e)) break;
    }
    if (out.error > 0) TryNeighbours(planes, f, out);
    const int n = 1 << f.indexBits;
    if (out.index[anchorPos] >= n / 2) {
        for (int ch = 0; ch < 4; ++ch) {
            const uint8_t c = out.code[0][ch];
            out.code[0][ch] = out.code[1][ch];
            out.code[1][ch] = c;
        }
        const uint8_t p = out.pbit[0];
        out.pbit[0] = out.pbit[1];
        out.pbit[1] = p;
        for (int i = 0; i < count; ++i) out.index[i] = static_cast<uint8_t>(n - 1 - out.index[i]);
    }
}

namespace {

uint32_t AssignScalar(const int* v, int d0, int d1, int indexBits, uint8_t* index) {
    const int n = 1 << indexBits;
    const uint8_t* w = BC7Weights(indexBits);
    int pal[8];
    for (int k = 0; k < n; ++k) pal[k] = (w[k] * d1 + (64 - w[k]) * d0 + 32) >> 6;
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0, bestErr = 1 << 30;
        for (int k = 0; k < n; ++k) {
            const int d = v[i] - pal[k];
            if (d * d < bestErr) {
                bestErr = d * d;
                best = k;
            }
        }
        index[i] = static_cast<uint8_t>(best);
        total += static_cast<uint32_t>(bestErr);
    }
    return total;
}

void ConsiderScalar(const int* v, int c0, int c1, int bits, int indexBits, BC7ScalarFit& out) {
    if (c0 < 0 || c1 < 0 || c0 >= (1 << bits) || c1 >= (1 << bits)) return;
    uint8_t index[16];
    const uint32_t err = AssignScalar(v, Expand(c0, bits), Expand(c1, bits), indexBits, index);
    if (err < out.error) {
        out.error = err;
        out.code[0] = static_cast<uint8_t>(c0);
        out.code[1] = static_cast<uint8_t>(c1);
        for (int i = 0; i < 16; ++i) out.index[i] = index[i];
    }
}

}  // namespace

void FitBC7Scalar(const int* v, int bits, int indexBits, int rounds, BC7ScalarFit& out) {
    const QuantTables& tab = Quant();
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    out.error = UINT32_MAX;
    ConsiderScalar(v, tab.code[bits][0][lo], tab.code[bits][0][hi], bits, indexBits, out);
    const uint8_t* w = BC7Weights(indexBits);
    for (int r = 0; r < rounds && out.error > 0; ++r) {
        float aa = 0, ab = 0, bb = 0, ax = 0, bx = 0;
        for (int i = 0; i < 16; ++i) {
            const float b = static_cast<float>(w[out.index[i]]) * (1.0f / 64.0f);
            const float a = 1.0f - b;
            aa += a * a;
            ab += a * b;
            bb += b * b;
            ax += a * static_cast<float>(v[i]);
            bx += b * static_cast<float>(v[i]);
        }
        const float det = aa * bb - ab * ab;
        if (!(std::fabs(det) > 1e-4f)) break;
        const float e0 = (ax * bb - bx * ab) / det, e1 = (bx * aa - ax * ab) / det;
        const uint32_t before = out.error;
        const int c0 = tab.code[bits][0][Round255(e0)], c1 = tab.code[bits][0][Round255(e1)];
        ConsiderScalar(v, c0, c1, bits, indexBits, out);
        // The neighbouring codes often round better than the nearest ones.
        const int b0 = out.code[0], b1 = out.code[1];
        ConsiderScalar(v, b0 - 1, b1, bits, indexBits, out);
        ConsiderScalar(v, b0 + 1, b1, bits, indexBits, out);
        ConsiderScalar(v, b0, b1 - 1, bits, indexBits, out);
        ConsiderScalar(v, b0, b1 + 1, bits, indexBits, out);
        if (out.error >= before) break;
    }
    const int n = 1 << indexBits;
    if (out.index[0] >= n / 2) {
        const uint8_t c = out.code[0];
        out.code[0] = out.code[1];
        out.code[1] = c;
        for (int i = 0; i < 16; ++i) out.index[i] = static_cast<uint8_t>(n - 1 - out.index[i]);
    }
}

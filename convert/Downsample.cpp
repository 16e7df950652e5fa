#include "convert/Downsample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Four floats summed lane by lane: each lane does the scalar operations, in the same order.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef uint8_t Byte16 __attribute__((vector_size(16)));
typedef float Float16 __attribute__((vector_size(64)));

Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// The resizer's Mitchell-Netravali kernel (B = C = 1/3), in its arithmetic.
float Mitchell(float x)
{
    x = float(std::fabs(x));
    if (x < 1.0f)
        return (16 + x * x * (21 * x - 36)) / 18;
    if (x < 2.0f)
        return (32 + x * (-60 + x * (36 - 7 * x))) / 18;
    return 0.0f;
}

struct Contributor {
    int32_t n0;
    int32_t n1;
};

// One output position's terms: input positions (clamped into the image) and their weights, in
// the order the resizer adds them.
struct Terms {
    std::vector<int32_t> start;  // per output position, the index of its first term; one more at the end
    std::vector<int32_t> input;
    std::vector<float> weight;
};

// The resizer's filter along one axis when shrinking: one contributor per input position
// (margins included), each spreading over a few output positions with weights normalised per
// output position. Ported step by step, quirks and all, so the weights are bit for bit its own:
// the weights lie in one array, a row of `width` per contributor, and a contributor whose range
// is one wider than its row reads and writes the first weight of the next row, as the
// resizer's does. False for what it cannot reproduce: the last row running over its end (the
// resizer then reaches into its other buffers), or an output position that the resizer would
// leave unwritten.
bool ComputeTerms(int32_t inputSize, int32_t outputSize, Terms& terms)
{
    const float scale = (float(outputSize) / float(inputSize)) / 1.0f;
    if (!(scale <= 1.0f))
        return false;  // the resizer enlarges with another filter
    const float support = 2.0f;
    const int32_t pixelWidth = int32_t(std::ceil(support * 2 / scale));
    const int32_t margin = pixelWidth / 2;
    const int32_t width = int32_t(std::ceil(support * 2));
    const int32_t count = inputSize + margin * 2;
    const float radius = support / scale;
    const float shift = 0.0f;

    std::vector<Contributor> contributors(static_cast<size_t>(count));
    // The rows of weights and, past the last, room that the resizer fills with zeros.
    std::vector<float> coefficients(size_t(count + 1) * width, 0.0f);
    auto coefficient = [&](int32_t j, int32_t i) -> float& { return coefficients[size_t(j) * width + i]; };

    // Which output positions the resizer's buffers ever hold: the union of the ranges of the
    // contributors it does not skip, which must leave no hole inside the output.
    int32_t coveredTo = -1;
    bool anyRange = false;
    for (int32_t n = 0; n < count; ++n) {
        const float inCenter = float(n - margin) + 0.5f;
        const float lower = inCenter - radius;
        const float upper = inCenter + radius;
        const float outLower = lower * scale - shift;
        const float outUpper = upper * scale - shift;
        const float outCenter = inCenter * scale - shift;
        const int32_t first = int32_t(std::floor(outLower + 0.5));
        const int32_t last = int32_t(std::floor(outUpper - 0.5));
        if (last - first > width)
            return false;
        if (!(last < 0 || first >= outputSize)) {
            if (!anyRange ? first > 0 : first > coveredTo + 1)
                return false;
            anyRange = true;
            coveredTo = std::max(coveredTo, last);
        }

        Contributor& c = contributors[size_t(n)];
        c.n0 = first;
        c.n1 = last;
        for (int32_t i = 0; i <= last - first; ++i) {
            const float outPixelCenter = float(i + first) + 0.5f;
            const float x = outPixelCenter - outCenter;
            coefficient(n, i) = Mitchell(x) * scale;
        }
        for (int32_t i = last - first; i >= 0; --i) {
            if (coefficient(n, i) != 0.0f)
                break;
            c.n1 = c.n0 + i - 1;
        }
    }
    if (coveredTo < outputSize - 1)
        return false;

    for (int32_t i = 0; i < outputSize; ++i) {
        float total = 0;
        for (int32_t j = 0; j < count; ++j) {
            if (i >= contributors[j].n0 && i <= contributors[j].n1)
                total += coefficient(j, i - contributors[j].n0);
            else if (i < contributors[j].n0)
                break;
        }
        const float normal = 1 / total;
        for (int32_t j = 0; j < count; ++j) {
            if (i >= contributors[j].n0 && i <= contributors[j].n1)
                coefficient(j, i - contributors[j].n0) *= normal;
            else if (i < contributors[j].n0)
                break;
        }
    }

    const size_t end = coefficients.size();
    for (int32_t j = 0; j < count; ++j) {
        Contributor& c = contributors[size_t(j)];
        int32_t skip = 0;
        while (coefficient(j, skip) == 0.0f) {
            ++skip;
            if (size_t(j) * width + size_t(skip) >= end)
                return false;
        }
        c.n0 += skip;
        while (c.n0 < 0) {
            ++c.n0;
            ++skip;
        }
        const int32_t range = c.n1 - c.n0 + 1;
        const int32_t max = std::min(width, range);
        for (int32_t i = 0; i < max; ++i) {
            if (i + skip >= width)
                break;
            coefficient(j, i) = coefficient(j, i + skip);
        }
    }
    for (Contributor& c : contributors)
        c.n1 = std::min(c.n1, outputSize - 1);
    if (contributors.back().n1 - contributors.back().n0 + 1 > width)
        return false;

    // Gathered per output position, contributors in increasing order as the resizer visits them.
    std::vector<int32_t> perOutput(size_t(outputSize) + 1, 0);
    for (const Contributor& c : contributors) {
        for (int32_t k = std::max(c.n0, 0); k <= c.n1; ++k)
            ++perOutput[size_t(k) + 1];
    }
    for (int32_t k = 0; k < outputSize; ++k)
        perOutput[size_t(k) + 1] += perOutput[size_t(k)];
    terms.start = perOutput;
    terms.input.assign(size_t(perOutput.back()), 0);
    terms.weight.assign(size_t(perOutput.back()), 0.0f);
    std::vector<int32_t> fill(perOutput.begin(), perOutput.end() - 1);
    for (int32_t j = 0; j < count; ++j) {
        const Contributor& c = contributors[size_t(j)];
        const int32_t position = std::clamp(j - margin, 0, inputSize - 1);
        for (int32_t k = std::max(c.n0, 0); k <= c.n1; ++k) {
            const int32_t at = fill[size_t(k)]++;
            terms.input[size_t(at)] = position;
            terms.weight[size_t(at)] = coefficient(j, k - c.n0);
        }
    }
    return true;
}

// One input row through the horizontal filter: decoded (byte / 255) and summed per output pixel.
class HorizontalPass {
public:
    HorizontalPass(const Terms& terms, int32_t inputWidth, int32_t outputWidth, int32_t channels)
        : m_terms(terms),
          m_outputWidth(outputWidth),
          m_channels(channels),
          m_decoded(size_t(inputWidth) * channels + 4),  // a 4-float load of the last 3-channel pixel
          m_offsets(terms.input.size()),
          m_splatWeights(terms.weight.size())
    {
        for (size_t t = 0; t < m_offsets.size(); ++t) {
            m_offsets[t] = size_t(terms.input[t]) * size_t(channels);
            const float w = terms.weight[t];
            m_splatWeights[t] = Float4{w, w, w, w};
        }
    }

    // out holds outputWidth x channels floats and one more.
    void Run(const uint8_t* row, float* out)
    {
        // byte / 255 in single precision, sixteen at a time (each lane rounds as the scalar does).
        float* decoded = m_decoded.data();
        const size_t values = m_decoded.size() - 4;
        size_t i = 0;
        for (; i + 16 <= values; i += 16) {
            Byte16 bytes;
            std::memcpy(&bytes, row + i, sizeof bytes);
            const Float16 quotients = __builtin_convertvector(bytes, Float16) / 255.0f;
            std::memcpy(decoded + i, &quotients, sizeof quotients);
        }
        for (; i < values; ++i)
            decoded[i] = float(row[i]) / 255.0f;

        const int32_t* start = m_terms.start.data();
        const size_t* offset = m_offsets.data();
        const float* weight = m_terms.weight.data();
        const int32_t ch = m_channels;
        if (ch == 3 || ch == 4) {
            // The channels of a pixel side by side; for three channels the fourth lane holds
            // the next pixel's first channel, which the next output's store writes over.
            // Two outputs with as many terms are summed side by side, each in its own order,
            // so that one sum's additions wait less on the other's.
            const Float4* splat = m_splatWeights.data();
            int32_t k = 0;
            while (k < m_outputWidth) {
                const int32_t a = start[k], b = start[k + 1], n = b - a;
                if (k + 1 < m_outputWidth && start[k + 2] - b == n) {
                    Float4 sumA = {0.0f, 0.0f, 0.0f, 0.0f};
                    Float4 sumB = sumA;
                    for (int32_t t = 0; t < n; ++t) {
                        sumA += Load4(decoded + offset[a + t]) * splat[a + t];
                        sumB += Load4(decoded + offset[b + t]) * splat[b + t];
                    }
                    Store4(out + size_t(k) * ch, sumA);
                    Store4(out + size_t(k + 1) * ch, sumB);
                    k += 2;
                } else {
                    Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
                    for (int32_t t = a; t < b; ++t)
                        sum += Load4(decoded + offset[t]) * splat[t];
                    Store4(out + size_t(k) * ch, sum);
                    k += 1;
                }
            }
            return;
        }
        for (int32_t k = 0; k < m_outputWidth; ++k) {
            for (int32_t c = 0; c < ch; ++c) {
                float sum = 0.0f;
                for (int32_t t = start[k]; t < start[k + 1]; ++t)
                    sum += decoded[offset[t] + c] * weight[t];
                out[size_t(k) * ch + c] = sum;
            }
        }
    }

private:
    const Terms& m_terms;
    int32_t m_outputWidth;
    int32_t m_channels;
    std::vector<float> m_decoded;
    std::vector<size_t> m_offsets;  // of each term's input pixel in the decoded row
    std::vector<Float4> m_splatWeights;  // each term's weight in every lane
};

// The resizer's rounding of sums to bytes: clamped to 0..1, scaled, plus a half in double
// precision, truncated; four at a time, then the rest one by one.
void EncodeBytes(const float* sums, int32_t count, uint8_t* out)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Float4 v = Load4(sums + i);
        v = v < 0.0f ? Float4{} : v;
        v = v > 1.0f ? Float4{1.0f, 1.0f, 1.0f, 1.0f} : v;
        const Int4 bytes = __builtin_convertvector(__builtin_convertvector(v * 255.0f, Double4) + 0.5, Int4);
        for (int32_t lane = 0; lane < 4; ++lane)
            out[i + lane] = uint8_t(bytes[lane]);
    }
    for (; i < count; ++i) {
        const float v = sums[i];
        const float clamped = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
        out[i] = uint8_t(int32_t(double(clamped * 255.0f) + 0.5));
    }
}

} // namespace

bool DownsampleUint8(const uint8_t* input, int32_t inputWidth, int32_t inputHeight, int32_t inputPitch,
                     uint8_t* output, int32_t outputWidth, int32_t outputHeight, int32_t outputPitch,
                     int32_t channels)
{
    if (inputWidth <= 0 || inputHeight <= 0 || outputWidth <= 0 || outputHeight <= 0 || channels <= 0 ||
        channels > 4 || outputWidth > inputWidth || outputHeight > inputHeight)
        return false;
    Terms horizontal;
    Terms vertical;
    if (!ComputeTerms(inputWidth, outputWidth, horizontal) || !ComputeTerms(inputHeight, outputHeight, vertical))
        return false;

    // Filtered rows are kept in slots by input row; an output row's rows span fewer slots than
    // there are, so none of them pushes out another.
    int32_t span = 1;
    for (int32_t k = 0; k < outputHeight; ++k) {
        const int32_t first = vertical.start[size_t(k)], end = vertical.start[size_t(k) + 1];
        if (end > first)
            span = std::max(span, vertical.input[size_t(end) - 1] - vertical.input[size_t(first)] + 1);
    }
    const int32_t rowValues = outputWidth * channels;
    const size_t stride = (size_t(rowValues) + 1 + 3) & ~size_t(3);  // room for the last 4-float store, whole vectors
    const int32_t slots = span + 1;
    std::vector<float> filtered(stride * size_t(slots), 0.0f);
    std::vector<int32_t> slotRow(size_t(slots), -1);
    std::vector<float> sum(stride);
    HorizontalPass pass(horizontal, inputWidth, outputWidth, channels);

    for (int32_t k = 0; k < outputHeight; ++k) {
        const int32_t first = vertical.start[size_t(k)], end = vertical.start[size_t(k) + 1];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int32_t t = first; t < end; ++t) {
            const int32_t row = vertical.input[size_t(t)];
            const size_t slot = size_t(row % slots);
            float* rowValuesAt = filtered.data() + slot * stride;
            if (slotRow[slot] != row) {
                pass.Run(input + int64_t(row) * inputPitch, rowValuesAt);
                slotRow[slot] = row;
            }
            const float w = vertical.weight[size_t(t)];
            float* s = sum.data();
            for (size_t i = 0; i < stride; i += 4)
                Store4(s + i, Load4(s + i) + Load4(rowValuesAt + i) * w);
        }
        EncodeBytes(sum.data(), rowValues, output + int64_t(k) * outputPitch);
    }
    return true;
}

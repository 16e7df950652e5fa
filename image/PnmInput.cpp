// Binary PGM and PPM (P5, P6): a text header (width, height, largest value) and then the samples,
// one byte each when the largest value is below 256, else two, big-endian. The file must hold
// every sample. The decoder copies samples as they are: it neither scales them from the file's
// largest value nor reads two-byte samples in their byte order. So a file whose largest value is
// not 255 goes to it as an 8-bit copy with largest value 255, each sample v scaled to
// v / largest x 255, to the nearest (ties to even, computed in double precision, as the Python
// imaging library computes it) and no higher than 255.
#include "image/DecoderInputFormats.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace DecoderInput {

namespace {

// The Python imaging library's round(): to the nearest integer, ties to the even one.
double RoundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
        return below + 1.0;
    return below;
}

void MendSamples(const uint8_t* samples, uint64_t count, uint32_t sampleBytes, uint32_t largest,
                 std::vector<uint8_t>* mended)
{
    std::vector<uint8_t> scaled(sampleBytes == 2 ? 65536 : 256);
    for (uint32_t v = 0; v < scaled.size(); ++v)
        scaled[v] = uint8_t(std::min(255.0, RoundHalfEven(double(v) / double(largest) * 255.0)));
    const uint64_t start = mended->size();
    mended->resize(start + count);
    uint8_t* out = mended->data() + start;
    for (uint64_t i = 0; i < count; ++i)
        out[i] = scaled[sampleBytes == 2 ? uint32_t(samples[2 * i]) << 8 | samples[2 * i + 1] : samples[i]];
}

} // namespace

bool MendPnm(const uint8_t* bytes, uint64_t size, std::vector<uint8_t>* mended)
{
    DecoderCursor c(bytes, size);
    c.Get8();
    const bool colour = c.Get8() == '6';
    const uint32_t channels = colour ? 3 : 1;
    auto isSpace = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
    };
    // The decoder's own reading: whitespace and comments, then decimal digits. A value is cut
    // short where the file ends. One past what the decoder's int holds would overflow it as it
    // reads the header (undefined, whatever it then does): such a file is refused.
    auto skipSpace = [&](char* ch) {
        for (;;) {
            while (!c.AtEnd() && isSpace(*ch))
                *ch = char(c.Get8());
            if (c.AtEnd() || *ch != '#')
                break;
            while (!c.AtEnd() && *ch != '\n' && *ch != '\r')
                *ch = char(c.Get8());
        }
    };
    bool overflows = false;
    auto integer = [&](char* ch) {
        int64_t value = 0;
        while (!c.AtEnd() && *ch >= '0' && *ch <= '9') {
            if (value > (INT32_MAX - (*ch - '0')) / 10)
                overflows = true;
            else
                value = value * 10 + (*ch - '0');
            *ch = char(c.Get8());
        }
        return int32_t(value);
    };
    char ch = char(c.Get8());
    skipSpace(&ch);
    const int32_t width = integer(&ch);
    skipSpace(&ch);
    const int32_t height = integer(&ch);
    skipSpace(&ch);
    const int32_t largest = integer(&ch);
    if (overflows)
        return false;
    if (largest > 65535 || width <= 0 || height <= 0 || uint64_t(width) > kMaxSide || uint64_t(height) > kMaxSide)
        return true;  // the decoder refuses it, or it has no texels
    if (largest <= 0)
        return false;  // nothing to scale from
    const uint32_t sampleBytes = largest > 255 ? 2 : 1;
    const uint64_t samples = uint64_t(width) * uint64_t(height) * channels;
    if (!c.Holds(samples * sampleBytes))
        return false;
    if (largest == 255)
        return true;

    const std::string header = std::string(colour ? "P6\n" : "P5\n") + std::to_string(width) + " " +
                               std::to_string(height) + "\n255\n";
    mended->assign(header.begin(), header.end());
    MendSamples(bytes + c.Position(), samples, sampleBytes, uint32_t(largest), mended);
    return true;
}

} // namespace DecoderInput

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
#include <cstdio>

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

// Appends the samples scaled; false without the memory.
bool MendSamples(const uint8_t* samples, uint64_t count, uint32_t sampleBytes, uint32_t largest, ByteBuffer* mended)
{
    ByteBuffer table;
    const uint32_t values = sampleBytes == 2 ? 65536 : 256;
    uint8_t* scaled = table.Extend(values);
    uint8_t* out = scaled ? mended->Extend(count) : nullptr;
    if (!out)
        return false;
    for (uint32_t v = 0; v < values; ++v)
        scaled[v] = uint8_t(std::min(255.0, RoundHalfEven(double(v) / double(largest) * 255.0)));
    for (uint64_t i = 0; i < count; ++i)
        out[i] = scaled[sampleBytes == 2 ? uint32_t(samples[2 * i]) << 8 | samples[2 * i + 1] : samples[i]];
    return true;
}

} // namespace

Answer MendPnm(const uint8_t* bytes, uint64_t size, ByteBuffer* mended)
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
        return Answer::Refused;
    if (largest > 65535 || width <= 0 || height <= 0 || uint64_t(width) > kMaxSide || uint64_t(height) > kMaxSide)
        return Answer::Decodable;  // the decoder refuses it, or it has no texels
    if (largest <= 0)
        return Answer::Refused;  // nothing to scale from
    const uint32_t sampleBytes = largest > 255 ? 2 : 1;
    const uint64_t samples = uint64_t(width) * uint64_t(height) * channels;
    if (!c.Holds(samples * sampleBytes))
        return Answer::Refused;
    if (largest == 255)
        return Answer::Decodable;

    char header[48];
    const int length = std::snprintf(header, sizeof header, "P%c\n%d %d\n255\n", colour ? '6' : '5', width, height);
    const auto* text = reinterpret_cast<const uint8_t*>(header);
    if (!mended->Reserve(uint64_t(length) + samples) || !mended->Append(text, uint64_t(length)) ||
        !MendSamples(bytes + c.Position(), samples, sampleBytes, uint32_t(largest), mended))
        return Answer::OutOfMemory;
    return Answer::Decodable;
}

} // namespace DecoderInput

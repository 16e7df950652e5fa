// Photoshop PSD, its composite image: a 26-byte header, three sections that are skipped, then
// the channel planes one after another, raw or run-length (PackBits, behind a table of each
// row's byte count, all rows of the first channel first). The decoder reads the first four
// channels, allocating the whole image first and reading bytes past the end as zeros; it makes
// up green and blue (as zero) for a file of fewer channels. So the file must have the three
// colour channels and hold every byte of them (and of alpha, when it has one): for raw planes
// the header tells how many; run-length planes are walked as the decoder walks them, counting
// bytes without the image. The decoder walks a channel's runs to its last byte without
// looking at the row byte counts, where other readers start each channel at the counts' sum: a
// channel's row counts must add up to the bytes its runs take (no-operation bytes after its last
// run included), so that both read the same runs.
// The decoder reads 16-bit samples (keeping their high byte) only from raw planes: it takes the
// runs of a 16-bit file for runs of 8-bit samples. Such a file goes to it as its uncompressed
// twin, the same header with raw 16-bit planes of the channels it reads.
// With an alpha channel the decoder removes a white matte from every partly transparent texel,
// from its 8-bit samples: c / a + 255 x (1 - 1 / a) in single precision, a = alpha / 255. A
// colour darker than the matte left room for (c < 255 x (1 - a)) comes out below zero, and its
// conversion to a byte is undefined. Such a file goes to the decoder as its uncompressed twin with
// those samples raised just enough for the colour to come out 0, the value it stands for.
// Files the decoder itself refuses (version, depth, colour mode, sizes) may pass.
#include "image/DecoderInputFormats.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace DecoderInput {

namespace {

constexpr uint32_t kMaxChannels = 16;  // the decoder refuses more
constexpr uint32_t kReadChannels = 4;  // and reads no more than these
constexpr uint32_t kColourChannels = 3;
constexpr uint32_t kRgbMode = 3;
constexpr uint8_t kNoOperation = 128;  // a run header that stands for nothing
constexpr uint64_t kHeaderBytes = 26;
constexpr uint64_t kEmptySectionsBytes = 12;  // three sections of length 0

// Whether the runs from the cursor make `bytes` bytes, each run inside the file; writes them
// to out (room for `bytes` bytes) when it is given. A run that would pass the last byte makes
// the decoder fail. Every run takes at least one byte of the file, so the walk ends within the
// file's size.
bool RunsCover(DecoderCursor& c, uint64_t bytes, uint8_t* out)
{
    while (bytes > 0) {
        if (!c.Holds(1))
            return false;
        const uint32_t header = c.Get8();
        if (header == kNoOperation)
            continue;
        const uint64_t count = header < 128 ? header + 1 : 257 - header;
        const uint64_t stored = header < 128 ? count : 1;
        if (count > bytes || !c.Holds(stored))
            return false;
        if (out) {
            if (header < 128) {
                for (uint64_t i = 0; i < count; ++i)
                    out[i] = c.Get8();
            } else {
                std::memset(out, c.Get8(), count);
            }
            out += count;
        } else {
            c.Skip(int64_t(stored));
        }
        bytes -= count;
    }
    return true;
}

// The smallest colour sample whose matte removal under alpha a (1 to 254) the decoder brings to
// a byte: its own arithmetic, in its own order, in single precision.
uint8_t LeastColourUnder(uint32_t a)
{
    static const std::array<uint8_t, 256> least = [] {
        std::array<uint8_t, 256> t{};
        for (uint32_t alpha = 1; alpha < 255; ++alpha) {
            const float ra = 1.0f / (float(alpha) / 255.0f);
            const float invA = 255.0f * (1 - ra);
            uint32_t c = 0;
            while (c < 255 && !(float(c) * ra + invA > -1.0f))
                ++c;
            t[alpha] = uint8_t(c);
        }
        return t;
    }();
    return least[a];
}

// The planes of the channels the decoder reads, raw, one after another from `planes`: copied, or
// decoded from their runs (which the walk has found whole).
void RawPlanes(const uint8_t* bytes, uint64_t size, const uint64_t* starts, bool runs, uint32_t read,
               uint64_t planeBytes, uint8_t* planes)
{
    for (uint32_t channel = 0; channel < read; ++channel) {
        uint8_t* plane = planes + channel * planeBytes;
        if (runs) {
            DecoderCursor from(bytes, size);
            from.Skip(int64_t(starts[channel]));
            RunsCover(from, planeBytes, plane);
        } else {
            std::memcpy(plane, bytes + starts[channel], planeBytes);
        }
    }
}

// Calls dark(offset, least) for each colour sample, by its offset in the four raw planes, of a
// partly transparent texel that the decoder's matte removal brings below zero (its 8 bits below
// the least colour of its alpha), until dark answers false.
template <class Dark>
void ForEachColourDarkerThanTheMatte(const uint8_t* planes, uint64_t texels, uint64_t sampleBytes, Dark dark)
{
    const uint64_t planeBytes = texels * sampleBytes;
    const uint8_t* alpha = planes + kColourChannels * planeBytes;
    for (uint64_t t = 0; t < texels; ++t) {
        const uint32_t a = alpha[t * sampleBytes];
        if (a == 0 || a == 255)
            continue;
        const uint8_t least = LeastColourUnder(a);
        for (uint32_t channel = 0; channel < kColourChannels; ++channel) {
            const uint64_t at = channel * planeBytes + t * sampleBytes;
            if (planes[at] < least && !dark(at, least))
                return;
        }
    }
}

bool HasColourDarkerThanTheMatte(const uint8_t* planes, uint64_t texels, uint64_t sampleBytes)
{
    bool found = false;
    ForEachColourDarkerThanTheMatte(planes, texels, sampleBytes, [&](uint64_t, uint8_t) { return !(found = true); });
    return found;
}

// Raises each such sample to the least colour of its alpha (a 16-bit sample to that high byte).
void RaiseToTheMatte(uint8_t* p, uint64_t texels, uint64_t sampleBytes)
{
    ForEachColourDarkerThanTheMatte(p, texels, sampleBytes, [&](uint64_t at, uint8_t least) {
        p[at] = least;
        if (sampleBytes == 2)
            p[at + 1] = 0;
        return true;
    });
}

// Starts the uncompressed twin of a file in *twin: its header, empty sections, compression 0
// (raw). Answers where its planes, planesBytes of them, are to go; null without the memory.
uint8_t* StartTwin(const uint8_t* bytes, uint64_t planesBytes, ByteBuffer* twin)
{
    if (!twin->Reserve(kHeaderBytes + kEmptySectionsBytes + 2 + planesBytes) || !twin->Append(bytes, kHeaderBytes) ||
        !twin->AppendFilled(kEmptySectionsBytes + 2, 0))
        return nullptr;
    return twin->Extend(planesBytes);
}

} // namespace

Answer MendPsd(const uint8_t* bytes, uint64_t size, ByteBuffer* mended)
{
    DecoderCursor c(bytes, size);
    c.Skip(4);  // "8BPS"
    if (c.Get16Be() != 1)
        return Answer::Decodable;
    c.Skip(6);  // reserved
    const uint32_t channels = c.Get16Be();
    const int32_t height = int32_t(c.Get32Be());
    const int32_t width = int32_t(c.Get32Be());
    const uint32_t depth = c.Get16Be();
    if (channels > kMaxChannels || height < 0 || width < 0 || uint64_t(height) > kMaxSide ||
        uint64_t(width) > kMaxSide || (depth != 8 && depth != 16) || c.Get16Be() != kRgbMode)
        return Answer::Decodable;
    for (int i = 0; i < 3; ++i)  // colour mode data, image resources, layers and masks
        c.Skip(int32_t(c.Get32Be()));
    const uint32_t compression = c.Get16Be();
    const uint64_t texels = uint64_t(width) * uint64_t(height);
    if (compression > 1 || texels * 4 > INT_MAX)
        return Answer::Decodable;
    if (channels < kColourChannels)
        return Answer::Refused;

    const uint32_t read = std::min(channels, kReadChannels);
    const uint64_t sampleBytes = depth / 8;
    const uint64_t planeBytes = texels * sampleBytes;
    uint64_t starts[kReadChannels];
    if (compression == 0) {
        if (!c.Holds(read * planeBytes))
            return Answer::Refused;
        for (uint32_t channel = 0; channel < read; ++channel)
            starts[channel] = c.Position() + channel * planeBytes;
        // Raw planes are looked at where they lie; a copy is made only to be mended.
        if (read < kReadChannels || !HasColourDarkerThanTheMatte(bytes + starts[0], texels, sampleBytes))
            return Answer::Decodable;
        uint8_t* planes = StartTwin(bytes, read * planeBytes, mended);
        if (!planes)
            return Answer::OutOfMemory;
        RawPlanes(bytes, size, starts, false, read, planeBytes, planes);
        RaiseToTheMatte(planes, texels, sampleBytes);
        return Answer::Decodable;
    }

    // The row byte counts, then the runs.
    const uint64_t rows = uint64_t(height);
    if (!c.Holds(rows * channels * 2))
        return Answer::Refused;
    DecoderCursor counts = c;
    c.Skip(int64_t(rows * channels * 2));
    for (uint32_t channel = 0; channel < read; ++channel) {
        starts[channel] = c.Position();
        uint64_t stated = 0;
        for (uint64_t row = 0; row < rows; ++row)
            stated += counts.Get16Be();
        const uint64_t end = c.Position() + stated;
        if (!RunsCover(c, planeBytes, nullptr))
            return Answer::Refused;
        // Writers may end rows with no-operation bytes, which the decoder reads past.
        while (c.Position() < end) {
            DecoderCursor ahead = c;
            if (ahead.Get8() != kNoOperation)
                break;
            c = ahead;
        }
        if (c.Position() != end)
            return Answer::Refused;
    }
    // The runs of 16-bit samples, and those of a file with alpha whose colours may need raising,
    // are decoded into the twin; it is handed over when either needs it.
    if (depth == 8 && read < kReadChannels)
        return Answer::Decodable;
    uint8_t* planes = StartTwin(bytes, read * planeBytes, mended);
    if (!planes)
        return Answer::OutOfMemory;
    RawPlanes(bytes, size, starts, true, read, planeBytes, planes);
    const bool dark = read == kReadChannels && HasColourDarkerThanTheMatte(planes, texels, sampleBytes);
    if (depth == 8 && !dark) {
        mended->Clear();
        return Answer::Decodable;
    }
    if (dark)
        RaiseToTheMatte(planes, texels, sampleBytes);
    return Answer::Decodable;
}

} // namespace DecoderInput

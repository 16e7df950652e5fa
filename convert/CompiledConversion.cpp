#include "convert/CompiledConversion.h"

#include "convert/ChannelValueSteps.h"

#include <algorithm>
#include <cstring>

namespace {

using ChannelValueSteps::kFloat;
using ChannelValueSteps::kUnorm;

enum class Source { Table, Constant, Wide };

struct Channel;
using WideConverter = uint32_t (*)(const Channel& channel, uint32_t value);

// One rule, reduced to what its encoder does with whole bytes.
struct Channel {
    uint8_t* dst = nullptr;        // the channel's first byte in the first pixel
    const uint8_t* src = nullptr;
    int64_t dstStep = 0;           // bytes per pixel
    int64_t srcStep = 0;
    int64_t dstPitch = 0;
    int64_t srcPitch = 0;
    int32_t dstBytes = 0;          // 1, 2 or 4
    int32_t srcBytes = 0;
    int32_t dstType = 0;
    int32_t dstBits = 0;
    int32_t srcType = 0;
    int32_t srcBits = 0;
    Source source = Source::Wide;
    const uint32_t* words = nullptr;  // Table: the converted bits of each 8-bit value
    const uint8_t* bytes = nullptr;   // Table with a one-byte destination: their first bytes
    uint32_t constant = 0;            // Constant: the converted bits
    uint8_t constantByte = 0;         // and their first byte, read through index 0
    WideConverter convert = nullptr;  // Wide
};

// The encoder reads a channel into the low bytes of a cleared word and writes the low bytes of
// the result; copying bytes in memory order keeps that on any byte order.
inline uint32_t Load(const uint8_t* p, int32_t bytes)
{
    uint32_t word = 0;
    switch (bytes) {
    case 1: std::memcpy(&word, p, 1); break;
    case 2: std::memcpy(&word, p, 2); break;
    default: std::memcpy(&word, p, 4); break;
    }
    return word;
}

inline void Store(uint8_t* p, uint32_t word, int32_t bytes)
{
    switch (bytes) {
    case 1: std::memcpy(p, &word, 1); break;
    case 2: std::memcpy(p, &word, 2); break;
    default: std::memcpy(p, &word, 4); break;
    }
}

uint8_t FirstByte(uint32_t word)
{
    uint8_t byte;
    std::memcpy(&byte, &word, 1);
    return byte;
}

template <int32_t kDstType, int32_t kDstBits, int32_t kSrcType, int32_t kSrcBits>
uint32_t ConvertFixed(const Channel&, uint32_t value)
{
    return ChannelValueSteps::Convert(value, kDstType, kDstBits, kSrcType, kSrcBits);
}

uint32_t ConvertAny(const Channel& c, uint32_t value)
{
    return ChannelValueSteps::Convert(value, c.dstType, c.dstBits, c.srcType, c.srcBits);
}

// The float layouts get the conversion specialised for their types and widths.
WideConverter ChooseWideConverter(int32_t dstType, int32_t dstBits, int32_t srcType, int32_t srcBits)
{
    struct Entry {
        int32_t dstType, dstBits, srcType, srcBits;
        WideConverter convert;
    };
    static const Entry kFixed[] = {
        {kFloat, 16, kFloat, 32, ConvertFixed<kFloat, 16, kFloat, 32>},
        {kFloat, 32, kFloat, 32, ConvertFixed<kFloat, 32, kFloat, 32>},
        {kFloat, 16, kFloat, 16, ConvertFixed<kFloat, 16, kFloat, 16>},
        {kFloat, 32, kFloat, 16, ConvertFixed<kFloat, 32, kFloat, 16>},
        {kUnorm, 8, kFloat, 32, ConvertFixed<kUnorm, 8, kFloat, 32>},
        {kUnorm, 8, kFloat, 16, ConvertFixed<kUnorm, 8, kFloat, 16>},
    };
    for (const Entry& e : kFixed) {
        if (e.dstType == dstType && e.dstBits == dstBits && e.srcType == srcType && e.srcBits == srcBits)
            return e.convert;
    }
    return ConvertAny;
}

// The tables of 8-bit sources, kept per thread for the few type pairs a program converts between
// (a conversion of a few pixels would otherwise spend more on its tables than on its pixels).
struct TableEntry {
    bool used = false;
    int32_t dstType = 0;
    int32_t dstBits = 0;
    int32_t srcType = 0;
    uint32_t words[256];
    uint8_t bytes[256];
};

// inUse marks the entries the caller holds (bit i for entry i); they are never replaced, and the
// entry returned is added. A conversion holds at most four of the eight.
const TableEntry& TableFor(int32_t dstType, int32_t dstBits, int32_t srcType, uint32_t& inUse)
{
    constexpr int32_t kEntries = 8;
    thread_local TableEntry entries[kEntries];
    thread_local int32_t next = 0;
    for (int32_t i = 0; i < kEntries; ++i) {
        const TableEntry& e = entries[i];
        if (e.used && e.dstType == dstType && e.dstBits == dstBits && e.srcType == srcType) {
            inUse |= 1u << i;
            return e;
        }
    }
    while (inUse & (1u << next))
        next = (next + 1) % kEntries;
    TableEntry& e = entries[next];
    inUse |= 1u << next;
    next = (next + 1) % kEntries;
    e.used = true;
    e.dstType = dstType;
    e.dstBits = dstBits;
    e.srcType = srcType;
    for (uint32_t v = 0; v < 256; ++v) {
        e.words[v] = ChannelValueSteps::Convert(v, dstType, dstBits, srcType, 8);
        e.bytes[v] = FirstByte(e.words[v]);
    }
    return e;
}

bool IsWholeBytes(int32_t bits, int32_t offset)
{
    return (bits == 8 || bits == 16 || bits == 32) && offset >= 0 && offset % 8 == 0;
}

// Whether any rule writes a byte of [p, p + n): its pixels span a parallelogram of rows whose
// bounding range is checked.
bool WrittenByRules(int32_t width, int32_t height, const TPitchedConversionRule* rules, int32_t count,
                    const uint8_t* p, int64_t n)
{
    for (int32_t j = 0; j < count; ++j) {
        const TPitchedConversionRule& r = rules[j];
        if (r.dstBits <= 0)
            continue;
        const int64_t lastRow = int64_t(height - 1) * r.dstPitch;
        const int64_t lastColumn = int64_t(width - 1) * r.dstBytesPerPixel;
        const int64_t lo = std::min({int64_t(0), lastRow, lastColumn, lastRow + lastColumn}) + r.dstBitOffset / 8;
        const int64_t hi = std::max({int64_t(0), lastRow, lastColumn, lastRow + lastColumn}) + r.dstBitOffset / 8 +
                           (r.dstBits + 7) / 8;
        const uintptr_t base = reinterpret_cast<uintptr_t>(r.dst);
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        if (at < base + uintptr_t(hi) && at + uintptr_t(n) > base + uintptr_t(lo))
            return true;
    }
    return false;
}

// Every channel writes one byte and reads one byte (a constant reads index 0 of its own table).
// The fields are held in locals: stores through the byte pointers could otherwise alias them and
// force a reload per pixel.
template <int32_t kCount>
void RunBytes(const Channel* c, int64_t pixels)
{
    uint8_t* dst[kCount];
    const uint8_t* src[kCount];
    const uint8_t* table[kCount];
    int64_t dstStep[kCount];
    int64_t srcStep[kCount];
    for (int32_t j = 0; j < kCount; ++j) {
        dst[j] = c[j].dst;
        src[j] = c[j].src;
        table[j] = c[j].bytes;
        dstStep[j] = c[j].dstStep;
        srcStep[j] = c[j].srcStep;
    }
    for (int64_t n = 0; n < pixels; ++n) {
        for (int32_t j = 0; j < kCount; ++j)
            dst[j][n * dstStep[j]] = table[j][src[j][n * srcStep[j]]];
    }
}

void RunWords(const Channel* c, int32_t count, int64_t pixels)
{
    for (int64_t n = 0; n < pixels; ++n) {
        for (int32_t j = 0; j < count; ++j) {
            const Channel& ch = c[j];
            uint32_t result;
            switch (ch.source) {
            case Source::Constant: result = ch.constant; break;
            case Source::Table: result = ch.words[ch.src[n * ch.srcStep]]; break;
            default: result = ch.convert(ch, Load(ch.src + n * ch.srcStep, ch.srcBytes)); break;
            }
            Store(ch.dst + n * ch.dstStep, result, ch.dstBytes);
        }
    }
}

void RunPixels(const Channel* c, int32_t count, bool bytes, int64_t pixels)
{
    if (!bytes) {
        RunWords(c, count, pixels);
        return;
    }
    switch (count) {
    case 1: RunBytes<1>(c, pixels); break;
    case 2: RunBytes<2>(c, pixels); break;
    case 3: RunBytes<3>(c, pixels); break;
    default: RunBytes<4>(c, pixels); break;
    }
}

} // namespace

bool RunCompiledConversionRules(int32_t width, int32_t height, const TPitchedConversionRule* rules, int32_t count)
{
    Channel channels[4];
    int32_t used = 0;
    bool contiguous = true;
    bool bytes = true;
    uint32_t tablesInUse = 0;
    static const uint8_t kIndexZero = 0;
    for (int32_t j = 0; j < count; ++j) {
        const TPitchedConversionRule& r = rules[j];
        const VEK::TDefaultEncoder* encoder = r.encoder.target<VEK::TDefaultEncoder>();
        if (!encoder)
            return false;
        contiguous = contiguous && int64_t(width) * r.dstBytesPerPixel == r.dstPitch &&
                     int64_t(width) * r.srcBytesPerPixel == r.srcPitch;
        if (r.dstBits <= 0)
            continue;  // writes nothing
        if (!IsWholeBytes(r.dstBits, r.dstBitOffset) || !IsWholeBytes(r.srcBits, r.srcBitOffset))
            return false;

        Channel& c = channels[used++];
        c.dst = r.dst + r.dstBitOffset / 8;
        c.src = r.src + r.srcBitOffset / 8;
        c.dstStep = r.dstBytesPerPixel;
        c.srcStep = r.srcBytesPerPixel;
        c.dstPitch = r.dstPitch;
        c.srcPitch = r.srcPitch;
        c.dstBytes = r.dstBits / 8;
        c.srcBytes = r.srcBits / 8;
        c.dstType = encoder->dstNumericType;
        c.dstBits = r.dstBits;
        c.srcType = encoder->srcNumericType;
        c.srcBits = r.srcBits;
        if (r.srcBytesPerPixel == 0 && r.srcPitch == 0) {
            // Read once: only sound while no rule writes over it.
            if (WrittenByRules(width, height, rules, count, c.src, c.srcBytes))
                return false;
            c.source = Source::Constant;
            c.constant =
                ChannelValueSteps::Convert(Load(c.src, c.srcBytes), c.dstType, c.dstBits, c.srcType, c.srcBits);
            c.constantByte = FirstByte(c.constant);
            c.bytes = &c.constantByte;
            c.src = &kIndexZero;
            c.srcStep = 0;
            c.srcPitch = 0;
        } else if (c.srcBytes == 1) {
            const TableEntry& table = TableFor(c.dstType, c.dstBits, c.srcType, tablesInUse);
            c.source = Source::Table;
            c.words = table.words;
            c.bytes = table.bytes;
        } else {
            c.source = Source::Wide;
            c.convert = ChooseWideConverter(c.dstType, c.dstBits, c.srcType, c.srcBits);
            bytes = false;
        }
        bytes = bytes && c.dstBytes == 1;
    }
    if (used == 0)
        return true;

    if (contiguous) {
        RunPixels(channels, used, bytes, int64_t(width) * height);
        return true;
    }
    for (int32_t y = 0; y < height; ++y) {
        RunPixels(channels, used, bytes, width);
        // The last row does not advance: a pointer past the image would be out of bounds.
        if (y + 1 == height)
            break;
        for (int32_t j = 0; j < used; ++j) {
            channels[j].dst += channels[j].dstPitch;
            channels[j].src += channels[j].srcPitch;
        }
    }
    return true;
}

// JPEG files. The decoder allocates each component's samples (and, for progressive files, its
// coefficients) without clearing them and writes only what the scans cover. A component that
// no scan sets (a progressive one: no first DC scan) keeps whatever that memory held; so do the
// blocks after a restart interval whose restart marker the decoder does not find, where it
// stops the scan early. Its quantization and Huffman tables are likewise whatever memory held
// until the file defines them (and an undefined Huffman table can send its look-ups anywhere).
// The check follows the file's markers as the decoder does and refuses a file with a component
// no scan sets, a scan holding fewer restart markers than its intervals need, or a table used
// before the file defines it: by a sequential scan, the quantization table of each of its
// components and both Huffman tables; by a progressive scan, the Huffman table its kind of scan
// reads; by the end of a progressive image, each component's quantization table. Either way the
// decoder would fail on it or give undefined pixels.
#include "image/DecoderInputFormats.h"

namespace DecoderInput {

namespace {

constexpr uint8_t kNoMarker = 0xFF;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kDnl = 0xDC;
constexpr uint8_t kDri = 0xDD;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kDht = 0xC4;

uint8_t GetMarker(DecoderCursor& c)
{
    uint8_t x = c.Get8();
    if (x != 0xFF)
        return kNoMarker;
    while (x == 0xFF)
        x = c.Get8();
    return x;
}

bool IsFrame(uint8_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }

// The tables the file has defined so far, one bit a table number.
struct Tables {
    uint32_t quant = 0;
    uint32_t dc = 0;
    uint32_t ac = 0;
};

bool Has(uint32_t defined, uint32_t table) { return (defined >> table) & 1; }

// A marker segment between the frame's markers, as the decoder takes it; false where the
// decoder fails.
bool SkipSegment(DecoderCursor& c, uint8_t m, uint32_t* restartInterval, Tables* tables)
{
    if (m == kDri) {
        if (c.Get16Be() != 4)
            return false;
        *restartInterval = c.Get16Be();
        return true;
    }
    if (m == kDqt || m == kDht) {
        // The decoder reads the tables by their contents and accepts the segment only when
        // they fill its length exactly.
        int64_t left = int64_t(c.Get16Be()) - 2;
        while (left > 0) {
            const uint32_t q = c.Get8();
            if (m == kDqt) {
                if ((q >> 4) > 1 || (q & 15) > 3)
                    return false;
                const int64_t entries = (q >> 4) ? 128 : 64;
                c.Skip(entries);
                tables->quant |= 1u << (q & 15);
                left -= entries + 1;
            } else {
                if ((q >> 4) > 1 || (q & 15) > 3)
                    return false;
                int64_t codes = 0;
                for (int i = 0; i < 16; ++i)
                    codes += c.Get8();
                c.Skip(codes);
                left -= 17 + codes;
                ((q >> 4) ? tables->ac : tables->dc) |= 1u << (q & 15);
            }
        }
        return left == 0;
    }
    if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
        const int64_t length = c.Get16Be();
        if (length < 2)
            return false;
        c.Skip(length - 2);
        return true;
    }
    return false;
}

struct Component {
    uint32_t id;
    uint32_t h;
    uint32_t v;
    uint32_t quant;   // its quantization table
    uint64_t blocks;  // 8 x 8 blocks a scan of this component alone covers
    bool set;
};

} // namespace

bool CheckJpeg(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    GetMarker(c);  // start of image, as recognised
    uint32_t restartInterval = 0;
    Tables tables;
    uint8_t m = GetMarker(c);
    while (!IsFrame(m)) {
        if (!SkipSegment(c, m, &restartInterval, &tables))
            return true;  // the decoder fails on it
        m = GetMarker(c);
        while (m == kNoMarker) {
            if (c.AtEnd())
                return true;
            m = GetMarker(c);
        }
    }
    const bool progressive = m == 0xC2;

    const uint32_t frameLength = c.Get16Be();
    if (frameLength < 11 || c.Get8() != 8)
        return true;
    const uint64_t height = c.Get16Be();
    const uint64_t width = c.Get16Be();
    const uint32_t count = c.Get8();
    if (height == 0 || width == 0 || (count != 1 && count != 3 && count != 4) || frameLength != 8 + 3 * count)
        return true;
    Component components[4];
    uint32_t hMax = 1, vMax = 1;
    for (uint32_t i = 0; i < count; ++i) {
        Component& k = components[i];
        k.id = c.Get8();
        const uint32_t q = c.Get8();
        k.h = q >> 4;
        k.v = q & 15;
        k.quant = c.Get8();
        if (k.h == 0 || k.h > 4 || k.v == 0 || k.v > 4 || k.quant > 3)
            return true;
        hMax = k.h > hMax ? k.h : hMax;
        vMax = k.v > vMax ? k.v : vMax;
        k.set = false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Component& k = components[i];
        const uint64_t x = (width * k.h + hMax - 1) / hMax;
        const uint64_t y = (height * k.v + vMax - 1) / vMax;
        k.blocks = ((x + 7) >> 3) * ((y + 7) >> 3);
    }
    const uint64_t mcus = ((width + hMax * 8 - 1) / (hMax * 8)) * ((height + vMax * 8 - 1) / (vMax * 8));

    m = GetMarker(c);
    while (m != kEoi) {
        if (m == kSos) {
            const uint32_t length = c.Get16Be();
            const uint32_t scanCount = c.Get8();
            if (scanCount < 1 || scanCount > count || length != 6 + 2 * scanCount)
                return true;
            Component* scanned[4];
            uint32_t dcTable[4], acTable[4];
            for (uint32_t i = 0; i < scanCount; ++i) {
                const uint32_t id = c.Get8();
                const uint32_t huffman = c.Get8();
                uint32_t which = 0;
                while (which < count && components[which].id != id)
                    ++which;
                dcTable[i] = huffman >> 4;
                acTable[i] = huffman & 15;
                if (which == count || dcTable[i] > 3 || acTable[i] > 3)
                    return true;
                scanned[i] = &components[which];
            }
            const uint32_t spectralStart = c.Get8();
            const uint32_t spectralEnd = c.Get8();
            const uint32_t approximationHigh = c.Get8() >> 4;
            if (!progressive && (spectralStart != 0 || approximationHigh != 0))
                return true;
            if (progressive && (spectralStart > 63 || spectralEnd > 63 || spectralStart > spectralEnd))
                return true;
            // A progressive scan sets its components' blocks only as their first DC scan.
            const bool firstDc = spectralStart == 0 && approximationHigh == 0;
            if (!progressive || firstDc)
                for (uint32_t i = 0; i < scanCount; ++i)
                    scanned[i]->set = true;
            for (uint32_t i = 0; i < scanCount; ++i) {
                const bool dcUsed = !progressive || firstDc;
                const bool acUsed = !progressive || spectralStart != 0;
                if ((dcUsed && !Has(tables.dc, dcTable[i])) || (acUsed && !Has(tables.ac, acTable[i])) ||
                    (!progressive && !Has(tables.quant, scanned[i]->quant)))
                    return false;
            }

            // The entropy-coded data runs to the first marker that is not a restart marker.
            uint64_t restarts = 0;
            for (;;) {
                if (c.AtEnd())
                    return true;  // no marker after the data: the decoder fails
                if (c.Get8() != 0xFF)
                    continue;
                uint8_t x = c.Get8();
                while (x == 0xFF)
                    x = c.Get8();
                if (x == 0)
                    continue;
                if (x >= 0xD0 && x <= 0xD7) {
                    ++restarts;
                    continue;
                }
                m = x;
                break;
            }
            const uint64_t units = scanCount == 1 ? scanned[0]->blocks : mcus;
            if (restartInterval != 0 && restarts < (units - 1) / restartInterval)
                return false;
            continue;
        }
        if (m == kDnl) {
            if (c.Get16Be() != 4 || c.Get16Be() != height)
                return true;
        } else if (!SkipSegment(c, m, &restartInterval, &tables)) {
            return true;
        }
        m = GetMarker(c);
    }
    // A progressive image is dequantized at its end.
    for (uint32_t i = 0; i < count; ++i)
        if (!components[i].set || !Has(tables.quant, components[i].quant))
            return false;
    return true;
}

} // namespace DecoderInput

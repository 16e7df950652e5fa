// JPEG files. The decoder allocates each component's samples (and, for progressive files, its
// coefficients) at the frame header, without clearing them, and writes only what the scans
// cover. A component that no scan sets (a progressive one: no first DC scan) keeps whatever that
// memory held; so do the blocks after a restart interval whose restart marker the decoder does
// not find, where it stops the scan early. Where a scan's data ends before its last block (at a
// marker, or at the end of the file) it reads zero bits for the rest and makes those blocks up.
// Its quantization and Huffman tables are likewise whatever memory held until the file defines
// them (and an undefined Huffman table can send its look-ups anywhere).
// The check follows the file's markers as the decoder does and walks each scan's data as the
// decoder decodes it (JpegScan.h), and refuses a file with a component no scan sets, a scan
// whose data does not hold every block it covers or that stops early, a refinement of
// coefficients no first DC scan has set, or a table used before the file defines it: by a
// sequential scan, the quantization table of each of its components and both Huffman tables;
// by a progressive scan, the Huffman table its kind of scan reads; by the end of a progressive
// image, each component's quantization table. Either way the decoder would fail on it or give
// pixels the file does not hold. Past the frame header, where the decoder has allocated the
// image, a file it would fail on is refused here too; before, it may pass and fail there.
#include "image/DecoderInputFormats.h"
#include "image/JpegScan.h"

#include <algorithm>
#include <memory>
#include <new>

namespace DecoderInput {

namespace {

using Jpeg::kNoMarker;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kDnl = 0xDC;
constexpr uint8_t kDri = 0xDD;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kDht = 0xC4;

bool IsFrame(uint8_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }

// The tables the file has defined so far, one bit a table number, and the Huffman tables.
struct Tables {
    uint32_t quant = 0;
    uint32_t dc = 0;
    uint32_t ac = 0;
    Jpeg::HuffmanTable dcTables[4] = {};
    Jpeg::HuffmanTable acTables[4] = {};
};

bool Has(uint32_t defined, uint32_t table) { return (defined >> table) & 1; }

// The file's bytes as the decoder reads its markers: a marker its entropy decoding found is
// held for the next marker read.
struct Reader {
    DecoderCursor c;
    uint8_t marker = kNoMarker;

    uint8_t GetMarker()
    {
        if (marker != kNoMarker) {
            const uint8_t x = marker;
            marker = kNoMarker;
            return x;
        }
        uint8_t x = c.Get8();
        if (x != 0xFF)
            return kNoMarker;
        while (x == 0xFF)
            x = c.Get8();
        return x;
    }
};

// A marker segment between the frame's markers, as the decoder takes it; false where the
// decoder fails.
bool ReadSegment(DecoderCursor& c, uint8_t m, uint32_t* restartInterval, Tables* tables)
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
            if ((q >> 4) > 1 || (q & 15) > 3)
                return false;
            if (m == kDqt) {
                const int64_t entries = (q >> 4) ? 128 : 64;
                c.Skip(entries);
                tables->quant |= 1u << (q & 15);
                left -= entries + 1;
                continue;
            }
            uint32_t counts[16];
            uint32_t codes = 0;
            for (uint32_t& count : counts) {
                count = c.Get8();
                codes += count;
            }
            const bool ac = q >> 4;
            Jpeg::HuffmanTable& table = (ac ? tables->acTables : tables->dcTables)[q & 15];
            if (!Jpeg::BuildHuffmanTable(counts, &table))
                return false;
            for (uint32_t i = 0; i < codes; ++i)
                table.values[i] = c.Get8();
            left -= 17 + int64_t(codes);
            (ac ? tables->ac : tables->dc) |= 1u << (q & 15);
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
    uint32_t quant;  // its quantization table
    uint32_t dcTable, acTable;
    Jpeg::ScanComponent scan;
    std::unique_ptr<uint64_t[]> nonZero;  // what scan.nonZero points at, once a scan sets it
    bool set;
};

// Every coefficient of the component's blocks zero, as a first DC scan leaves them; false
// without the memory for them.
bool ClearCoefficients(Component* k)
{
    const uint64_t blocks = k->scan.blocksAcross * k->scan.blocksDown;
    if (!k->nonZero) {
        k->nonZero.reset(new (std::nothrow) uint64_t[blocks]);
        if (!k->nonZero)
            return false;
        k->scan.nonZero = k->nonZero.get();
    }
    std::fill_n(k->nonZero.get(), blocks, uint64_t(0));
    return true;
}

} // namespace

Answer CheckJpeg(const uint8_t* bytes, uint64_t size)
{
    Reader r{DecoderCursor(bytes, size)};
    DecoderCursor& c = r.c;
    r.GetMarker();  // start of image, as recognised
    uint32_t restartInterval = 0;
    std::unique_ptr<Tables> tables(new (std::nothrow) Tables());
    if (!tables)
        return Answer::OutOfMemory;
    uint8_t m = r.GetMarker();
    while (!IsFrame(m)) {
        // The decoder fails on such a segment too, but not always before it has done harm: a
        // Huffman table of more than 256 codes is written past its arrays first.
        if (!ReadSegment(c, m, &restartInterval, tables.get()))
            return Answer::Refused;
        m = r.GetMarker();
        while (m == kNoMarker) {
            if (c.AtEnd())
                return Answer::Decodable;
            m = r.GetMarker();
        }
    }
    const bool progressive = m == 0xC2;

    const uint32_t frameLength = c.Get16Be();
    if (frameLength < 11 || c.Get8() != 8)
        return Answer::Decodable;
    const uint64_t height = c.Get16Be();
    const uint64_t width = c.Get16Be();
    const uint32_t count = c.Get8();
    if (height == 0 || width == 0 || (count != 1 && count != 3 && count != 4) || frameLength != 8 + 3 * count)
        return Answer::Decodable;
    Component components[4] = {};
    uint32_t hMax = 1, vMax = 1;
    for (uint32_t i = 0; i < count; ++i) {
        Component& k = components[i];
        k.id = c.Get8();
        const uint32_t q = c.Get8();
        k.scan.h = q >> 4;
        k.scan.v = q & 15;
        k.quant = c.Get8();
        if (k.scan.h == 0 || k.scan.h > 4 || k.scan.v == 0 || k.scan.v > 4 || k.quant > 3)
            return Answer::Decodable;
        hMax = k.scan.h > hMax ? k.scan.h : hMax;
        vMax = k.scan.v > vMax ? k.scan.v : vMax;
        k.set = false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Component& k = components[i];
        if (hMax % k.scan.h != 0 || vMax % k.scan.v != 0)
            return Answer::Decodable;
        const uint64_t x = (width * k.scan.h + hMax - 1) / hMax;
        const uint64_t y = (height * k.scan.v + vMax - 1) / vMax;
        k.scan.blocksAcross = (x + 7) >> 3;
        k.scan.blocksDown = (y + 7) >> 3;
        k.scan.nonZero = nullptr;
    }
    // From here the decoder has allocated the image: whatever it would fail on is refused.
    Jpeg::Scan scan = {};
    scan.progressive = progressive;
    scan.mcusAcross = (width + hMax * 8 - 1) / (hMax * 8);
    scan.mcusDown = (height + vMax * 8 - 1) / (vMax * 8);

    m = r.GetMarker();
    while (m != kEoi) {
        if (m == kSos) {
            const uint32_t length = c.Get16Be();
            scan.count = c.Get8();
            if (scan.count < 1 || scan.count > count || length != 6 + 2 * scan.count)
                return Answer::Refused;
            Component* scanned[4];
            for (uint32_t i = 0; i < scan.count; ++i) {
                const uint32_t id = c.Get8();
                const uint32_t huffman = c.Get8();
                uint32_t which = 0;
                while (which < count && components[which].id != id)
                    ++which;
                if (which == count || (huffman >> 4) > 3 || (huffman & 15) > 3)
                    return Answer::Refused;
                components[which].dcTable = huffman >> 4;
                components[which].acTable = huffman & 15;
                scanned[i] = &components[which];
                scan.components[i] = &components[which].scan;
            }
            scan.spectralStart = c.Get8();
            scan.spectralEnd = c.Get8();
            const uint32_t approximation = c.Get8();
            scan.approximationHigh = approximation >> 4;
            scan.approximationLow = approximation & 15;
            if (progressive) {
                if (scan.spectralStart > 63 || scan.spectralEnd > 63 || scan.spectralStart > scan.spectralEnd ||
                    scan.approximationHigh > 13 || scan.approximationLow > 13)
                    return Answer::Refused;
            } else {
                if (scan.spectralStart != 0 || approximation != 0)
                    return Answer::Refused;
                scan.spectralEnd = 63;
            }
            const bool firstDc = scan.spectralStart == 0 && scan.approximationHigh == 0;
            const bool dcUsed = !progressive || firstDc;
            const bool acUsed = !progressive || scan.spectralStart != 0;
            for (uint32_t i = 0; i < scan.count; ++i) {
                Component& k = *scanned[i];
                if ((dcUsed && !Has(tables->dc, k.dcTable)) || (acUsed && !Has(tables->ac, k.acTable)) ||
                    (!progressive && !Has(tables->quant, k.quant)))
                    return Answer::Refused;
                k.scan.dc = &tables->dcTables[k.dcTable];
                k.scan.ac = &tables->acTables[k.acTable];
            }
            scan.restartInterval = restartInterval;
            if (!Jpeg::WalkScan(c, &r.marker, scan))
                return Answer::Refused;
            // A progressive scan sets its components' blocks only as their first DC scan,
            // which clears every coefficient of each.
            if (!progressive || firstDc) {
                for (uint32_t i = 0; i < scan.count; ++i) {
                    Component& k = *scanned[i];
                    k.set = true;
                    if (progressive && !ClearCoefficients(&k))
                        return Answer::OutOfMemory;
                }
            }
            // Where the data ran on past the scan's blocks, the decoder takes the byte after
            // the next 0xFF for the next marker.
            if (r.marker == kNoMarker) {
                while (!c.AtEnd()) {
                    if (c.Get8() == 0xFF) {
                        r.marker = c.Get8();
                        break;
                    }
                }
            }
        } else if (m == kDnl) {
            if (c.Get16Be() != 4 || c.Get16Be() != height)
                return Answer::Refused;
        } else if (!ReadSegment(c, m, &restartInterval, tables.get())) {
            return Answer::Refused;
        }
        m = r.GetMarker();
    }
    // A progressive image is dequantized at its end.
    for (uint32_t i = 0; i < count; ++i)
        if (!components[i].set || !Has(tables->quant, components[i].quant))
            return Answer::Refused;
    return Answer::Decodable;
}

} // namespace DecoderInput

#pragma once
// Small image files built byte by byte for the decoder-input tests, each from its published
// layout: BMP (paletted or 24-bit), TGA (uncompressed or run-length), PNM, PSD (raw or
// PackBits, 8 or 16 bits), Softimage PIC (its three packet kinds), Radiance HDR (flat or
// run-length), paletted PNG (stored deflate blocks; an empty chunk may be put in), JPEG and GIF.
// The JPEG files have one-code Huffman tables (DC category 0, end of block), so every block
// decodes to zeros, a flat mid grey; what the tests vary is which scans, restart intervals,
// restart markers and how much data a file has. The GIF files' codes are all single indices (a
// clear code before the code size would grow), so each texel takes one code.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ImageFiles {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Le32(Bytes& b, uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
inline void Be16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Be32(Bytes& b, uint32_t v)
{
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}
inline void Append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

// Palette entry i of the test palettes: a colour no entry shares, never black.
inline uint8_t PaletteChannel(uint32_t i, int c) { return uint8_t(20 + 30 * i + 7 * c); }

// A bottom-up BMP with a palette of paletteEntries entries (bpp 1, 4 or 8) and pixel indices
// index(x, y); headerSize 40 (BITMAPINFOHEADER) or 12 (OS/2, 3-byte entries).
template <class Index>
Bytes Bmp(uint32_t bpp, uint32_t paletteEntries, uint32_t width, uint32_t height, Index index,
          uint32_t headerSize = 40)
{
    const uint32_t entryBytes = headerSize == 12 ? 3 : 4;
    Bytes palette;
    for (uint32_t i = 0; i < paletteEntries; ++i) {
        for (int c = 0; c < 3; ++c)
            palette.push_back(PaletteChannel(i, 2 - c));  // stored blue, green, red
        if (entryBytes == 4)
            palette.push_back(0);
    }
    const uint32_t offset = 14 + headerSize + uint32_t(palette.size());
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t bits = 0, filled = 0;
        size_t rowStart = rows.size();
        for (uint32_t x = 0; x < width; ++x) {
            bits = bits << bpp | index(x, height - 1 - y);
            filled += bpp;
            if (filled == 8) {
                rows.push_back(uint8_t(bits));
                bits = filled = 0;
            }
        }
        if (filled)
            rows.push_back(uint8_t(bits << (8 - filled)));
        while ((rows.size() - rowStart) % 4)
            rows.push_back(0);
    }
    Bytes b = {'B', 'M'};
    Le32(b, offset + uint32_t(rows.size()));
    Le32(b, 0);
    Le32(b, offset);
    Le32(b, headerSize);
    if (headerSize == 12) {
        Le16(b, width);
        Le16(b, height);
        Le16(b, 1);
        Le16(b, bpp);
    } else {
        Le32(b, width);
        Le32(b, height);
        Le16(b, 1);
        Le16(b, bpp);
        for (int i = 0; i < 6; ++i)
            Le32(b, 0);
    }
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A bottom-up BMP of 24-bit texels, rows padded to 4 bytes.
inline Bytes Bmp24(uint32_t width, uint32_t height)
{
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width * 3; ++x)
            rows.push_back(uint8_t(y * 31 + x * 5));
        while (rows.size() % 4)
            rows.push_back(0);
    }
    Bytes b = {'B', 'M'};
    Le32(b, 54 + uint32_t(rows.size()));
    Le32(b, 0);
    Le32(b, 54);
    Le32(b, 40);
    Le32(b, width);
    Le32(b, height);
    Le16(b, 1);
    Le16(b, 24);
    for (int i = 0; i < 6; ++i)
        Le32(b, 0);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// An uncompressed TGA: kind 2 (truecolour, bits 24 or 32), 3 (grey, bits 8) or 1 (8-bit
// indices into a 24-bit palette of paletteEntries entries); idLength bytes of id first.
inline Bytes Tga(uint32_t kind, uint32_t width, uint32_t height, uint32_t bits, uint32_t paletteEntries = 0,
                 uint32_t idLength = 0)
{
    Bytes b;
    b.push_back(uint8_t(idLength));
    b.push_back(kind == 1 ? 1 : 0);
    b.push_back(uint8_t(kind));
    Le16(b, 0);
    Le16(b, kind == 1 ? paletteEntries : 0);
    b.push_back(kind == 1 ? 24 : 0);
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, width);
    Le16(b, height);
    b.push_back(uint8_t(bits));
    b.push_back(0);
    b.resize(b.size() + idLength, 'i');
    for (uint32_t i = 0; i < paletteEntries * 3; ++i)
        b.push_back(uint8_t(60 + i));
    for (uint64_t i = 0; i < uint64_t(width) * height * (bits / 8); ++i)
        b.push_back(uint8_t(kind == 1 ? i % paletteEntries : i * 11));
    return b;
}

// A binary PGM (channels 1) or PPM (channels 3) with maxValue 255 or 65535 and a comment.
inline Bytes Pnm(uint32_t channels, uint32_t width, uint32_t height, uint32_t maxValue = 255)
{
    Bytes b;
    Append(b, std::string(channels == 3 ? "P6" : "P5") + "\n# made in a test\n" + std::to_string(width) + " " +
                  std::to_string(height) + "\n" + std::to_string(maxValue) + "\n");
    const uint64_t samples = uint64_t(width) * height * channels * (maxValue > 255 ? 2 : 1);
    for (uint64_t i = 0; i < samples; ++i)
        b.push_back(uint8_t(i * 13 + 1));
    return b;
}

// Texel (x, y), channel c of the run-length test images: runs of three equal texels along a
// row, so that the encoders below make both runs and literal packets.
inline uint8_t RunTexel(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(17 + (x / 3) * 29 + y * 41 + c * 67); }

// Splits count items into packets: equal(i, j) says whether items i and j are the same; each
// packet is {first, length, repeated}, at most maxRun long, runs at least 2 long.
struct RunPacket {
    uint32_t first, length;
    bool repeated;
};
template <class Equal>
std::vector<RunPacket> SplitRuns(uint32_t count, uint32_t maxRun, Equal equal)
{
    std::vector<RunPacket> packets;
    for (uint32_t i = 0; i < count;) {
        uint32_t n = 1;
        while (i + n < count && n < maxRun && equal(i, i + n))
            ++n;
        if (n >= 2) {
            packets.push_back({i, n, true});
            i += n;
            continue;
        }
        n = 1;
        while (i + n < count && n < maxRun && !(i + n + 1 < count && equal(i + n, i + n + 1)))
            ++n;
        packets.push_back({i, n, false});
        i += n;
    }
    return packets;
}

// A run-length TGA, kind 10 (truecolour, bits 24 or 32) or 11 (grey, bits 8), top-down, texels
// RunTexel (stored blue, green, red, alpha); packets never cross rows.
inline Bytes RleTga(uint32_t kind, uint32_t width, uint32_t height, uint32_t bits)
{
    Bytes b = {0, 0, uint8_t(kind), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Le16(b, width);
    Le16(b, height);
    b.push_back(uint8_t(bits));
    b.push_back(0x20);  // top-down
    const uint32_t channels = bits / 8;
    auto stored = [&](uint32_t x, uint32_t y, uint32_t c) { return RunTexel(x, y, channels >= 3 && c < 3 ? 2 - c : c); };
    for (uint32_t y = 0; y < height; ++y) {
        auto same = [&](uint32_t i, uint32_t j) { return RunTexel(i, y, 0) == RunTexel(j, y, 0); };
        for (const RunPacket& p : SplitRuns(width, 128, same)) {
            b.push_back(uint8_t((p.repeated ? 0x80 : 0) | (p.length - 1)));
            for (uint32_t x = p.first; x < p.first + (p.repeated ? 1 : p.length); ++x)
                for (uint32_t c = 0; c < channels; ++c)
                    b.push_back(stored(x, y, c));
        }
    }
    return b;
}

// The low byte of a 16-bit PSD sample, which the decoder drops: mostly the high byte again (as
// in 8-bit values written as 16 bits), so that a row has runs of bytes and literal bytes.
inline uint8_t PsdLowByte(uint32_t x, uint32_t y, uint32_t c)
{
    return x % 3 == 2 ? uint8_t(x * 7 + c * 3) : RunTexel(x, y, c);
}

// An RGB PSD of `channels` channels, texels RunTexel in the colour channels, `alpha` in the
// fourth (opaque by default) and 255 in every further one, planes raw or PackBits (with the
// table of row byte counts;
// each row ending with a no-operation byte when noOpAtRowEnd, as ImageMagick writes them). Of
// 16 bits (depth 16), each sample's high byte is that texel and its low byte PsdLowByte; the
// runs of a 16-bit file are runs of bytes.
inline Bytes Psd(uint32_t channels, uint32_t width, uint32_t height, bool packBits, bool noOpAtRowEnd = false,
                 uint32_t depth = 8, uint8_t alpha = 255)
{
    Bytes b;
    Append(b, "8BPS");
    Be16(b, 1);
    b.resize(b.size() + 6, 0);
    Be16(b, channels);
    Be32(b, height);
    Be32(b, width);
    Be16(b, depth);
    Be16(b, 3);
    for (int i = 0; i < 3; ++i)
        Be32(b, 0);  // colour mode data, image resources, layers and masks
    Be16(b, packBits ? 1 : 0);
    const uint32_t sampleBytes = depth / 8;
    // Byte i of a row of channel c.
    auto texel = [&](uint32_t i, uint32_t y, uint32_t c) {
        const uint32_t x = i / sampleBytes;
        if (i % sampleBytes)
            return PsdLowByte(x, y, c);
        return c < 3 ? RunTexel(x, y, c) : c == 3 ? alpha : uint8_t(255);
    };
    const uint32_t rowBytes = width * sampleBytes;
    if (!packBits) {
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t i = 0; i < rowBytes; ++i)
                    b.push_back(texel(i, y, c));
        return b;
    }
    std::vector<Bytes> rows;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t y = 0; y < height; ++y) {
            Bytes row;
            auto same = [&](uint32_t i, uint32_t j) { return texel(i, y, c) == texel(j, y, c); };
            for (const RunPacket& p : SplitRuns(rowBytes, 128, same)) {
                row.push_back(uint8_t(p.repeated ? 257 - p.length : p.length - 1));
                for (uint32_t x = p.first; x < p.first + (p.repeated ? 1 : p.length); ++x)
                    row.push_back(texel(x, y, c));
            }
            if (noOpAtRowEnd)
                row.push_back(128);
            rows.push_back(row);
        }
    for (const Bytes& row : rows)
        Be16(b, uint32_t(row.size()));
    for (const Bytes& row : rows)
        b.insert(b.end(), row.begin(), row.end());
    return b;
}

// A Softimage PIC with the given packets, each {type (0 uncompressed, 1 pure run-length, 2
// mixed run-length), channel mask (0x80 red, 0x40 green, 0x20 blue, 0x10 alpha)}, texels
// RunTexel.
struct PicPacket {
    uint8_t type, mask;
};
inline Bytes Pic(uint32_t width, uint32_t height, const std::vector<PicPacket>& packets)
{
    Bytes b = {0x53, 0x80, 0xF6, 0x34, 0x40, 0x6D, 0x70, 0xA4};  // magic, version 3.71
    b.resize(b.size() + 80, 0);
    Append(b, "PICT");
    Be16(b, width);
    Be16(b, height);
    Be32(b, 0x3F800000);  // ratio 1.0
    Be16(b, 3);           // fields
    Be16(b, 0);
    for (size_t i = 0; i < packets.size(); ++i)
        b.insert(b.end(), {uint8_t(i + 1 < packets.size()), 8, packets[i].type, packets[i].mask});
    for (uint32_t y = 0; y < height; ++y) {
        for (const PicPacket& packet : packets) {
            auto value = [&](uint32_t x) {
                for (uint32_t c = 0; c < 4; ++c)
                    if (packet.mask & (0x80 >> c))
                        b.push_back(RunTexel(x, y, c));
            };
            auto same = [&](uint32_t i, uint32_t j) { return RunTexel(i, y, 0) == RunTexel(j, y, 0); };
            if (packet.type == 0) {
                for (uint32_t x = 0; x < width; ++x)
                    value(x);
            } else if (packet.type == 1) {
                for (uint32_t x = 0; x < width;) {
                    uint32_t n = 1;
                    while (x + n < width && n < 255 && same(x, x + n))
                        ++n;
                    b.push_back(uint8_t(n));
                    value(x);
                    x += n;
                }
            } else {
                for (const RunPacket& p : SplitRuns(width, 128, same)) {
                    b.push_back(uint8_t(p.repeated ? p.length + 127 : p.length - 1));
                    for (uint32_t x = p.first; x < p.first + (p.repeated ? 1 : p.length); ++x)
                        value(x);
                }
            }
        }
    }
    return b;
}

// A Radiance HDR file; run-length scanlines (each channel as literal runs) when rle, else flat
// four-byte pixels.
inline Bytes Hdr(uint32_t width, uint32_t height, bool rle)
{
    Bytes b;
    Append(b, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) +
                  "\n");
    auto channel = [](uint32_t x, uint32_t y, int c) { return uint8_t(c == 3 ? 128 : 10 + x * 3 + y * 5 + c); };
    for (uint32_t y = 0; y < height; ++y) {
        if (!rle) {
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    b.push_back(channel(x, y, c));
            continue;
        }
        b.insert(b.end(), {2, 2, uint8_t(width >> 8), uint8_t(width)});
        for (int c = 0; c < 4; ++c) {
            for (uint32_t x = 0; x < width;) {
                const uint32_t run = width - x < 128 ? width - x : 128;
                b.push_back(uint8_t(run));
                for (uint32_t i = 0; i < run; ++i)
                    b.push_back(channel(x + i, y, c));
                x += run;
            }
        }
    }
    return b;
}

inline uint32_t Crc32(const uint8_t* data, size_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

inline void PngChunk(Bytes& b, const char* type, const Bytes& data)
{
    Be32(b, uint32_t(data.size()));
    const size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    Be32(b, Crc32(b.data() + at, 4 + data.size()));
}

// The PNG file with an empty chunk of `type` put before its first chunk of `before`.
inline Bytes WithEmptyPngChunk(const Bytes& file, const char* type, const char* before)
{
    size_t at = 8;
    while (at + 12 <= file.size() && std::memcmp(file.data() + at + 4, before, 4) != 0)
        at += 12 + (size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3]);
    Bytes chunk;
    PngChunk(chunk, type, {});
    Bytes changed = file;
    changed.insert(changed.begin() + long(at), chunk.begin(), chunk.end());
    return changed;
}

// A paletted PNG of bit depth 1, 2, 4 or 8 with paletteEntries entries, pixel indices
// index(x, y), and a transparency chunk of trnsEntries entries (alpha 100) when given.
template <class Index>
Bytes PalettePng(uint32_t depth, uint32_t paletteEntries, uint32_t width, uint32_t height, Index index,
                 uint32_t trnsEntries = 0)
{
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        uint32_t bits = 0, filled = 0;
        for (uint32_t x = 0; x < width; ++x) {
            bits = bits << depth | index(x, y);
            filled += depth;
            if (filled == 8) {
                raw.push_back(uint8_t(bits));
                bits = filled = 0;
            }
        }
        if (filled)
            raw.push_back(uint8_t(bits << (8 - filled)));
    }
    // zlib stream of stored deflate blocks
    Bytes z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z.push_back(at + n == raw.size() ? 1 : 0);
        Le16(z, uint32_t(n));
        Le16(z, uint32_t(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        if (n == 0)
            break;
    }
    uint32_t a = 1, s = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        s = (s + a) % 65521;
    }
    Be32(z, s << 16 | a);

    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(ihdr, width);
    Be32(ihdr, height);
    ihdr.insert(ihdr.end(), {uint8_t(depth), 3, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    Bytes plte;
    for (uint32_t i = 0; i < paletteEntries; ++i)
        for (int c = 0; c < 3; ++c)
            plte.push_back(PaletteChannel(i, c));
    PngChunk(b, "PLTE", plte);
    if (trnsEntries)
        PngChunk(b, "tRNS", Bytes(trnsEntries, 100));
    PngChunk(b, "IDAT", z);
    PngChunk(b, "IEND", {});
    return b;
}

// JPEG: what a file holds, marker by marker.
struct JpegScan {
    std::vector<uint8_t> components;  // component ids, in scan order
    uint8_t spectralStart = 0;
    uint8_t spectralEnd = 63;
    bool restartMarkers = true;       // with a restart interval, put the markers in
    uint8_t approximation = 0;        // high << 4 | low; a high above 0 refines
    uint32_t mcusWritten = ~0u;       // the data stops after this many MCUs (or blocks)
};

struct JpegSpec {
    bool progressive = false;
    uint32_t width = 8;
    uint32_t height = 8;
    std::vector<uint8_t> components = {1};  // ids; every one sampled 1 x 1
    uint32_t restartInterval = 0;
    std::vector<JpegScan> scans = {JpegScan{{1}}};
    // The file defines quantization table 0 and Huffman tables DC 0 and AC 0; these pick the
    // tables the frame's components and the scans' components use.
    uint8_t quantTable = 0;
    uint8_t scanTables = 0x00;  // DC table << 4 | AC table
};

inline Bytes Jpeg(const JpegSpec& spec)
{
    Bytes b = {0xFF, 0xD8};
    b.insert(b.end(), {0xFF, 0xDB});
    Be16(b, 67);
    b.push_back(0);
    b.resize(b.size() + 64, 1);
    b.insert(b.end(), {0xFF, uint8_t(spec.progressive ? 0xC2 : 0xC0)});
    Be16(b, 8 + 3 * uint32_t(spec.components.size()));
    b.push_back(8);
    Be16(b, spec.height);
    Be16(b, spec.width);
    b.push_back(uint8_t(spec.components.size()));
    for (uint8_t id : spec.components)
        b.insert(b.end(), {id, 0x11, spec.quantTable});
    for (uint8_t table : {0x00, 0x10}) {  // one code each: DC category 0, AC end of block
        b.insert(b.end(), {0xFF, 0xC4});
        Be16(b, 20);
        b.push_back(table);
        b.push_back(1);
        b.resize(b.size() + 15, 0);
        b.push_back(0);
    }
    if (spec.restartInterval) {
        b.insert(b.end(), {0xFF, 0xDD});
        Be16(b, 4);
        Be16(b, spec.restartInterval);
    }
    const uint32_t blocksAcross = (spec.width + 7) / 8, blocksDown = (spec.height + 7) / 8;
    for (const JpegScan& scan : spec.scans) {
        b.insert(b.end(), {0xFF, 0xDA});
        Be16(b, 6 + 2 * uint32_t(scan.components.size()));
        b.push_back(uint8_t(scan.components.size()));
        for (uint8_t id : scan.components)
            b.insert(b.end(), {id, spec.scanTables});
        b.insert(b.end(), {scan.spectralStart, scan.spectralEnd, scan.approximation});
        // A block is one 0 bit (DC category 0, end of band, or a refinement of a zero DC bit),
        // followed in sequential scans by one 0 bit (end of block); an MCU holds one block of
        // each scanned component.
        const uint32_t bitsPerMcu = uint32_t(scan.components.size()) * (spec.progressive ? 1 : 2);
        const uint32_t mcus = blocksAcross * blocksDown;
        uint32_t bits = 0;
        uint32_t restarts = 0;
        auto flush = [&] {
            const uint32_t bytes = (bits + 7) / 8;
            for (uint32_t i = 0; i < bytes; ++i) {
                const uint32_t zeros = bits > 8 * i ? bits - 8 * i : 0;
                const uint8_t v = zeros >= 8 ? 0 : uint8_t(0xFF >> zeros);  // padding bits are 1s
                b.push_back(v);
                if (v == 0xFF)
                    b.push_back(0);
            }
            bits = 0;
        };
        for (uint32_t m = 0; m < mcus && m < scan.mcusWritten; ++m) {
            if (spec.restartInterval && m && m % spec.restartInterval == 0) {
                flush();
                if (scan.restartMarkers)
                    b.insert(b.end(), {0xFF, uint8_t(0xD0 + restarts++ % 8)});
            }
            bits += bitsPerMcu;
        }
        flush();
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// GIF: a logical screen and one image on it (frames copies of it), texels index(x, y) of the
// image, palette entries PaletteChannel; `drawn` limits the texels the data covers before its
// end code.
struct GifSpec {
    uint32_t screenWidth = 8, screenHeight = 8;
    uint32_t x = 0, y = 0, width = 8, height = 8;
    uint32_t rootBits = 4;  // 2 to 8; the palette has 1 << rootBits entries
    bool interlaced = false;
    bool localTable = false;   // the image's own palette in place of the screen's
    bool graphicControl = false;
    uint32_t frames = 1;
    uint64_t drawn = ~uint64_t(0);
};

inline uint32_t GifIndex(const GifSpec& spec, uint32_t x, uint32_t y)
{
    return (x + 3 * y) % (1u << spec.rootBits);
}

// The image's rows in the order its data holds them.
inline std::vector<uint32_t> GifRowOrder(const GifSpec& spec)
{
    std::vector<uint32_t> rows;
    if (!spec.interlaced) {
        for (uint32_t y = 0; y < spec.height; ++y)
            rows.push_back(y);
        return rows;
    }
    for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
        for (uint32_t y = start; y < spec.height; y += step)
            rows.push_back(y);
    return rows;
}

inline Bytes Gif(const GifSpec& spec)
{
    const uint32_t entries = 1u << spec.rootBits;
    auto palette = [&](Bytes& b) {
        for (uint32_t i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c)
                b.push_back(PaletteChannel(i, c));
    };
    const uint8_t tableSize = uint8_t(spec.rootBits - 1);
    Bytes b;
    Append(b, "GIF89a");
    Le16(b, spec.screenWidth);
    Le16(b, spec.screenHeight);
    b.insert(b.end(), {uint8_t(spec.localTable ? 0 : 0x80 | tableSize), 0, 0});
    if (!spec.localTable)
        palette(b);
    for (uint32_t frame = 0; frame < spec.frames; ++frame) {
        if (spec.graphicControl)
            b.insert(b.end(), {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0});
        b.push_back(0x2C);
        Le16(b, spec.x);
        Le16(b, spec.y);
        Le16(b, spec.width);
        Le16(b, spec.height);
        b.push_back(uint8_t((spec.localTable ? 0x80 | tableSize : 0) | (spec.interlaced ? 0x40 : 0)));
        if (spec.localTable)
            palette(b);
        b.push_back(uint8_t(spec.rootBits));
        // Codes of rootBits + 1 bits, least significant first; a clear code before the decoder's
        // table would fill to the next code size.
        const uint32_t clear = entries, codeBits = spec.rootBits + 1;
        Bytes data;
        uint32_t bits = 0, filled = 0;
        auto code = [&](uint32_t value) {
            bits |= value << filled;
            filled += codeBits;
            while (filled >= 8) {
                data.push_back(uint8_t(bits));
                bits >>= 8;
                filled -= 8;
            }
        };
        uint64_t written = 0;
        uint32_t sinceClear = clear;
        for (uint32_t y : GifRowOrder(spec))
            for (uint32_t x = 0; x < spec.width && written < spec.drawn; ++x, ++written) {
                if (sinceClear + 2 >= clear) {
                    code(clear);
                    sinceClear = 0;
                }
                code(GifIndex(spec, x, y));
                ++sinceClear;
            }
        code(clear + 1);
        if (filled)
            data.push_back(uint8_t(bits));
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            b.push_back(uint8_t(n));
            b.insert(b.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        b.push_back(0);
    }
    b.push_back(0x3B);
    return b;
}

} // namespace ImageFiles

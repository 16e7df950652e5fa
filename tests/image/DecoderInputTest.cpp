// What the image decoder is given. Its output must be a function of the file's bytes alone:
// files that end before the pixel data their header promises are undecodable (found from the
// header), palette entries a file lacks are opaque black, and JPEG and GIF files whose data
// leaves components, blocks or texels unset are undecodable. Files are made here byte by byte
// and decoded from buffers of exactly their size, so the sanitizers see any read past them;
// files other writers make (tests/fixtures/image/make_coded_fixtures.py) decode as the image
// decoder alone decodes them.
#include "image/DecodeImage.h"
#include "tests/image/ImageFileBuilders.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

using namespace ImageFiles;

namespace {

struct Decoded {
    PixelFormat format = fmt_invalid;
    int32_t width = 0, height = 0, channels = 0;
    Bytes pixels;
};

Decoded Decode(const Bytes& file, uint64_t length)
{
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length ? length : 1]);
    std::memcpy(bytes.get(), file.data(), length);
    uint64_t size = length;
    TImageSurfaces d;
    DecodeImageFromMemory(bytes.get(), &size, &d);
    Decoded out;
    out.format = d.format;
    if (d.format == fmt_invalid) {
        EXPECT_EQ(d.owned, nullptr);
        EXPECT_EQ(d.surfaces[0].data, nullptr);
        return out;
    }
    out.width = d.width;
    out.height = d.height;
    out.channels = d.format == fmt_unorm8_c1 ? 1 : d.format == fmt_unorm8_c2 ? 2 : d.format == fmt_unorm8_c3 ? 3 : 4;
    out.pixels.assign(d.owned, d.owned + uint64_t(d.surfaces[0].rowPitch) * d.height);
    return out;
}

Decoded Decode(const Bytes& file) { return Decode(file, file.size()); }

struct ShortCase {
    const char* name;
    Bytes file;
    uint64_t needed;  // the shortest prefix the decoder may take: all but the last row's padding
};

std::vector<ShortCase> ShortCases()
{
    auto index = [](uint32_t modulo) { return [modulo](uint32_t x, uint32_t y) { return (x + 2 * y) % modulo; }; };
    std::vector<ShortCase> cases;
    auto add = [&](const char* name, Bytes file, uint64_t lastRowPad) {
        const uint64_t needed = file.size() - lastRowPad;
        cases.push_back({name, std::move(file), needed});
    };
    add("BMP 8-bit", Bmp(8, 256, 5, 3, index(256)), 3);
    add("BMP 4-bit", Bmp(4, 16, 7, 2, index(16)), 0);
    add("BMP 1-bit, OS/2 header", Bmp(1, 2, 9, 2, index(2), 12), 2);
    add("BMP 24-bit", Bmp24(5, 3), 1);
    add("TGA 32-bit", Tga(2, 5, 3, 32), 0);
    add("TGA 24-bit with an id", Tga(2, 5, 3, 24, 0, 7), 0);
    add("TGA grey", Tga(3, 5, 3, 8), 0);
    add("TGA colour-mapped", Tga(1, 5, 3, 8, 4), 0);
    add("PGM", Pnm(1, 5, 3), 0);
    add("PPM", Pnm(3, 5, 3), 0);
    add("PGM of 16-bit samples", Pnm(1, 5, 3, 65535), 0);
    add("HDR flat", Hdr(4, 3, false), 0);
    add("HDR run-length", Hdr(9, 3, true), 0);
    return cases;
}

// Pixel (x, y) of a paletted image whose palette has `entries` entries (alpha 100 for the first
// trnsEntries when given): entries it lacks are opaque black.
Bytes PalettePixels(uint32_t width, uint32_t height, uint32_t entries, uint32_t channels,
                    const std::function<uint32_t(uint32_t, uint32_t)>& index, uint32_t trnsEntries = 0)
{
    Bytes p;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t i = index(x, y);
            for (int c = 0; c < 3; ++c)
                p.push_back(i < entries ? PaletteChannel(i, c) : 0);
            if (channels == 4)
                p.push_back(i < trnsEntries ? 100 : 255);
        }
    return p;
}

// w x h texels of RunTexel in their first `colour` channels, and 255 in the rest up to `channels`.
Bytes RunPixels(uint32_t w, uint32_t h, uint32_t channels, uint32_t colour)
{
    Bytes p;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                p.push_back(c < colour ? RunTexel(x, y, c) : 255);
    return p;
}

struct PacketCase {
    const char* name;
    Bytes file;
    uint32_t channels;  // as decoded
    uint32_t colour;    // channels from the file; the rest are 255
};

// Valid run-length TGA, PSD and PIC files, every packet kind of each.
std::vector<PacketCase> PacketCases()
{
    const uint8_t rgb = 0xE0, alpha = 0x10;
    return {
        {"TGA run-length, 24-bit", RleTga(10, 20, 3, 24), 3, 3},
        {"TGA run-length, 32-bit", RleTga(10, 7, 4, 32), 4, 4},
        {"TGA run-length, grey", RleTga(11, 300, 2, 8), 1, 1},
        {"PSD raw, RGB", Psd(3, 7, 3, false), 4, 3},
        {"PSD raw, RGBA", Psd(4, 7, 3, false), 4, 3},
        {"PSD PackBits, RGB", Psd(3, 20, 3, true), 4, 3},
        {"PSD PackBits, RGBA and a fifth channel", Psd(5, 300, 2, true), 4, 3},
        {"PSD PackBits, rows ending with a no-operation byte", Psd(4, 20, 3, true, true), 4, 3},
        {"PSD raw, 16-bit RGB", Psd(3, 7, 3, false, false, 16), 4, 3},
        {"PSD PackBits, 16-bit RGB", Psd(3, 20, 3, true, false, 16), 4, 3},
        {"PSD PackBits, 16-bit RGBA and a fifth channel, no-operation bytes", Psd(5, 70, 2, true, true, 16), 4, 3},
        {"PIC uncompressed", Pic(7, 3, {{0, rgb}}), 3, 3},
        {"PIC pure run-length", Pic(7, 3, {{1, rgb}}), 3, 3},
        {"PIC mixed run-length", Pic(300, 2, {{2, rgb}}), 3, 3},
        {"PIC a packet per channel and alpha", Pic(20, 3, {{0, 0x80}, {1, 0x40}, {2, 0x20}, {2, alpha}}), 4, 4},
    };
}

Bytes Cut(Bytes file, size_t size)
{
    file.resize(size);
    return file;
}

// The file with `bytes` written over it from `at`.
Bytes Changed(Bytes file, size_t at, std::initializer_list<uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
    return file;
}

bool DecoderAloneDecodes(const Bytes& file)
{
    int w = 0, h = 0, channels = 0;
    stbi_uc* alone = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 0);
    stbi_image_free(alone);
    return alone != nullptr;
}

struct GifCase {
    const char* name;
    GifSpec spec;
};

std::vector<GifCase> GifCases()
{
    auto spec = [](uint32_t width, uint32_t height, auto change) {
        GifSpec s;
        s.screenWidth = s.width = width;
        s.screenHeight = s.height = height;
        change(s);
        return s;
    };
    return {
        {"GIF whole screen", spec(7, 5, [](GifSpec&) {})},
        {"GIF of 2-bit codes", spec(9, 4, [](GifSpec& s) { s.rootBits = 2; })},
        {"GIF of 8-bit codes, a local palette", spec(30, 20, [](GifSpec& s) { s.rootBits = 8, s.localTable = true; })},
        {"GIF interlaced", spec(6, 19, [](GifSpec& s) { s.interlaced = true; })},
        {"GIF frame inside a larger screen", spec(12, 9, [](GifSpec& s) { s.x = 3, s.y = 2, s.width = 5, s.height = 4; })},
        {"GIF of three frames, a graphic control each", spec(7, 6, [](GifSpec& s) { s.frames = 3, s.graphicControl = true; })},
        {"GIF frame of no texels", spec(4, 3, [](GifSpec& s) { s.width = 0; })},
    };
}

// The screen of a GIF: its first image in palette colours, opaque, transparent black elsewhere.
Bytes GifPixels(const GifSpec& spec)
{
    Bytes p;
    for (uint32_t y = 0; y < spec.screenHeight; ++y)
        for (uint32_t x = 0; x < spec.screenWidth; ++x) {
            const bool inside = x >= spec.x && x < spec.x + spec.width && y >= spec.y && y < spec.y + spec.height;
            for (int c = 0; c < 3; ++c)
                p.push_back(inside ? PaletteChannel(GifIndex(spec, x - spec.x, y - spec.y), c) : 0);
            p.push_back(inside ? 255 : 0);
        }
    return p;
}

} // namespace

TEST(DecoderInput, FilesShorterThanTheirPixelDataAreUndecodable)
{
    for (const ShortCase& c : ShortCases()) {
        SCOPED_TRACE(c.name);
        const Decoded whole = Decode(c.file, c.needed);
        EXPECT_NE(whole.format, fmt_invalid);
        EXPECT_EQ(Decode(c.file, c.needed - 1).format, fmt_invalid);
    }
    // A bare header that claims 16384 x 16384 texels is refused from the header alone.
    Bytes claim = Tga(2, 1, 1, 32);
    claim.resize(18);
    claim[12] = 0x00, claim[13] = 0x40, claim[14] = 0x00, claim[15] = 0x40;
    EXPECT_EQ(Decode(claim).format, fmt_invalid);
}

// Inputs a fuzzer found: headers whose pixel data is missing, which the decoder once filled
// from memory it never set (a PGM) or with gigabytes of zeros (a TGA).
TEST(DecoderInput, ShortFilesFoundByFuzzingAreUndecodable)
{
    const Bytes found[] = {
        {0x50, 0x35, 0x0a, 0x35, 0x20, 0x0a, 0x34, 0x32, 0x34, 0x32, 0x44, 0x13, 0x00},
        {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x44, 0x44, 0x53, 0x20,
         0x20, 0x2a, 0x08, 0xdc, 0xff, 0x00, 0x55, 0xdc, 0xff, 0xaa, 0xdc, 0x1e, 0x03},
    };
    for (const Bytes& file : found)
        EXPECT_EQ(Decode(file).format, fmt_invalid);
}

// PNM header numbers past what the decoder's int holds would overflow it while it reads them
// (found by fuzzing with the decoder under the undefined-behaviour sanitizer): refused first.
TEST(DecoderInput, PnmHeaderNumbersPastTheDecodersIntAreUndecodable)
{
    auto text = [](const std::string& header) { return Bytes(header.begin(), header.end()); };
    const Bytes files[] = {
        text("P5" + std::string(116, '7') + "5\f"),
        text("P6 2147483648 1 255\n" + std::string(6, 'x')),
        text("P5 1 21474836470 255\n" + std::string(1, 'x')),
        text("P5 1 1 2147483648\n" + std::string(2, 'x')),
    };
    for (const Bytes& file : files)
        EXPECT_EQ(Decode(file).format, fmt_invalid);
    // The largest the int holds is read, and refused as a side the decoder does not take.
    EXPECT_EQ(Decode(text("P5 2147483647 1 255\n" + std::string(4, 'x'))).format, fmt_invalid);
}

// A Huffman table of more than 256 codes, which the decoder writes past its arrays to build
// (found by fuzzing with the decoder under the sanitizers), before or after the frame header.
TEST(DecoderInput, JpegHuffmanTablesOfMoreThan256CodesAreUndecodable)
{
    const Bytes file = Jpeg(JpegSpec{});  // 8 x 8 grey
    ASSERT_NE(Decode(file).format, fmt_invalid);
    Bytes table = {0xFF, 0xC4, 0x00, 0x13, 0x00};
    table.insert(table.end(), 16, 0x11);  // 272 codes
    for (const uint8_t before : {uint8_t(0xC0), uint8_t(0xDA)}) {
        SCOPED_TRACE(before == 0xC0 ? "before the frame" : "after the frame");
        Bytes changed = file;
        size_t at = 2;
        while (at + 1 < changed.size() && !(changed[at] == 0xFF && changed[at + 1] == before))
            ++at;
        ASSERT_LT(at + 1, changed.size());
        changed.insert(changed.begin() + long(at), table.begin(), table.end());
        EXPECT_EQ(Decode(changed).format, fmt_invalid);
    }
}

TEST(DecoderInput, PaletteEntriesTheFileLacksAreOpaqueBlack)
{
    struct PaletteCase {
        const char* name;
        Bytes file;
        Bytes expected;
    };
    auto wrap = [](uint32_t modulo) {
        return std::function<uint32_t(uint32_t, uint32_t)>([modulo](uint32_t x, uint32_t y) { return (x + 3 * y) % modulo; });
    };
    const PaletteCase cases[] = {
        {"BMP 8-bit, 3 of 7 entries", Bmp(8, 3, 5, 3, wrap(7)), PalettePixels(5, 3, 3, 3, wrap(7))},
        {"BMP 8-bit, 3 of 256 entries", Bmp(8, 3, 6, 4, wrap(256)), PalettePixels(6, 4, 3, 3, wrap(256))},
        {"BMP 4-bit, 5 of 16 entries", Bmp(4, 5, 7, 3, wrap(16)), PalettePixels(7, 3, 5, 3, wrap(16))},
        {"BMP 1-bit, 1 of 2 entries", Bmp(1, 1, 9, 2, wrap(2)), PalettePixels(9, 2, 1, 3, wrap(2))},
        {"BMP 8-bit, OS/2 header, 3 of 9 entries", Bmp(8, 3, 5, 3, wrap(9), 12), PalettePixels(5, 3, 3, 3, wrap(9))},
        {"BMP 8-bit, OS/2 header, every entry", Bmp(8, 256, 32, 9, wrap(256), 12), PalettePixels(32, 9, 256, 3, wrap(256))},
        {"BMP 4-bit, OS/2 header, every entry", Bmp(4, 16, 7, 3, wrap(16), 12), PalettePixels(7, 3, 16, 3, wrap(16))},
        {"BMP 1-bit, OS/2 header, both entries", Bmp(1, 2, 9, 2, wrap(2), 12), PalettePixels(9, 2, 2, 3, wrap(2))},
        {"BMP 4-bit, OS/2 header, 4 of 16 entries", Bmp(4, 4, 7, 3, wrap(16), 12), PalettePixels(7, 3, 4, 3, wrap(16))},
        {"BMP 8-bit, every index present", Bmp(8, 7, 5, 3, wrap(7)), PalettePixels(5, 3, 7, 3, wrap(7))},
        {"PNG 8-bit, 3 of 7 entries", PalettePng(8, 3, 5, 3, wrap(7)), PalettePixels(5, 3, 3, 3, wrap(7))},
        {"PNG 4-bit, 5 of 16 entries", PalettePng(4, 5, 7, 3, wrap(16)), PalettePixels(7, 3, 5, 3, wrap(16))},
        {"PNG 2-bit, 1 of 4 entries", PalettePng(2, 1, 5, 2, wrap(4)), PalettePixels(5, 2, 1, 3, wrap(4))},
        {"PNG 8-bit with transparency, 3 of 6 entries", PalettePng(8, 3, 5, 3, wrap(6), 2),
         PalettePixels(5, 3, 3, 4, wrap(6), 2)},
        {"PNG 8-bit, every index present", PalettePng(8, 7, 5, 3, wrap(7)), PalettePixels(5, 3, 7, 3, wrap(7))},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded first = Decode(c.file);
        ASSERT_NE(first.format, fmt_invalid);
        EXPECT_EQ(first.pixels, c.expected);
        EXPECT_EQ(Decode(c.file).pixels, first.pixels);
    }
    // A transparency chunk longer than its palette stays refused, mended palette or not.
    EXPECT_EQ(Decode(PalettePng(8, 3, 5, 3, wrap(7), 5)).format, fmt_invalid);
}

// PNG allows empty image data chunks; the decoder, given one before any data, copies it through
// a null pointer (found by fuzzing with the decoder under the sanitizers). They hold nothing, so
// the file decodes as without them, however many there are and wherever they stand; before the
// palette of a paletted file, where the decoder refuses any image data, it stays refused.
TEST(DecoderInput, EmptyPngDataChunksDecodeAsWithoutThem)
{
    auto wrap = [](uint32_t modulo) {
        return std::function<uint32_t(uint32_t, uint32_t)>([modulo](uint32_t x, uint32_t y) { return (x + 3 * y) % modulo; });
    };
    struct Case {
        const char* name;
        Bytes file;
    };
    const Bytes full = PalettePng(8, 7, 5, 3, wrap(7));
    const Bytes shortPalette = PalettePng(4, 5, 7, 3, wrap(16));
    const Case cases[] = {
        {"before the data", full},
        {"before the data, short palette", shortPalette},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded plain = Decode(c.file);
        ASSERT_NE(plain.format, fmt_invalid);
        const Bytes once = WithEmptyPngChunk(c.file, "IDAT", "IDAT");
        for (const Bytes& file : {once, WithEmptyPngChunk(once, "IDAT", "IDAT"), WithEmptyPngChunk(c.file, "IDAT", "IEND")}) {
            const Decoded d = Decode(file);
            EXPECT_EQ(d.format, plain.format);
            EXPECT_EQ(d.pixels, plain.pixels);
        }
    }
    EXPECT_EQ(Decode(WithEmptyPngChunk(full, "IDAT", "PLTE")).format, fmt_invalid);
    EXPECT_FALSE(DecoderAloneDecodes(WithEmptyPngChunk(full, "IDAT", "PLTE")));
}

// Image data that claims more bytes than the file holds is refused before the decoder makes
// room for the claim; the same chunk whole still decodes.
TEST(DecoderInput, PngDataPastTheEndIsUndecodable)
{
    const Bytes file = PalettePng(8, 7, 5, 3, [](uint32_t x, uint32_t y) { return (x + y) % 7; });
    ASSERT_NE(Decode(file).format, fmt_invalid);
    size_t at = 8;
    while (std::memcmp(file.data() + at + 4, "IDAT", 4) != 0)
        at += 12 + (size_t(file[at + 2]) << 8 | file[at + 3]);
    for (const uint32_t claim : {uint32_t(file.size()), 0x40000000u, 0xFFFFFFFFu}) {
        Bytes changed = file;
        changed[at] = uint8_t(claim >> 24), changed[at + 1] = uint8_t(claim >> 16);
        changed[at + 2] = uint8_t(claim >> 8), changed[at + 3] = uint8_t(claim);
        EXPECT_EQ(Decode(changed).format, fmt_invalid) << claim;
    }
}

// The decoder removes a white matte from the partly transparent texels of a PSD with alpha; a
// colour darker than the matte left room for comes out below zero, where its conversion to a
// byte is undefined (found by fuzzing with the decoder under the sanitizers). It comes out 0,
// the value it stands for; every other colour as the decoder's own arithmetic gives it.
TEST(DecoderInput, PsdColoursDarkerThanTheirMatteComeOutZero)
{
    const uint32_t width = 20, height = 7;
    const uint8_t alpha = 64;  // colours below 191 are darker than the matte
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"raw", Psd(4, width, height, false, false, 8, alpha)},
        {"PackBits", Psd(4, width, height, true, false, 8, alpha)},
        {"raw, 16-bit", Psd(4, width, height, false, false, 16, alpha)},
        {"PackBits, 16-bit, a fifth channel", Psd(5, width, height, true, true, 16, alpha)},
    };
    const float ra = 1.0f / (float(alpha) / 255.0f);
    const float invA = 255.0f * (1 - ra);
    Bytes expected;
    uint32_t dark = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                const float v = float(RunTexel(x, y, c)) * ra + invA;
                dark += v <= -1.0f;
                expected.push_back(v <= -1.0f ? 0 : uint8_t(v < 0 ? 0 : v));
            }
            expected.push_back(alpha);
        }
    ASSERT_GT(dark, 0u);
    ASSERT_LT(dark, width * height * 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.file);
        ASSERT_NE(d.format, fmt_invalid);
        EXPECT_EQ(d.pixels, expected);
    }
}

TEST(DecoderInput, JpegScansMustSetEveryComponentAndBlockWithDefinedTables)
{
    struct JpegCase {
        const char* name;
        JpegSpec spec;
        bool decodes;
        bool madeUpByTheDecoder = false;  // refused, though the image decoder alone decodes it
    };
    auto scan = [](std::vector<uint8_t> ids, uint8_t start = 0, uint8_t end = 63, bool markers = true) {
        JpegScan s;
        s.components = std::move(ids);
        s.spectralStart = start;
        s.spectralEnd = end;
        s.restartMarkers = markers;
        return s;
    };
    auto refining = [](JpegScan s, uint8_t approximation) {
        s.approximation = approximation;
        return s;
    };
    auto stopping = [](JpegScan s, uint32_t mcus) {  // data for the first `mcus` units only
        s.mcusWritten = mcus;
        return s;
    };
    auto spec = [](bool progressive, uint32_t side, std::vector<uint8_t> components, uint32_t interval,
                   std::vector<JpegScan> scans) {
        JpegSpec s;
        s.progressive = progressive;
        s.width = s.height = side;
        s.components = std::move(components);
        s.restartInterval = interval;
        s.scans = std::move(scans);
        return s;
    };
    auto tables = [](JpegSpec s, uint8_t quant, uint8_t huffman) {
        s.quantTable = quant;
        s.scanTables = huffman;
        return s;
    };
    const JpegSpec grey = spec(false, 8, {1}, 0, {scan({1})});
    const JpegSpec progressiveDc = spec(true, 8, {1}, 0, {scan({1}, 0, 0)});
    const JpegCase cases[] = {
        {"grey", grey, true},
        {"quantization table never defined", tables(grey, 1, 0x00), false},
        {"DC Huffman table never defined", tables(grey, 0, 0x10), false},
        {"AC Huffman table never defined", tables(grey, 0, 0x01), false},
        {"progressive, first DC scan names an undefined AC table", tables(progressiveDc, 0, 0x01), true},
        {"progressive, first DC scan with an undefined DC table", tables(progressiveDc, 0, 0x10), false},
        {"progressive, quantization table never defined", tables(progressiveDc, 2, 0x00), false},
        {"progressive, AC scan with an undefined AC table",
         tables(spec(true, 8, {1}, 0, {scan({1}, 0, 0), scan({1}, 1, 63)}), 0, 0x01), false},
        {"frame without a scan", spec(false, 8, {1}, 0, {}), false},
        {"colour, every component in one scan", spec(false, 16, {1, 2, 3}, 0, {scan({1, 2, 3})}), true},
        {"colour, a scan per component", spec(false, 16, {1, 2, 3}, 0, {scan({1}), scan({2}), scan({3})}), true},
        {"colour, component 1 alone", spec(false, 16, {1, 2, 3}, 0, {scan({1})}), false},
        {"colour, components 1 and 3", spec(false, 16, {1, 2, 3}, 0, {scan({1}), scan({3})}), false},
        {"restart every MCU, with markers", spec(false, 16, {1}, 1, {scan({1})}), true},
        {"restart every MCU, without markers", spec(false, 16, {1}, 1, {scan({1}, 0, 63, false)}), false},
        {"restart every 3 of 4 MCUs, with markers", spec(false, 16, {1, 2, 3}, 3, {scan({1, 2, 3})}), true},
        {"restart every 3 of 4 MCUs, without markers", spec(false, 16, {1, 2, 3}, 3, {scan({1, 2, 3}, 0, 63, false)}),
         false},
        {"restart interval longer than the scan", spec(false, 16, {1}, 9, {scan({1}, 0, 63, false)}), true},
        {"progressive grey, first DC scan", spec(true, 8, {1}, 0, {scan({1}, 0, 0)}), true},
        {"progressive colour, first DC scan of all", spec(true, 16, {1, 2, 3}, 0, {scan({1, 2, 3}, 0, 0)}), true},
        {"progressive colour, first DC scan of component 1 only",
         spec(true, 16, {1, 2, 3}, 0, {scan({1}, 0, 0), scan({2}, 1, 63), scan({3}, 1, 63)}), false},
        {"progressive grey, restart every MCU without markers", spec(true, 16, {1}, 1, {scan({1}, 0, 0, false)}),
         false},
        // 4 MCUs of two bits fill one byte: past it the decoder reads the zero bits of nothing,
        // which decode as more grey blocks.
        {"data for 4 of 16 MCUs", spec(false, 32, {1}, 0, {stopping(scan({1}), 4)}), false, true},
        {"data for 4 of 16 MCUs, restart every 4", spec(false, 32, {1}, 4, {stopping(scan({1}), 4)}), false, true},
        {"data for all 16 MCUs, restart every 4", spec(false, 32, {1}, 4, {scan({1})}), true},
        {"progressive, first DC scan with data for 8 of 16 blocks", spec(true, 32, {1}, 0, {stopping(scan({1}, 0, 0), 8)}),
         false, true},
        {"progressive, AC scan with data for 8 of 16 blocks",
         spec(true, 32, {1}, 0, {scan({1}, 0, 0), stopping(scan({1}, 1, 63), 8)}), false, true},
        {"progressive, every refinement",
         spec(true, 16, {1, 2, 3}, 0,
              {refining(scan({1, 2, 3}, 0, 0), 0x01), refining(scan({1, 2, 3}, 0, 0), 0x10), refining(scan({2}, 1, 5), 0x01),
               refining(scan({2}, 1, 5), 0x10), scan({1}, 1, 63), scan({3}, 1, 63)}),
         true},
        {"progressive, AC refinement before a first DC scan",
         spec(true, 16, {1}, 0, {refining(scan({1}, 1, 63), 0x10), scan({1}, 0, 0)}), false},
        {"progressive, AC refinement with data for 8 of 16 blocks",
         spec(true, 32, {1}, 0, {scan({1}, 0, 0), stopping(refining(scan({1}, 1, 63), 0x10), 8)}), false, true},
    };
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Jpeg(c.spec);
        const Decoded d = Decode(file);
        if (!c.decodes) {
            EXPECT_EQ(d.format, fmt_invalid);
            if (c.madeUpByTheDecoder) {
                EXPECT_TRUE(DecoderAloneDecodes(file));
            }
            continue;
        }
        ASSERT_NE(d.format, fmt_invalid);
        EXPECT_EQ(d.pixels, Bytes(d.pixels.size(), 128));  // every block is zeros: mid grey
    }
}

TEST(DecoderInput, EveryPrefixIsUndecodableOrDecodesAsTheWhole)
{
    std::vector<Bytes> files;
    for (const ShortCase& c : ShortCases())
        files.push_back(c.file);
    for (const PacketCase& c : PacketCases())
        files.push_back(c.file);
    files.push_back(Hdr(40, 2, true));
    files.push_back(PalettePng(4, 5, 7, 3, [](uint32_t x, uint32_t y) { return (x + y) % 16; }));
    files.push_back(Bmp(8, 3, 5, 3, [](uint32_t x, uint32_t y) { return (x * y) % 9; }));
    JpegSpec colour;
    colour.width = colour.height = 16;
    colour.components = {1, 2, 3};
    colour.restartInterval = 1;
    colour.scans = {JpegScan{{1, 2, 3}}};
    files.push_back(Jpeg(colour));
    JpegSpec progressive = colour;
    progressive.progressive = true;
    progressive.restartInterval = 3;
    progressive.scans = {JpegScan{{1, 2, 3}, 0, 0}, JpegScan{{1}, 1, 63}, JpegScan{{2}, 1, 63}, JpegScan{{3}, 1, 63},
                         JpegScan{{1}, 1, 63, true, 0x10}};
    files.push_back(Jpeg(progressive));
    files.push_back(Psd(4, 30, 3, true, true, 16));
    files.push_back(Bmp(4, 16, 7, 3, [](uint32_t x, uint32_t y) { return (x + 5 * y) % 16; }, 12));
    for (const GifCase& c : GifCases())
        files.push_back(Gif(c.spec));
    for (const Bytes& file : files) {
        const Decoded whole = Decode(file);
        ASSERT_NE(whole.format, fmt_invalid);
        for (uint64_t length = 0; length < file.size(); ++length) {
            const Decoded d = Decode(file, length);
            if (d.format != fmt_invalid) {
                ASSERT_EQ(d.pixels, whole.pixels) << length;
            }
        }
    }
}

TEST(DecoderInput, RunLengthFilesDecodeAsWritten)
{
    for (const PacketCase& c : PacketCases()) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.file);
        ASSERT_NE(d.format, fmt_invalid);
        ASSERT_EQ(uint32_t(d.channels), c.channels);
        EXPECT_EQ(d.pixels, RunPixels(uint32_t(d.width), uint32_t(d.height), c.channels, c.colour));
    }
}

// Files whose packets do not cover every texel they declare, or that leave colour channels to
// the decoder: refused before the decoder allocates their image.
TEST(DecoderInput, PacketFilesShortOfTheirTexelsAreUndecodable)
{
    auto withSize = [](Bytes file, uint32_t width, uint32_t height) {  // a TGA's sides
        file[12] = uint8_t(width), file[13] = uint8_t(width >> 8), file[14] = uint8_t(height), file[15] = uint8_t(height >> 8);
        return file;
    };
    const Bytes tga = RleTga(11, 16, 16, 8);
    const Bytes psd = Psd(3, 20, 3, true);
    const size_t psdCounts = 26 + 12 + 2;  // header, three empty sections, compression
    const Bytes psd16 = Psd(3, 20, 3, true, false, 16);
    Bytes pic = Pic(4, 4, {{0, 0xE0}});
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"TGA header of 16384 x 16384 without packets", withSize(Cut(tga, 18), 16384, 16384)},
        {"TGA of 16 x 16, one packet for 2 texels", Cut(tga, 20)},
        {"TGA of 16 x 16, its last literal packet cut short", Cut(tga, tga.size() - 1)},
        {"TGA header of 17 bytes, an id past the end", Bytes{'P', 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, '5', '5', ' ', '0', ' '}},
        {"PSD raw, 4096 x 4096 without planes", Changed(Cut(Psd(3, 1, 1, false), 40), 14, {0, 0, 0x10, 0, 0, 0, 0x10, 0})},
        {"PSD PackBits, 4096 x 4096 without planes", Changed(Cut(Psd(3, 1, 1, true), 40), 14, {0, 0, 0x10, 0, 0, 0, 0x10, 0})},
        {"PSD raw, the last plane cut short", Cut(Psd(3, 7, 3, false), 40 + 7 * 3 * 3 - 1)},
        {"PSD PackBits, the last run cut short", Cut(psd, psd.size() - 1)},
        {"PSD PackBits, the row counts cut short", Cut(psd, psdCounts + 5)},
        {"PSD PackBits, a row count one too many", Changed(psd, psdCounts, {psd[psdCounts], uint8_t(psd[psdCounts + 1] + 1)})},
        {"PSD PackBits of 16-bit samples, the last run cut short", Cut(psd16, psd16.size() - 1)},
        {"PSD PackBits of 16-bit samples, a row count one too many",
         Changed(psd16, psdCounts, {psd16[psdCounts], uint8_t(psd16[psdCounts + 1] + 1)})},
        {"PSD of two channels", Psd(2, 7, 3, false)},
        {"PIC whose packet list ends early", Cut(Pic(4, 4, {{0, 0xC0}, {0, 0x20}}), 108)},
        {"PIC whose pixel data is cut short", Cut(pic, 111)},
        {"PIC ending with its last packet header", Cut(pic, 108)},
        {"PIC without a packet for blue", Pic(4, 4, {{0, 0xC0}, {1, 0x10}})},
        {"PIC with a packet of an unknown kind", Changed(pic, 106, {3})},
        {"PIC mixed run-length, a run past the row", Changed(Pic(4, 1, {{2, 0xE0}}), 108, {132})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.file).format, fmt_invalid);
    }
}

// The decoder copies PNM samples as they are; they are scaled from the file's largest value to
// 255 (to the nearest, ties to even), two-byte samples read big-endian, as the Python imaging
// library reads them.
TEST(DecoderInput, PnmSamplesAreScaledFromTheLargestValue)
{
    auto pnm = [](const std::string& header, Bytes samples) {
        Bytes b;
        Append(b, header);
        b.insert(b.end(), samples.begin(), samples.end());
        return b;
    };
    const struct {
        Bytes file;
        Bytes expected;  // empty: refused
    } cases[] = {
        {pnm("P5 2 1 65535\n", {0x12, 0x34, 0xAB, 0xCD}), {18, 171}},
        {pnm("P5 2 1 100\n", {50, 100}), {128, 255}},
        {pnm("P5 4 1 10\n", {1, 3, 10, 11}), {26, 76, 255, 255}},
        {pnm("P6 2 1 1000\n", {0, 0, 0, 1, 0, 2, 1, 0xF4, 3, 0xE8, 0xFF, 0xFF}), {0, 0, 1, 128, 255, 255}},
        {pnm("P5\n# a comment\n3 1\n255\n", {0, 77, 255}), {0, 77, 255}},
        {pnm("P5 2 1 0\n", {0, 1}), {}},
        {pnm("P5 2 1 1000\n", {0, 1, 2}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file.begin(), c.file.begin() + 10));
        const Decoded d = Decode(c.file);
        if (c.expected.empty()) {
            EXPECT_EQ(d.format, fmt_invalid);
            continue;
        }
        ASSERT_NE(d.format, fmt_invalid);
        EXPECT_EQ(d.pixels, c.expected);
    }
}

TEST(DecoderInput, GifImagesDecodeAsWritten)
{
    for (const GifCase& c : GifCases()) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(Gif(c.spec));
        ASSERT_NE(d.format, fmt_invalid);
        EXPECT_EQ(d.width, int32_t(c.spec.screenWidth));
        EXPECT_EQ(d.height, int32_t(c.spec.screenHeight));
        EXPECT_EQ(d.pixels, GifPixels(c.spec));
    }
}

// The decoder leaves the texels a GIF's first image does not reach transparent black and
// reports success; a file whose bytes cannot make that image is refused before the decoder
// allocates its screen.
TEST(DecoderInput, GifImagesShortOfTheirFrameAreUndecodable)
{
    auto drawing = [](uint64_t drawn, bool interlaced = false) {
        GifSpec s;
        s.screenWidth = s.width = 9;
        s.screenHeight = s.height = 6;
        s.interlaced = interlaced;
        s.drawn = drawn;
        return s;
    };
    const Bytes whole = Gif(drawing(~uint64_t(0)));
    const size_t descriptor = 13 + 3 * 16;  // after the header and the screen's palette
    const size_t data = descriptor + 10;    // the code size, then the sub-blocks
    Bytes claim = {'G', 'I', 'F', '8', '9', 'a', 0xD8, 0x59, 0xD8, 0x59, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const struct {
        const char* name;
        Bytes file;
        bool madeUpByTheDecoder;  // the image decoder alone makes up the rest and succeeds
    } cases[] = {
        {"end code after 53 of 54 texels", Gif(drawing(53)), true},
        {"end code after 40 of 54 texels, interlaced", Gif(drawing(40, true)), true},
        {"no code before the end code", Gif(drawing(0)), true},
        {"cut inside its data", Cut(whole, whole.size() - 8), true},
        {"cut after its code size", Cut(whole, data + 1), true},
        {"cut before its code size", Cut(whole, data), true},
        {"19-byte header of 23000 x 23000 and a palette", claim, false},
        {"trailer in place of an image", Changed(whole, descriptor, {0x3B}), false},
        {"frame past the screen", Changed(whole, descriptor + 1, {1}), false},
        {"code size 13", Changed(whole, data, {13}), false},
        {"data not starting with a clear code", Changed(whole, data + 2, {0x05}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.file).format, fmt_invalid);
        if (c.madeUpByTheDecoder) {
            EXPECT_TRUE(DecoderAloneDecodes(c.file));
        }
    }
}

// GIF and JPEG files as other writers make them (baseline, progressive with refinement scans,
// restart intervals; single, animated, interlaced, transparent) decode exactly as the image
// decoder alone decodes them.
TEST(DecoderInput, FilesOtherWritersMakeDecodeAsTheDecoderAloneDecodesThem)
{
    const char* names[] = {"palette_c4_pillow.gif", "animated_c4_pillow.gif", "interlaced_c4_magick.gif",
                           "transparent_pillow.gif", "palette_64x64_pillow.gif", "palette.gif",
                           "baseline_420_pillow.jpg", "progressive_444_pillow.jpg", "restart_1_mcu_cjpeg.jpg",
                           "progressive_restart_3_blocks_cjpeg.jpg", "grey_progressive_restart_2_blocks_cjpeg.jpg",
                           "grey_magick.jpg", "grey_8x8_pillow.jpg", "rgb_c3.jpg", "grey_c1.jpg"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(TEXMILL_FIXTURES_DIR) + "/image/" + name, std::ios::binary);
        ASSERT_TRUE(in.good());
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int w = 0, h = 0, channels = 0;
        stbi_uc* alone = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 0);
        ASSERT_NE(alone, nullptr);
        const Bytes expected(alone, alone + size_t(w) * size_t(h) * size_t(channels));
        stbi_image_free(alone);
        const Decoded d = Decode(file);
        ASSERT_NE(d.format, fmt_invalid);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        EXPECT_EQ(d.channels, channels);
        EXPECT_EQ(d.pixels, expected);
    }
}

// Radiance files decoded to 32-bit float, and the scanline walk that both decoding roads make
// before the image decoder sees such a file. Files are written by the image writer in the test
// (run-length scanlines from width 8 on, flat ones below) or put together byte by byte.
#include "image/DecodeImage.h"
#include "image/DecodeRadiance.h"
#include "image/RadianceScanlines.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// w x h RGB texels from 1/64 to a few thousand, with every channel differing.
std::vector<float> Scene(int w, int h)
{
    std::vector<float> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::ldexp(1.0f + float(i % 7) / 8.0f, int(i % 19) - 6);
    return rgb;
}

std::string WriteHdr(int w, int h, const std::vector<float>& rgb)
{
    std::string file;
    stbi_write_hdr_to_func(Append, &file, w, h, 3, rgb.data());
    return file;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The float load of the decoder itself, for comparison; empty when it fails.
std::vector<float> DecoderFloats(const std::string& file)
{
    int w = 0, h = 0, c = 0;
    float* p = stbi_loadf_from_memory(Bytes(file), int(file.size()), &w, &h, &c, 0);
    if (!p)
        return {};
    std::vector<float> values(p, p + size_t(w) * h * c);
    stbi_image_free(p);
    return values;
}

bool Complete(const std::string& file) { return RadianceScanlinesComplete(Bytes(file), file.size()); }

const std::string kHeader = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";

// A header and resolution line for w x h, then the given pixel bytes.
std::string Handmade(const std::string& resolution, const std::vector<uint8_t>& data)
{
    return kHeader + resolution + "\n" + std::string(data.begin(), data.end());
}

// One run-length scanline of width w whose colour channels hold v and exponents 129, in runs
// of at most 127.
std::vector<uint8_t> RunScanline(int w, uint8_t v)
{
    std::vector<uint8_t> line = {2, 2, uint8_t(w >> 8), uint8_t(w & 255)};
    for (int c = 0; c < 4; ++c)
        for (int left = w; left > 0; left -= 127) {
            line.push_back(uint8_t(128 + std::min(left, 127)));
            line.push_back(c == 3 ? 129 : v);
        }
    return line;
}

} // namespace

TEST(DecodeRadiance, KeepsTheStoredValues)
{
    for (int w : {5, 20}) {  // flat, then run-length scanlines
        const std::vector<float> scene = Scene(w, 6);
        const std::string file = WriteHdr(w, 6, scene);
        ASSERT_TRUE(Complete(file)) << w;
        uint64_t size = file.size();
        TImageSurfaces d;
        DecodeRadianceFromMemory(Bytes(file), &size, &d);
        EXPECT_EQ(size, file.size());
        ASSERT_EQ(d.format, fmt_float32_c3) << w;
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, 6);
        EXPECT_EQ(d.depth, 1);
        EXPECT_EQ(d.mipCount, 1);
        EXPECT_EQ(d.flags, 0);
        ASSERT_NE(d.owned, nullptr);
        EXPECT_EQ(d.surfaces[0].data, d.owned);
        EXPECT_EQ(d.surfaces[0].rowPitch, w * 12);
        EXPECT_EQ(d.surfaces[1].data, nullptr);
        std::vector<float> decoded(scene.size());
        std::memcpy(decoded.data(), d.owned, decoded.size() * 4);
        EXPECT_EQ(decoded, DecoderFloats(file)) << w;
        float largest = 0.0f;
        for (size_t i = 0; i < scene.size(); i += 3) {
            // RGBE keeps 8 bits of mantissa under the texel's largest channel.
            const float step = std::max({scene[i], scene[i + 1], scene[i + 2]}) / 128.0f;
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(decoded[i + c], scene[i + c], step) << w << " " << i;
                largest = std::max(largest, decoded[i + c]);
            }
        }
        EXPECT_GT(largest, 1000.0f);
    }
}

TEST(DecodeRadiance, TheOtherSignatureToo)
{
    std::string file = WriteHdr(8, 2, Scene(8, 2));
    ASSERT_EQ(file.compare(0, 11, "#?RADIANCE\n"), 0);
    file.replace(0, 11, "#?RGBE\n");
    uint64_t size = file.size();
    TImageSurfaces d;
    DecodeRadianceFromMemory(Bytes(file), &size, &d);
    EXPECT_EQ(d.format, fmt_float32_c3);
    EXPECT_EQ(d.width, 8);
}

TEST(DecodeRadiance, OtherFilesGiveNothing)
{
    // A PNG, which the float load would read too (as linear values); this decoder takes only
    // Radiance files.
    std::string png;
    const std::vector<uint8_t> pixels(4 * 4 * 3, 200);
    stbi_write_png_to_func(Append, &png, 4, 4, 3, pixels.data(), 12);
    for (const std::string& file : {png, std::string("#?RADIANCE"), std::string()}) {
        uint64_t size = file.size();
        TImageSurfaces d;
        DecodeRadianceFromMemory(Bytes(file), &size, &d);
        EXPECT_EQ(d.format, fmt_invalid);
        EXPECT_EQ(d.owned, nullptr);
        EXPECT_EQ(d.surfaces[0].data, nullptr);
    }
}

// Every file cut short, flat or run-length, is refused by both roads before the decoder reads
// past its end (or, inside a run-length scanline, forever); the whole file is read.
TEST(RadianceScanlines, EveryPrefixIsRefused)
{
    for (int w : {5, 9}) {
        const std::string file = WriteHdr(w, 3, Scene(w, 3));
        EXPECT_TRUE(Complete(file));
        for (size_t n = 0; n < file.size(); ++n) {
            const std::string prefix = file.substr(0, n);
            EXPECT_FALSE(Complete(prefix)) << w << " " << n;
            for (bool asFloat : {true, false}) {
                uint64_t size = n;
                TImageSurfaces d;
                if (asFloat)
                    DecodeRadianceFromMemory(Bytes(prefix), &size, &d);
                else
                    DecodeImageFromMemory(Bytes(prefix), &size, &d);
                ASSERT_EQ(d.format, fmt_invalid) << w << " " << n << " " << asFloat;
                ASSERT_EQ(d.owned, nullptr);
            }
        }
    }
}

TEST(RadianceScanlines, HandmadeFiles)
{
    const std::vector<uint8_t> line = RunScanline(8, 130);
    std::vector<uint8_t> twoLines = line;
    twoLines.insert(twoLines.end(), line.begin(), line.end());
    // A scanline that does not start like a run-length one is the first flat texel; the rest of
    // the image then follows flat.
    std::vector<uint8_t> flat(8 * 2 * 4, 128);
    std::vector<uint8_t> literals = {2, 2, 0, 8};
    for (int c = 0; c < 4; ++c) {
        literals.push_back(8);
        literals.insert(literals.end(), 8, uint8_t(100 + c));
    }
    struct Case {
        const char* what;
        std::string file;
        bool complete;
    };
    auto with = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    const Case cases[] = {
        {"runs", Handmade("-Y 2 +X 8", twoLines), true},
        {"literal spans", Handmade("-Y 1 +X 8", literals), true},
        {"flat after the first texel", Handmade("-Y 2 +X 8", flat), true},
        {"flat one texel short", Handmade("-Y 2 +X 8", std::vector<uint8_t>(flat.begin(), flat.end() - 4)), false},
        {"a count of 0", Handmade("-Y 1 +X 8", with(line, 4, 0)), false},
        {"cut inside a scanline", Handmade("-Y 1 +X 8", std::vector<uint8_t>(line.begin(), line.begin() + 6)), false},
        {"a scanline missing", Handmade("-Y 2 +X 8", line), false},
        {"a run past the scanline", Handmade("-Y 1 +X 8", with(line, 4, 128 + 9)), false},
        {"literals past the scanline", Handmade("-Y 1 +X 8", with(literals, 4, 9)), false},
        {"scanline length not the width", Handmade("-Y 1 +X 8", with(line, 3, 9)), false},
        {"width 0", Handmade("-Y 1 +X 0", {}), false},
        {"negative height", Handmade("-Y -2 +X 8", twoLines), false},
        {"sides the wrong way round", Handmade("+X 8 -Y 2", twoLines), false},
        {"no FORMAT line", "#?RADIANCE\n\n-Y 2 +X 8\n" + std::string(twoLines.begin(), twoLines.end()), false},
        {"no signature", "#?RADIANC\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n" +
                             std::string(twoLines.begin(), twoLines.end()), false},
        // 8192 x 8192 would take 768 MiB of floats, allocated before the scanlines are read;
        // the bytes hold one of them.
        {"large sides, one scanline", Handmade("-Y 8192 +X 8192", RunScanline(8192, 130)), false},
        {"huge flat sides", Handmade("-Y 16384 +X 7", std::vector<uint8_t>(64, 128)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Complete(c.file), c.complete) << c.what;
        uint64_t size = c.file.size();
        TImageSurfaces d;
        DecodeRadianceFromMemory(Bytes(c.file), &size, &d);
        EXPECT_EQ(d.format, c.complete ? fmt_float32_c3 : fmt_invalid) << c.what;
        if (c.complete) {
            std::vector<float> decoded(size_t(d.width) * d.height * 3);
            std::memcpy(decoded.data(), d.owned, decoded.size() * 4);
            EXPECT_EQ(decoded, DecoderFloats(c.file)) << c.what;
        }
    }
}

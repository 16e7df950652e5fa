// Radiance (.hdr) sources through the built executable. Into HDR files and BC6H DDS they keep
// their range (values above 1 survive); into every other output they take the image decoder's
// tone-mapped 8-bit road, byte for byte as they always have.
#include "blocks/HashStream.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/DdsTestImages.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace TexmillTest;

namespace {

std::string Converting(const std::string& source, const std::string& destination)
{
    return "texmill: Converting " + source + " to " + destination + "...\n";
}

void ExpectConverted(const CliResult& r, const std::string& source, const std::string& destination)
{
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(MaskHashes(r.out), Converting(source, destination) + kRecordedLine);
    EXPECT_EQ(r.err, "");
}

// XXH3-128 of bytes in the cache's text form.
std::string HashText(const std::string& bytes)
{
    VEK::HashXXH3_128 hash;
    hash.Update(bytes.data(), bytes.size());
    const Blob digest = hash.Final();
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint64_t i = 0; i < digest.size; ++i) {
        text += digits[digest.data[i] >> 4];
        text += digits[digest.data[i] & 15];
    }
    return text;
}

// w x h RGB texels of a smooth scene with a wide range: red climbs from 0.02 to several
// hundred along the diagonal, green and blue stay near 1 and below it.
std::vector<float> HdrScene(int w, int h)
{
    std::vector<float> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* t = &rgb[(size_t(y) * w + x) * 3];
            t[0] = 0.02f * std::exp2(0.5f * float(x + y));
            t[1] = 0.5f + 0.125f * float(x);
            t[2] = 0.05f * float(1 + y);
        }
    return rgb;
}

// A Radiance file of w x h RGB texels, as the image writer makes it (run-length scanlines when
// w is 8 or more).
std::string EncodeHdr(int w, int h, const std::vector<float>& rgb)
{
    std::string file;
    stbi_write_hdr_to_func(AppendToString, &file, w, h, 3, rgb.data());
    return file;
}

} // namespace

// The tone-mapped road for the 8-bit outputs: the bytes these conversions gave before the float
// road existed.
TEST(RadianceCli, EightBitOutputsKeepTheToneMappedRoad)
{
    const std::string hdr = EncodeHdr(20, 12, HdrScene(20, 12));
    struct Case {
        const char* out;
        const char* hash;
    };
    const Decoded toneMapped = DecodeFile(hdr);
    ASSERT_EQ(toneMapped.channels, 3);
    for (const Case& c : {Case{"out.png", "7056943A352F5CC134C65FBF31E14D94"},
                          Case{"out.bmp", "7B15F4CAE2FA0249441C8DAA45CAC248"},
                          Case{"out.tga", "F70F329BE4C7E11D283A268C0D9D8F4F"}}) {
        CliFolder folder;
        folder.WriteFile("in.hdr", hdr);
        ExpectConverted(folder.Run({"in.hdr", c.out, "--mips", "1"}), "in.hdr", c.out);
        const std::string file = folder.ReadFile(c.out);
        EXPECT_EQ(HashText(file), c.hash) << c.out;
        EXPECT_EQ(DecodeFile(file).pixels, toneMapped.pixels) << c.out;
    }
}

// DDS with the 8-bit block formats encodes the tone-mapped pixels, exactly as from a PNG of them.
TEST(RadianceCli, EightBitBlockFormatsEncodeTheToneMappedPixels)
{
    const std::string hdr = EncodeHdr(20, 12, HdrScene(20, 12));
    const Decoded toneMapped = DecodeFile(hdr);
    ASSERT_EQ(toneMapped.channels, 3);
    const std::string png = EncodePng(20, 12, 3, toneMapped.pixels);
    for (const char* compression : {"BC1", "BC3", "BC7"}) {
        CliFolder folder;
        folder.WriteFile("in.hdr", hdr);
        folder.WriteFile("in.png", png);
        const std::vector<std::string> options = {"--compression", compression, "--mips", "0"};
        std::vector<std::string> fromHdr = {"in.hdr", "hdr.dds"}, fromPng = {"in.png", "png.dds"};
        fromHdr.insert(fromHdr.end(), options.begin(), options.end());
        fromPng.insert(fromPng.end(), options.begin(), options.end());
        ExpectConverted(folder.Run(fromHdr), "in.hdr", "hdr.dds");
        ExpectConverted(folder.Run(fromPng), "in.png", "png.dds");
        const std::string file = folder.ReadFile("hdr.dds");
        EXPECT_GT(file.size(), 148u) << compression;
        EXPECT_EQ(file, folder.ReadFile("png.dds")) << compression;
    }
}

// The compiled conversion loops against the rules' own encoders: every pair of uncompressed
// formats, on random pixels salted with the float values that take the special paths (Inf, NaN,
// subnormals, the edges of the half range), tight and with padded rows, must give the same
// bytes, including the bytes that no channel writes.
#include "convert/CompiledConversion.h"
#include "convert/ConvertUncompressed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

const PixelFormatDesc& D(PixelFormat f) { return GetPixelFormatDesc(f); }

bool IsUncompressed(PixelFormat f)
{
    const PixelFormatDesc& d = D(f);
    return d.blockSize == 1 && d.channelCount > 0 && d.bitsPerPixel % 8 == 0;
}

// Calls the default encoder through a different callable, so that the rules run per pixel.
struct PerPixel {
    VEK::TDefaultEncoder inner;
    void operator()(const VEK::TConversionRule& rule, uint8_t* dst, const uint8_t* src) const
    {
        inner(rule, dst, src);
    }
};

// ConvertUncompressed's own rules, run with their encoders as they are or wrapped.
template <typename Wrap>
void ConvertWithRules(int32_t width, int32_t height, PixelFormat dstFormat, int32_t dstPitch, uint8_t* dst,
                      PixelFormat srcFormat, int32_t srcPitch, const uint8_t* src, Wrap wrap)
{
    TPitchedConversionRule rules[4];
    float constants[4] = {};
    const int32_t count =
        BuildUncompressedConversionRules(D(dstFormat), dstPitch, dst, D(srcFormat), srcPitch, src, rules, constants);
    for (int32_t i = 0; i < count; ++i)
        rules[i].encoder = wrap(*rules[i].encoder.target<VEK::TDefaultEncoder>());
    RunConversionRules(width, height, rules, count);
}

VEK::TConversionEncoder AsIs(VEK::TDefaultEncoder e) { return e; }
VEK::TConversionEncoder OnePixelAtATime(VEK::TDefaultEncoder e) { return PerPixel{e}; }

// Random bytes, with every other 32-bit word (or pair of 16-bit words) taken from the values
// that the float paths treat apart.
std::vector<uint8_t> SaltedPixels(size_t size, uint32_t seed)
{
    static const uint32_t kFloats[] = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u, 0x7F800001u, 0x00000001u,
                                       0x80000001u, 0x007FFFFFu, 0x477FF000u, 0x477FE000u, 0x477FEFFFu, 0xC77FF000u,
                                       0x38800000u, 0x387FC000u, 0x33800000u, 0x80000000u, 0x3F800000u, 0x3F000000u,
                                       0xC0000000u, 0x4F800000u, 0xCF000000u, 0x5F800000u, 0x437F0000u, 0x3B808081u};
    static const uint16_t kHalves[] = {0x7C00, 0xFC00, 0x7E00, 0x7C01, 0xFE01, 0x0001, 0x8001, 0x03FF,
                                       0x0400, 0x7BFF, 0xFBFF, 0x3C00, 0xBC00, 0x3800, 0x0000, 0x8000};
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t word = rng();
        switch (rng() % 4) {
        case 0: word = kFloats[rng() % std::size(kFloats)]; break;
        case 1: word = kHalves[rng() % std::size(kHalves)] | uint32_t(kHalves[rng() % std::size(kHalves)]) << 16; break;
        default: break;
        }
        std::memcpy(&bytes[i], &word, 4);
    }
    for (size_t i = size & ~size_t(3); i < size; ++i)
        bytes[i] = uint8_t(rng());
    return bytes;
}

struct Layout {
    const char* what;
    int32_t width;
    int32_t height;
    int32_t extraSrcPitch;  // bytes after each row
    int32_t extraDstPitch;
};

const Layout kLayouts[] = {
    {"tight", 37, 5, 0, 0},
    {"padded source rows", 9, 4, 3, 0},
    {"padded destination rows", 7, 3, 0, 5},
    {"one pixel", 1, 1, 0, 0},
};

TEST(CompiledConversion, EveryFormatPairGivesTheRulesBytes)
{
    int32_t pairs = 0;
    for (int32_t s = 0; s < kPixelFormatCount; ++s) {
        for (int32_t d = 0; d < kPixelFormatCount; ++d) {
            const PixelFormat src = PixelFormat(s), dst = PixelFormat(d);
            if (!IsUncompressed(src) || !IsUncompressed(dst))
                continue;
            ++pairs;
            for (const Layout& l : kLayouts) {
                const int32_t srcPitch = l.width * D(src).bitsPerPixel / 8 + l.extraSrcPitch;
                const int32_t dstPitch = l.width * D(dst).bitsPerPixel / 8 + l.extraDstPitch;
                const std::vector<uint8_t> pixels = SaltedPixels(size_t(srcPitch) * l.height, uint32_t(s * 131 + d));
                // Destinations start from random bytes too: what no channel writes must stay.
                const std::vector<uint8_t> before = SaltedPixels(size_t(dstPitch) * l.height, uint32_t(d * 7 + s));
                std::vector<uint8_t> expected = before, converted = before, compiled = before;
                ConvertWithRules(l.width, l.height, dst, dstPitch, expected.data(), src, srcPitch, pixels.data(),
                                 OnePixelAtATime);
                ConvertUncompressed(l.width, l.height, D(dst), dstPitch, converted.data(), D(src), srcPitch,
                                    pixels.data());
                ConvertWithRules(l.width, l.height, dst, dstPitch, compiled.data(), src, srcPitch, pixels.data(),
                                 AsIs);
                ASSERT_EQ(converted, expected) << D(src).name << " -> " << D(dst).name << ", " << l.what;
                ASSERT_EQ(compiled, expected) << D(src).name << " -> " << D(dst).name << ", " << l.what;
            }
        }
    }
    EXPECT_GT(pairs, 1000);
}

// The road's layouts must take the loops, not fall back to the per-pixel encoders.
TEST(CompiledConversion, RoadLayoutsTakeTheLoops)
{
    const PixelFormat sources[] = {fmt_unorm8_c1, fmt_unorm8_c3, fmt_unorm8_bgr, fmt_unorm8_c4,  fmt_unorm8_bgra,
                                   fmt_unorm8_bgrx, fmt_srgb8_c4, fmt_float32_c1, fmt_float32_c3, fmt_float32_c4,
                                   fmt_float16_c1, fmt_float16_c4};
    const PixelFormat destinations[] = {fmt_unorm8_c4, fmt_float16_c4, fmt_float32_c4};
    for (PixelFormat src : sources) {
        for (PixelFormat dst : destinations) {
            std::vector<uint8_t> in(size_t(4) * D(src).bitsPerPixel / 8), out(size_t(4) * D(dst).bitsPerPixel / 8);
            TPitchedConversionRule rules[4];
            float constants[4] = {};
            const int32_t count = BuildUncompressedConversionRules(D(dst), 2 * D(dst).bitsPerPixel / 8, out.data(),
                                                                   D(src), 2 * D(src).bitsPerPixel / 8, in.data(),
                                                                   rules, constants);
            EXPECT_TRUE(RunCompiledConversionRules(2, 2, rules, count)) << D(src).name << " -> " << D(dst).name;
        }
    }
}

TEST(CompiledConversion, LeavesOtherRulesToTheirEncoders)
{
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dst[8] = {};
    TPitchedConversionRule rule;
    MakeConversionRule(rule, PerPixel{{0, 0}}, 0, D(fmt_unorm8_c1), dst, D(fmt_unorm8_c1), src);
    rule.dstPitch = rule.srcPitch = 2;
    EXPECT_FALSE(RunCompiledConversionRules(2, 1, &rule, 1)) << "another encoder";

    const uint16_t packed[2] = {0xFFFF, 0x1234};
    MakeConversionRule(rule, VEK::TDefaultEncoder{0, 0}, 0, D(fmt_unorm8_c4), dst, D(fmt_unorm_b5g6r5),
                       reinterpret_cast<const uint8_t*>(packed));
    rule.dstPitch = 8;
    rule.srcPitch = 4;
    EXPECT_FALSE(RunCompiledConversionRules(2, 1, &rule, 1)) << "packed channels";
}

// A constant source that a rule writes over changes while the rules run: the loops leave it to
// the encoders, which read it anew for every pixel.
TEST(CompiledConversion, ConstantWrittenByARuleIsReadPerPixel)
{
    std::vector<uint8_t> buffer = {10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<uint8_t> reference = buffer;
    auto run = [](std::vector<uint8_t>& b, bool perPixel) {
        TPitchedConversionRule rules[2];
        // Rule 0 copies byte 1 of each pixel into byte 0; rule 1 reads byte 0 of pixel 0 as a
        // constant and writes it to byte 2 of every pixel.
        for (TPitchedConversionRule& r : rules) {
            r.dstBits = r.srcBits = 8;
            r.dstBytesPerPixel = 4;
            r.dstPitch = 8;
        }
        const VEK::TDefaultEncoder e{0, 0};
        rules[0].encoder = perPixel ? VEK::TConversionEncoder(PerPixel{e}) : VEK::TConversionEncoder(e);
        rules[0].dst = b.data();
        rules[0].src = b.data();
        rules[0].srcBitOffset = 8;
        rules[0].srcBytesPerPixel = 4;
        rules[0].srcPitch = 8;
        rules[1].encoder = rules[0].encoder;
        rules[1].dst = b.data();
        rules[1].dstBitOffset = 16;
        rules[1].src = b.data();
        RunConversionRules(2, 1, rules, 2);
    };
    run(buffer, false);
    run(reference, true);
    EXPECT_EQ(buffer, reference);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{20, 20, 20, 40, 60, 60, 20, 80}));
}

// The 8-bit tables are cached per thread; filling the cache and then converting with one cached
// and one new table must not let the new one take the cached one's place while it is read.
TEST(CompiledConversion, TablesOfOneConversionStayItsOwn)
{
    std::thread([] {
        std::vector<uint8_t> src(64);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 4 + 1);
        // rules[j] makes byte j of every 2-byte destination pixel from the source's byte.
        auto convert = [&](std::initializer_list<VEK::TConversionEncoder> encoders) {
            std::vector<uint8_t> dst(src.size() * 2, 0);
            TPitchedConversionRule rules[4];
            int32_t j = 0;
            for (const VEK::TConversionEncoder& e : encoders) {
                TPitchedConversionRule& r = rules[j];
                r.encoder = e;
                r.dst = dst.data();
                r.dstBitOffset = 8 * j++;
                r.dstBits = r.srcBits = 8;
                r.src = src.data();
                r.dstBytesPerPixel = 2;
                r.srcBytesPerPixel = 1;
                r.dstPitch = int32_t(dst.size());
                r.srcPitch = int32_t(src.size());
            }
            RunConversionRules(int32_t(src.size()), 1, rules, j);
            return dst;
        };
        const VEK::TDefaultEncoder pairs[] = {{1, 0}, {1, 2}, {1, 4}, {1, 5}, {5, 0}, {5, 1}, {4, 1}, {2, 1}};
        for (const VEK::TDefaultEncoder& e : pairs)
            convert({e});
        const VEK::TDefaultEncoder cached = pairs[0], fresh = {0, 1};
        EXPECT_EQ(convert({cached, fresh}), convert({PerPixel{cached}, PerPixel{fresh}}));
    }).join();
}

} // namespace

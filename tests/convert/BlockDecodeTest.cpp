/*
 * Tests DecodeBlockImage, which turns a level of 4x4 compressed blocks into RGBA8 texels, against
 * per-block reference decoders: squish for BC1 to BC3 and DecodeBC7Block for BC7. Each test builds
 * a Level with MakeLevel: pseudo-random source blocks, and a destination pre-filled with a guard
 * byte plus 16 spare bytes. It then calls DecodeBlockImage and has ExpectDecoded rebuild the whole
 * expected destination block by block. Because every byte is compared, a write past the image or
 * into row padding shows up as a changed guard byte. Further tests pin down the BC1 fallback for
 * other formats, BC1 three-colour mode, invalid BC7 blocks and inputs that must be refused.
 */
#include "convert/BC7Decode.h"
#include "convert/BlockDecode.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <vector>

namespace {

// Marks every destination byte the decoder must leave alone: the extra bytes at the end of each
// row and the 16 bytes past the last row.
constexpr uint8_t kGuard = 0xA5;

void Fill(std::vector<uint8_t>& v, uint32_t seed)
{
    for (uint8_t& b : v) {
        // Linear congruential step. Each byte takes bits 24 to 31 of the new state, so a given
        // seed always yields the same source blocks and a failing case can be rerun.
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
}

// One 4x4 block decoded whole, the reference for each block of a level.
using BlockReference = void (*)(const uint8_t* block, uint8_t* rgba);

// squish::Decompress writes the 16 texels of one block as 64 RGBA bytes, row by row. kDxt1, kDxt3
// and kDxt5 are the squish names for BC1, BC2 and BC3.
void SquishDxt1(const uint8_t* block, uint8_t* rgba) { squish::Decompress(rgba, block, squish::kDxt1); }
void SquishDxt3(const uint8_t* block, uint8_t* rgba) { squish::Decompress(rgba, block, squish::kDxt3); }
void SquishDxt5(const uint8_t* block, uint8_t* rgba) { squish::Decompress(rgba, block, squish::kDxt5); }

// srcPitch is the byte step between rows of blocks and dstPitch the byte step between rows of
// texels. Either may include extra bytes that the decoder must skip.
struct Level {
    int32_t width, height, srcPitch, dstPitch;
    std::vector<uint8_t> src;
    std::vector<uint8_t> dst;
};

Level MakeLevel(int32_t width, int32_t height, int32_t bytesPerBlock, int32_t extraSrc, int32_t extraDst, uint32_t seed)
{
    Level l;
    l.width = width;
    l.height = height;
    // Rounds up to whole blocks, so a width of 5 gives 2 blocks and a width of 1 gives 1.
    const int32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    // The extraSrc bytes after each row of blocks hold random data, so a decoder that ignores
    // srcPitch reads garbage and fails the comparison.
    l.srcPitch = blocksWide * bytesPerBlock + extraSrc;
    l.dstPitch = width * 4 + extraDst;
    l.src.resize(size_t(l.srcPitch) * blocksHigh);
    Fill(l.src, seed);
    // For example, 5x7 with extraDst 5 gives dstPitch 25 and 25*7+16 = 191 bytes, all guard.
    l.dst.assign(size_t(l.dstPitch) * height + 16, kGuard);
    return l;
}

// Every texel of the level equals the reference decode of its block; every other byte keeps
// the guard value.
void ExpectDecoded(const Level& l, int32_t bytesPerBlock, BlockReference reference)
{
    std::vector<uint8_t> expected(l.dst.size(), kGuard);
    // Visits ceil(height/4) by ceil(width/4) blocks; a block is included as long as its first row
    // and column lie inside the image.
    for (int32_t by = 0; by * 4 < l.height; ++by) {
        for (int32_t bx = 0; bx * 4 < l.width; ++bx) {
            uint8_t rgba[64];
            reference(&l.src[size_t(by) * l.srcPitch + size_t(bx) * bytesPerBlock], rgba);
            // Clips partial edge blocks: in a 6-wide level, block column 1 copies only c = 0 and 1
            // (texels 4 and 5). The rest of the reference block is dropped, and the padding keeps
            // its guard value.
            for (int32_t r = 0; r < 4 && by * 4 + r < l.height; ++r)
                for (int32_t c = 0; c < 4 && bx * 4 + c < l.width; ++c)
                    std::memcpy(&expected[size_t(by * 4 + r) * l.dstPitch + size_t(bx * 4 + c) * 4], rgba + r * 16 + c * 4, 4);
        }
    }
    // ASSERT stops at the first wrong byte and reports its offset and the level size.
    ASSERT_EQ(expected.size(), l.dst.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(l.dst[i], expected[i]) << "byte " << i << " of " << l.width << "x" << l.height;
}

struct SquishCase {
    PixelFormat format;
    int32_t bytesPerBlock;
    BlockReference reference;
};

TEST(DecodeBlockImage, MatchesSquishOnEverySize)
{
    // BC1 blocks are 8 bytes; BC2 and BC3 blocks are 16 bytes, explicit or interpolated alpha
    // followed by a BC1-style colour half.
    const SquishCase formats[] = {
        {fmt_unorm_bc1, 8, SquishDxt1}, {fmt_unorm_bc2, 16, SquishDxt3}, {fmt_unorm_bc3, 16, SquishDxt5}};
    // Covers whole-block sizes, single-block and sub-block sizes (1x1, 2x2), partial edges in one
    // or both directions, a one-row strip and a one-column strip taller than two blocks.
    const int32_t sizes[][2] = {{6, 6}, {2, 2}, {1, 1}, {8, 8}, {6, 8}, {5, 7}, {4, 1}, {1, 9}, {13, 3}};
    uint32_t seed = 1;
    for (const SquishCase& f : formats) {
        for (const auto& s : sizes) {
            // With extra 0 both pitches are tight. Extra 5 pads both pitches by an amount that is
            // not a multiple of 4, so every row starts misaligned.
            for (int32_t extra : {0, 5}) {
                SCOPED_TRACE(testing::Message() << "format " << f.format << " " << s[0] << "x" << s[1] << " extra " << extra);
                Level l = MakeLevel(s[0], s[1], f.bytesPerBlock, extra, extra, seed++);
                DecodeBlockImage(l.width, l.height, f.format, l.srcPitch, l.src.data(), l.dstPitch, l.dst.data());
                ExpectDecoded(l, f.bytesPerBlock, f.reference);
            }
        }
    }
}

// Only BC2, BC3 and BC7 have decoders of their own: every other block format, the sRGB ones
// included, is read as BC1 from the first 8 bytes of each of its blocks.
TEST(DecodeBlockImage, OtherBlockFormatsDecodeAsBc1)
{
    const PixelFormat formats[] = {fmt_srgb_bc1, fmt_srgb_bc2, fmt_srgb_bc3, fmt_unorm_bc4, fmt_srgb_bc7};
    uint32_t seed = 700;
    for (PixelFormat format : formats) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        // The source pitch uses the format's real block size, so 16-byte formats still step 16
        // bytes per block even though only the first 8 are read as BC1.
        const int32_t bytesPerBlock = int32_t(GetBytesPerBlock(GetPixelFormatDesc(format)));
        // 6x5 gives 2x2 blocks with partial edges on both axes, plus different padding on source
        // (3) and destination (2).
        Level l = MakeLevel(6, 5, bytesPerBlock, 3, 2, seed++);
        DecodeBlockImage(l.width, l.height, format, l.srcPitch, l.src.data(), l.dstPitch, l.dst.data());
        ExpectDecoded(l, bytesPerBlock, SquishDxt1);
    }
}

TEST(DecodeBlockImage, SixBySixBc1WritesAllTexels)
{
    // 6x6 with tight pitches: dstPitch is 24, so the 36 texels fill bytes 0 to 143 and only the 16
    // trailing guard bytes follow.
    Level l = MakeLevel(6, 6, 8, 0, 0, 99);
    // Opaque blocks (first colour above the second), so no texel is transparent black.
    for (size_t b = 0; b < l.src.size(); b += 8) {
        // Bytes 0-1 and 2-3 are the two little-endian 16-bit endpoint colours. 0xFFFF followed by
        // 0x0000 makes the first greater, which selects four-colour mode.
        l.src[b + 0] = 0xFF;
        l.src[b + 1] = 0xFF;
        l.src[b + 2] = 0x00;
        l.src[b + 3] = 0x00;
    }
    DecodeBlockImage(6, 6, fmt_unorm_bc1, l.srcPitch, l.src.data(), l.dstPitch, l.dst.data());
    // Byte 3 of each texel is alpha; every texel must be written with an opaque value.
    for (int32_t i = 0; i < 36; ++i)
        EXPECT_EQ(l.dst[size_t(i) * 4 + 3], 255) << "texel " << i;
    for (size_t i = 36 * 4; i < l.dst.size(); ++i)
        EXPECT_EQ(l.dst[i], kGuard);
}

TEST(DecodeBlockImage, Bc1ThreeColourBlockVersusFourColourFormats)
{
    // Colours 0x0000 <= 0xFFFF: three colours and transparent black; every index 3.
    const uint8_t block16[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t out[64];
    // Only the colour half (block16 + 8) is passed as a single BC1 block: srcPitch 8 is one block,
    // and dstPitch 16 is 4 texels of 4 bytes.
    DecodeBlockImage(4, 4, fmt_unorm_bc1, 8, block16 + 8, 16, out);
    for (int i = 0; i < 16; ++i) {
        // In three-colour mode, index 3 decodes to transparent black, so both alpha and red are 0.
        EXPECT_EQ(out[i * 4 + 3], 0);
        EXPECT_EQ(out[i * 4 + 0], 0);
    }
    // As BC2 the colour half always has four colours, so index 3 is an opaque colour.
    DecodeBlockImage(4, 4, fmt_unorm_bc2, 16, block16, 16, out);
    uint8_t reference[64];
    squish::Decompress(reference, block16, squish::kDxt3);
    EXPECT_EQ(std::memcmp(out, reference, 64), 0);
    EXPECT_EQ(out[3], 255);
    // A non-zero red shows that index 3 decoded to an interpolated colour rather than black.
    EXPECT_NE(out[0], 0);
}

// Adapts DecodeBC7Block to the BlockReference signature by copying its 16 words as 64 bytes in
// memory order. The words start at zero, so any word the decoder leaves unwritten is compared as
// zero.
void Bc7Reference(const uint8_t* block, uint8_t* rgba)
{
    uint32_t words[16] = {};
    DecodeBC7Block(block, words);
    std::memcpy(rgba, words, 64);
}

TEST(DecodeBlockImage, Bc7EdgesAndInvalidBlocks)
{
    // 6x6 has partial blocks on both edges, 2x2 is one partial block, and 9x5 has three blocks
    // across with a last column only one texel wide.
    for (const auto& s : {std::pair{6, 6}, std::pair{2, 2}, std::pair{9, 5}}) {
        Level l = MakeLevel(s.first, s.second, 16, 3, 4, 555 + uint32_t(s.first));
        // Every other block invalid (no mode bit), the rest in mode 6.
        const int32_t blocksWide = (l.width + 3) / 4, blocksHigh = (l.height + 3) / 4;
        for (int32_t by = 0; by < blocksHigh; ++by) {
            for (int32_t bx = 0; bx < blocksWide; ++bx) {
                uint8_t& first = l.src[size_t(by) * l.srcPitch + size_t(bx) * 16];
                // A checkerboard of blocks: odd (by+bx) blocks get a first byte of 0 and so no
                // mode bit. The others keep their random top bit, with bit 6 set and bits 0 to 5
                // clear.
                first = (by + bx) % 2 ? 0x00 : uint8_t((first & 0x80) | 0x40);
            }
        }
        DecodeBlockImage(l.width, l.height, fmt_unorm_bc7, l.srcPitch, l.src.data(), l.dstPitch, l.dst.data());
        // The reference decodes the invalid blocks too, so the decoder must match DecodeBC7Block
        // exactly for them as well.
        ExpectDecoded(l, 16, Bc7Reference);
    }
}

TEST(DecodeBlockImage, InvalidBc7BlockAfterValidOneIsTransparentBlack)
{
    // The second block stays all zero and therefore has no mode bit.
    uint8_t blocks[32] = {};
    blocks[0] = 0x40;  // mode 6
    // Gives the valid block varied, non-zero bytes 1 to 15, so its decode is unlikely to be all
    // zero by chance.
    for (int i = 1; i < 16; ++i)
        blocks[i] = uint8_t(0x9B * i);
    std::vector<uint8_t> out(8 * 4 * 4, kGuard);
    // 8x4 is two blocks side by side: srcPitch 32 is two 16-byte blocks, and dstPitch 32 is 8
    // texels of 4 bytes.
    DecodeBlockImage(8, 4, fmt_unorm_bc7, 32, blocks, 32, out.data());
    // Bytes 16 to 31 of each row are texels 4 to 7 from the invalid block. They must all be zero,
    // so nothing from decoding the first block may carry over.
    for (int r = 0; r < 4; ++r)
        for (int i = 16; i < 32; ++i)
            EXPECT_EQ(out[size_t(r) * 32 + i], 0) << r << "," << i;
}

TEST(DecodeBlockImage, RefusesWhatItCannotDecode)
{
    uint8_t src[16] = {};
    std::vector<uint8_t> out(64, kGuard);
    // Each call passes a format or size the decoder must reject: a non-block format, fmt_invalid,
    // a value outside the named formats, zero width and negative height. None may write a byte.
    DecodeBlockImage(4, 4, fmt_unorm8_c4, 16, src, 16, out.data());
    DecodeBlockImage(4, 4, fmt_invalid, 16, src, 16, out.data());
    DecodeBlockImage(4, 4, PixelFormat(200), 16, src, 16, out.data());
    DecodeBlockImage(0, 4, fmt_unorm_bc1, 16, src, 16, out.data());
    DecodeBlockImage(4, -1, fmt_unorm_bc1, 16, src, 16, out.data());
    for (uint8_t b : out)
        EXPECT_EQ(b, kGuard);
}

} // namespace

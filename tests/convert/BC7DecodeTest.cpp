// BC7 block decoding against vectors decoded by an independent decoder
// (tests/fixtures/convert/make_bc7_vectors.py says how they were made).
#include "convert/BC7Decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the whole fixture file as bytes. A missing file yields an empty vector, which the size
// assertion then rejects.
std::vector<uint8_t> ReadFixture(const char* name) {
    std::ifstream in(std::string(TEXMILL_FIXTURES_DIR) + "/convert/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BC7Decode, MatchesIndependentDecoderOnEveryModePartitionAndAnchor) {
    const std::vector<uint8_t> blocks = ReadFixture("bc7_blocks.bin");
    const std::vector<uint8_t> expected = ReadFixture("bc7_texels.bin");
    // There are 448 blocks of 16 bytes. Each block decodes to 16 texels of 4 bytes, so the
    // expected data is 4 times the block data.
    ASSERT_EQ(blocks.size(), 448u * 16);
    ASSERT_EQ(expected.size(), blocks.size() * 4);
    int modesSeen[8] = {};
    for (size_t b = 0; b < blocks.size() / 16; ++b) {
        uint32_t texels[16];
        ASSERT_TRUE(DecodeBC7Block(&blocks[16 * b], texels)) << "block " << b;
        uint8_t bytes[64];
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c) bytes[4 * i + c] = static_cast<uint8_t>(texels[i] >> (8 * c));
        ASSERT_EQ(0, std::memcmp(bytes, &expected[64 * b], 64)) << "block " << b;
        // The mode is the index of the lowest set bit of the block's first byte.
        ++modesSeen[__builtin_ctz(blocks[16 * b])];
    }
    // Each of the eight modes must appear at least 40 times in the fixture.
    for (int mode = 0; mode < 8; ++mode) EXPECT_GE(modesSeen[mode], 40) << "mode " << mode;
}

// A first byte of 0 sets no mode bit. The decoder must return false and leave the pre-filled
// texels untouched.
TEST(BC7Decode, BlockWithoutModeBitIsInvalidAndLeavesTexelsAlone) {
    uint8_t block[16];
    std::memset(block, 0xFF, sizeof block);
    block[0] = 0;
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i) texels[i] = 0x01020304u + i;
    EXPECT_FALSE(DecodeBC7Block(block, texels));
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(texels[i], 0x01020304u + i);
}

// Mode 6: endpoints expand to 0 and 255, texel 1 has index 8 (weight 34).
TEST(BC7Decode, Mode6InterpolatesWithSixBitWeights) {
    uint8_t block[16] = {};
    // mode bit 6; R, G, B, A fields: endpoint 0 = 0, endpoint 1 = 127 (7 bits) for every channel.
    unsigned __int128 bits = 1u << 6;
    // The mode 6 header is seven bits: six zeros then a set bit 6, so fields start at bit 7.
    int pos = 7;
    for (int c = 0; c < 4; ++c) {
        pos += 7;  // endpoint 0 stays 0
        bits |= static_cast<unsigned __int128>(127) << pos;
        pos += 7;
    }
    bits |= static_cast<unsigned __int128>(1) << (pos + 1);  // p-bit of endpoint 1
    // Skips both p-bits. Texel 0's index, with three bits as the anchor, comes next, and texel 1's
    // four-bit index follows it.
    pos += 2;
    bits |= static_cast<unsigned __int128>(8) << (pos + 3);  // texel 1 (texel 0 has 3 bits)
    std::memcpy(block, &bits, 16);
    uint32_t texels[16];
    ASSERT_TRUE(DecodeBC7Block(block, texels));
    // Texel 0 has index 0, so it takes endpoint 0, which is 0 in every channel.
    EXPECT_EQ(texels[0], 0u);
    EXPECT_EQ(texels[1], 0x87878787u);  // (34 * 255 + 30 * 0 + 32) >> 6 = 135
}

}  // namespace

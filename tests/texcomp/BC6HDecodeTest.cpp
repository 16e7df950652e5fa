// The BC6H decoder against vectors from an independent decoder (tests/fixtures/texcomp/
// make_bc6h_vectors.py): every mode, several shapes, endpoint extremes and reserved modes; and
// the block packing the encoder uses as the exact inverse of the unpacking.
#include "texcomp/BC6H.h"
#include "texcomp/BC6HModes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

// Value of one lowercase hex digit; an uppercase letter would give a negative number.
int Hex(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Each line holds a block's 32 hex digits, a separator and 48 four-digit values, three channels
// for each of 16 texels: 225 characters. The closing counts belong to this vectors file: 14 modes
// that pack back exactly, and 4 reserved blocks.
TEST(BC6HDecode, MatchesReferenceVectors)
{
    std::ifstream in(std::string(TEXMILL_FIXTURES_DIR) + "/texcomp/bc6h_vectors.txt");
    ASSERT_TRUE(in) << "missing bc6h_vectors.txt";
    std::string line;
    std::set<int> modes;
    int blocks = 0, reserved = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.size(), 32u + 1 + 192) << line;
        uint8_t block[16];
        for (int i = 0; i < 16; ++i)
            block[i] = uint8_t(Hex(line[2 * i]) << 4 | Hex(line[2 * i + 1]));
        uint16_t texels[48];
        DecodeBC6HBlock(block, texels);
        for (int i = 0; i < 48; ++i) {
            // Value i starts past the block's 32 digits and the separator, at 33 + 4i, so value 47
            // ends on the line's last character.
            const char* h = &line[33 + 4 * i];
            const int expected = Hex(h[0]) << 12 | Hex(h[1]) << 8 | Hex(h[2]) << 4 | Hex(h[3]);
            ASSERT_EQ(texels[i], expected) << "block " << blocks << " value " << i;
        }
        bc6h::BlockFields fields;
        // A block the unpacker refuses must be of a reserved mode; any other must pack back bit
        // for bit.
        if (!bc6h::UnpackBlock(block, fields)) {
            EXPECT_LT(bc6h::ModeOfBlock(block), 0);
            ++reserved;
        } else {
            // What the encoder writes from the parts is the block the parts came from.
            modes.insert(fields.mode);
            uint8_t packed[16];
            bc6h::PackBlock(fields, packed);
            EXPECT_EQ(0, std::memcmp(packed, block, 16)) << "block " << blocks;
        }
        ++blocks;
    }
    EXPECT_EQ(modes.size(), 14u);
    EXPECT_EQ(reserved, 4);
}

TEST(BC6HDecode, AnyBlockDecodesToFiniteUnsignedHalves)
{
    // A fixed seed gives the same 4000 blocks on each run; each byte is the top 8 bits of the next
    // congruential state.
    uint32_t seed = 95;
    for (int n = 0; n < 4000; ++n) {
        uint8_t block[16];
        for (uint8_t& byte : block)
            byte = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        uint16_t texels[48];
        DecodeBC6HBlock(block, texels);
        for (uint16_t h : texels)
            ASSERT_LE(h, 0x7BFF) << n;
    }
}

TEST(BC6HDecode, ModeLayoutsCoverEveryHeaderBit)
{
    // Each endpoint bit the precision and delta widths call for appears exactly once.
    for (int m = 0; m < bc6h::kModeCount; ++m) {
        const bc6h::ModeInfo& info = bc6h::Mode(m);
        int seen[13][16] = {};
        int modeBits = 0;
        for (int i = 0; i < info.headerBits; ++i) {
            const bc6h::BitSlot s = info.slots[i];
            if (s.field == bc6h::kFieldMode)
                ++modeBits;
            else if (s.field <= bc6h::kFieldShape)
                ++seen[s.field][s.bit];
        }
        EXPECT_EQ(modeBits, info.codeBits) << m;
        const int endpoints = info.twoRegions ? 4 : 2;
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 4; ++e) {
                // Endpoint 0 carries full precision, the other endpoints a per-channel delta
                // width, and the endpoints a one-region mode lacks carry none: there, e = 2 and 3
                // get width 0.
                const int width = e == 0 ? info.precision : e < endpoints ? info.delta[c] : 0;
                for (int b = 0; b < 16; ++b)
                    EXPECT_EQ(seen[3 * e + c][b], b < width ? 1 : 0) << "mode " << m << " field " << 3 * e + c;
            }
        for (int b = 0; b < 16; ++b)
            EXPECT_EQ(seen[bc6h::kFieldShape][b], info.twoRegions && b < 5 ? 1 : 0) << m;
        EXPECT_EQ(info.headerBits, info.twoRegions ? 82 : 65);
    }
}

}  // namespace

#include "blocks/HashStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Computed with the xxHash command-line tool (xxhsum -H2 --little-endian), whose output is the
// 16 bytes of XXH128_hash_t's low then high half, each little-endian.
const uint8_t kEmpty[16] = {0x7f, 0x49, 0x8d, 0x46, 0x24, 0xc3, 0x01, 0x60,
                            0xd8, 0x98, 0x47, 0x01, 0xd3, 0x06, 0xaa, 0x99};
const uint8_t kAbc[16] = {0x50, 0x39, 0x2f, 0x89, 0x94, 0x5f, 0xaf, 0x78,
                          0x85, 0x61, 0x3a, 0x73, 0xb6, 0x5a, 0xb0, 0x06};

std::vector<uint8_t> Bytes(const Blob& b)
{
    return std::vector<uint8_t>(b.data, b.data + b.size);
}

} // namespace

TEST(HashXXH3_128, EmptyInput)
{
    VEK::HashXXH3_128 h;
    const Blob b = h.Final();
    ASSERT_EQ(b.size, 16u);
    EXPECT_EQ(std::memcmp(b.data, kEmpty, 16), 0);
    EXPECT_EQ(b.data, h.digest.bytes);
}

TEST(HashXXH3_128, AbcWholeOrInPiecesThroughTheInterface)
{
    VEK::HashXXH3_128 whole;
    whole.Update("abc", 3);
    EXPECT_EQ(std::memcmp(whole.Final().data, kAbc, 16), 0);

    VEK::HashXXH3_128 pieces;
    VEK::HashStream* s = &pieces;
    s->Update("a", 1);
    s->Update("", 0);
    s->Update("bc", 2);
    EXPECT_EQ(std::memcmp(s->Final().data, kAbc, 16), 0);
}

TEST(HashXXH3_128, MatchesLibraryLayoutAndFinalDoesNotReset)
{
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    const XXH128_hash_t ref = XXH3_128bits(data.data(), data.size());
    uint8_t expect[16];
    for (int i = 0; i < 8; ++i) {
        expect[i] = static_cast<uint8_t>(ref.low64 >> (8 * i));
        expect[8 + i] = static_cast<uint8_t>(ref.high64 >> (8 * i));
    }

    VEK::HashXXH3_128 h;
    // Uneven pieces cross the hash's internal 256-byte stripes and 1 KiB blocks.
    size_t at = 0;
    for (size_t step = 1; at < data.size(); step = step * 3 + 1) {
        const size_t n = std::min(step, data.size() - at);
        h.Update(data.data() + at, n);
        at += n;
        if (step == 4)  // a Final in the middle changes nothing
            h.Final();
    }
    EXPECT_EQ(Bytes(h.Final()), std::vector<uint8_t>(expect, expect + 16));
}

// Fuzz target: block image decoding (convert/BlockDecode.h: BC1, BC2, BC3 and BC7 blocks into
// 8-bit RGBA) and BC7 block decoding (convert/BC7Decode.h).
// Input: byte 0 picks the pixel format (any code, so formats the decoder must leave alone come
// too), byte 1 the width - 1 and byte 2 the height - 1 (up to 64), byte 3 the bytes added to each
// row of blocks (0 to 28, in fours); the rest are the blocks, repeated when they run short.
// Checks beyond "no crash":
// - every texel of the level is written and no byte outside it: rows are followed by guard
//   bytes and the image by a guard row, all of which must keep their fill; a format the decoder
//   does not handle writes nothing at all;
// - the level decoded whole agrees with each of its blocks decoded alone as a 4x4 level;
// - BC1/BC2/BC3 agree with the second decoder (libsquish's whole-block Decompress through
//   ConvertFromBlockCompressed);
// - a BC7 block that decodes writes all 16 texels (two runs from different fills agree); an
//   invalid one leaves the texels alone and comes out of the level as transparent black.
#include "convert/BC7Decode.h"
#include "convert/BlockDecode.h"
#include "convert/ConvertFromBlockCompressed.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kFill = 0xA5;
constexpr int64_t kGuard = 12;  // bytes after each row of texels

// The image's texels decoded into a fresh buffer with guard bytes; checks the guards.
std::vector<uint8_t> DecodeLevel(int32_t width, int32_t height, PixelFormat format, int32_t srcPitch,
                                 const uint8_t* src, bool writes)
{
    const int64_t dstPitch = int64_t(width) * 4 + kGuard;
    std::vector<uint8_t> dst(size_t(dstPitch * (height + 1)), kFill);
    DecodeBlockImage(width, height, format, srcPitch, src, int32_t(dstPitch), dst.data());
    for (int64_t y = 0; y <= height; ++y)
        for (int64_t x = (y < height ? int64_t(width) * 4 : 0); x < dstPitch; ++x)
            FUZZ_CHECK(dst[size_t(y * dstPitch + x)] == kFill);
    if (!writes)
        FUZZ_CHECK(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == kFill; }));
    return dst;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const PixelFormat format = PixelFormat(data[0] % kPixelFormatCount);
    const int32_t width = data[1] % 64 + 1;
    const int32_t height = data[2] % 64 + 1;
    const int64_t extra = int64_t(data[3] % 8) * 4;
    const uint8_t* blocks = data + 4;
    const size_t blockBytes = size - 4;

    const PixelFormatDesc& desc = GetPixelFormatDesc(format);
    const bool bc7 = format == fmt_unorm_bc7;
    const int64_t bytesPerBlock = GetBytesPerBlock(desc);
    const int64_t bytesRead = (bc7 || format == fmt_unorm_bc2 || format == fmt_unorm_bc3) ? 16 : 8;
    const bool writes = desc.blockSize == 4 && bytesPerBlock >= bytesRead;
    const int64_t stride = std::max<int64_t>(bytesPerBlock, 1);

    // The source holds exactly the bytes the decoder may read: the last row ends at its last block.
    const int64_t blocksWide = (width + 3) / 4;
    const int64_t blocksHigh = (height + 3) / 4;
    const int64_t srcPitch = blocksWide * stride + extra;
    std::vector<uint8_t> src(size_t((blocksHigh - 1) * srcPitch + blocksWide * stride));
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = blockBytes ? blocks[i % blockBytes] : 0;

    const std::vector<uint8_t> level = DecodeLevel(width, height, format, int32_t(srcPitch), src.data(), writes);
    if (!writes)
        return 0;
    const int64_t dstPitch = int64_t(width) * 4 + kGuard;

    for (int64_t by = 0; by < blocksHigh; ++by) {
        for (int64_t bx = 0; bx < blocksWide; ++bx) {
            const uint8_t* block = src.data() + by * srcPitch + bx * bytesPerBlock;
            const std::vector<uint8_t> alone = DecodeLevel(4, 4, format, int32_t(bytesPerBlock), block, true);
            const int64_t rows = std::min<int64_t>(4, height - 4 * by);
            const int64_t columns = std::min<int64_t>(4, width - 4 * bx);
            for (int64_t r = 0; r < rows; ++r)
                FUZZ_CHECK(std::memcmp(&level[size_t((4 * by + r) * dstPitch + 16 * bx)],
                                       &alone[size_t(r * (16 + kGuard))], size_t(columns * 4)) == 0);
            if (!bc7)
                continue;
            uint32_t words[16];
            uint32_t again[16];
            std::fill(words, words + 16, 0x5A5A5A5Au);
            std::fill(again, again + 16, 0xC3C3C3C3u);
            const bool valid = DecodeBC7Block(block, words);
            FUZZ_CHECK(DecodeBC7Block(block, again) == valid);
            if (valid) {
                FUZZ_CHECK(std::memcmp(words, again, sizeof words) == 0);
                for (int64_t r = 0; r < 4; ++r)
                    FUZZ_CHECK(std::memcmp(&alone[size_t(r * (16 + kGuard))], words + 4 * r, 16) == 0);
            } else {
                FUZZ_CHECK(std::all_of(words, words + 16, [](uint32_t w) { return w == 0x5A5A5A5Au; }));
                for (int64_t r = 0; r < 4; ++r)
                    for (int64_t x = 0; x < 16; ++x)
                        FUZZ_CHECK(alone[size_t(r * (16 + kGuard) + x)] == 0);
            }
        }
    }

    if (!bc7) {
        // libsquish's pitch counts a quarter of a row of blocks.
        FUZZ_CHECK(srcPitch % 4 == 0 && CanConvertFromBlockCompressed(format, 0));
        std::vector<uint8_t> other(level.size(), kFill);
        ConvertFromBlockCompressed(width, height, format, int32_t(srcPitch / 4), src.data(), fmt_unorm8_c4,
                                   int32_t(dstPitch), other.data(), 0);
        FUZZ_CHECK(other == level);
    }
    return 0;
}

// Malformed DDS files: each is refused with format 0 and no surfaces, and nothing outside the
// given bytes is read (the bytes sit in a buffer of exactly their size, so the sanitizers see
// any overread). A sweep over every prefix of valid files checks the same for truncations.
#include "image/DecodeImage.h"
#include "tests/image/DdsTestFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace DdsTest;

namespace {

// Keeps the heap copy alive beside the descriptor, because the decoded surfaces point into these
// bytes (the bounds test compares surface pointers against them).
struct Decoded {
    std::unique_ptr<uint8_t[]> bytes;
    TImageSurfaces descriptor;
};

// Decodes the first length bytes of file from a buffer of exactly that size.
void DecodePrefix(const std::vector<uint8_t>& file, uint64_t length, Decoded* out)
{
    // A zero-length prefix still gets a one-byte allocation so there is a real pointer to pass;
    // the decoder is told size 0.
    out->bytes.reset(new uint8_t[length ? length : 1]);
    std::memcpy(out->bytes.get(), file.data(), length);
    uint64_t size = length;
    DecodeImageFromMemory(out->bytes.get(), &size, &out->descriptor);
}

// A refusal must leave every surface pointer null and no owned storage; a single non-null surface
// fails the check.
bool HasNoSurfaces(const TImageSurfaces& d)
{
    for (const auto& s : d.surfaces)
        if (s.data)
            return false;
    return d.owned == nullptr;
}

// A 32-bit layout with red in the low byte and alpha in the high byte, which the reader tests map
// to fmt_unorm8_c4.
Dds::Header Rgba(uint32_t width, uint32_t height, uint32_t mipCount)
{
    Dds::Header header = MakeHeader(width, height, mipCount);
    header.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    return header;
}

// 24 bits with red in the high byte and no alpha, mapped to fmt_unorm8_bgr; rows carry no padding.
Dds::Header Bgr(uint32_t width, uint32_t height, uint32_t mipCount)
{
    Dds::Header header = MakeHeader(width, height, mipCount);
    header.ddspf = {32, Dds::kPfRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    return header;
}

Dds::Header Cube(Dds::Header header, uint32_t faces)
{
    // Replaces the whole caps word, so any caps bits the header had before are dropped.
    header.dwCaps2 = Dds::kCaps2CubeMap | faces;
    return header;
}

struct Malformed {
    const char* name;
    std::vector<uint8_t> file;
};

std::vector<Malformed> MalformedFiles()
{
    std::vector<Malformed> cases;
    auto add = [&](const char* name, Dds::Header header, uint64_t dataBytes, const Dds::HeaderDx10* dx10 = nullptr) {
        cases.push_back({name, MakeFile(header, dx10, dataBytes)});
    };
    // 256 x 256 BC1 has 64 x 64 blocks of 8 bytes, 32768 bytes for level 0; all nine levels total
    // 43704.
    const uint64_t bc1Chain = BlockChainBytes(256, 256, 9, 8);

    add("one byte short of its last level", MakeBc1Header(256, 256, 9), bc1Chain - 1);
    // Twelve levels need three 1 x 1 levels past the full chain, 24 bytes, but only 16 are given.
    add("mip count beyond the sides, bytes missing", MakeBc1Header(256, 256, 12), bc1Chain + 2 * 8);
    add("mip count beyond the table", MakeBc1Header(256, 256, 91), 1 << 20);
    // 0xFFFFFFFF read as a signed count is -1.
    add("mip count negative as int32", MakeBc1Header(256, 256, 0xFFFFFFFF), 1 << 20);
    {
        // Zero levels with the mip-count flag set is refused; without the flag the count is taken
        // as one.
        Dds::Header zeroMips = MakeBc1Header(256, 256, 0);
        zeroMips.dwFlags |= Dds::kFlagMipMapCount;
        add("mip count zero with its flag", zeroMips, bc1Chain);
    }
    add("width zero", MakeBc1Header(0, 256, 1), 1 << 16);
    add("height zero", MakeBc1Header(256, 0, 1), 1 << 16);
    add("sides beyond int32", MakeBc1Header(0xFFFFFFFF, 0xFFFFFFFF, 1), 1 << 16);
    // Four bytes per pixel across 0x7FFFFFFF pixels gives a row pitch that cannot fit an int32.
    add("row pitch beyond int32", Rgba(0x7FFFFFFF, 1, 1), 1 << 16);
    add("huge sides whose product wraps", Rgba(0x40000000, 0x40000000, 1), 1 << 16);
    add("huge BC1 chain", MakeBc1Header(1u << 30, 1u << 30, 31), 1 << 16);
    add("cube not square", Cube(MakeBc1Header(16, 8, 1), Dds::kCaps2AllFaces), 4096);
    // The 16 levels fit the sides, but six faces of 16 levels need more surface slots than the
    // table has.
    add("cube mip count beyond its table", Cube(MakeBc1Header(1 << 16, 1 << 16, 16), Dds::kCaps2AllFaces), 4096);
    // 6 x 168 bytes minus 8 drops exactly the last face's 1 x 1 level.
    add("cube missing its last face's bytes", Cube(MakeBc1Header(16, 16, 3), Dds::kCaps2AllFaces),
        6 * BlockChainBytes(16, 16, 3, 8) - 8);
    {
        // With more than one level, a volume's level 1 lies after all the slices of level 0.
        Dds::Header volume = Rgba(4, 4, 2);
        volume.dwCaps2 = Dds::kCaps2Volume;
        volume.dwDepth = 4;
        add("volume of two levels by caps", volume, 4096);
        // The same volume, now marked by the depth flag instead of the caps bit.
        volume.dwCaps2 = 0;
        volume.dwFlags |= Dds::kFlagDepth;
        add("volume of two levels by depth", volume, 4096);
        const Dds::HeaderDx10 dx10{28, 4, 0, 1, 0};
        add("DX10 volume of two levels", MakeFourCCHeader(4, 4, 2, Dds::kFourCCDx10), 4096, &dx10);
        // The first slice of a 4 x 4 RGBA volume needs 64 bytes; one fewer is refused, while
        // exactly 64 is read.
        add("volume slice one byte short", [] {
            Dds::Header one = Rgba(4, 4, 1);
            one.dwCaps2 = Dds::kCaps2Volume;
            one.dwDepth = 4;
            return one;
        }(), 4 * 4 * 4 - 1);
    }
    {
        const Dds::HeaderDx10 unknown = MakeDx10(200);
        add("DX10 unknown format", MakeFourCCHeader(4, 4, 1, Dds::kFourCCDx10), 4096, &unknown);
    }
    {
        // A DX10 code with no extension and 12 data bytes: the file is 140 bytes, short of the 148
        // that the extension runs to.
        std::vector<uint8_t> file = MakeFile(MakeFourCCHeader(4, 4, 1, Dds::kFourCCDx10), nullptr, 12);
        cases.push_back({"DX10 extension cut short", file});
        cases.push_back({"100 bytes", std::vector<uint8_t>(file.begin(), file.begin() + 100)});
        cases.push_back({"magic only", std::vector<uint8_t>(file.begin(), file.begin() + 4)});
    }
    add("unknown four-character code", MakeFourCCHeader(4, 4, 1, Dds::MakeFourCC('A', 'B', 'C', 'D')), 4096);
    {
        Dds::Header noBits = Rgba(4, 4, 1);
        noBits.ddspf.dwRGBBitCount = 0;
        add("RGB layout without bits", noBits, 4096);
    }
    // 5 x 3 pixels at 3 bytes are 45 bytes; 44 are given.
    add("24-bit rows one byte short", Bgr(5, 3, 1), 15 * 3 - 1);
    {
        // Format 98 is BC7 in the reader tests: an 8 x 8 face is 4 blocks of 16 bytes, and only
        // five faces' 320 bytes are given.
        const Dds::HeaderDx10 cube = MakeDx10(98, Dds::kMiscTextureCube);
        add("DX10 cube missing a face", Cube(MakeFourCCHeader(8, 8, 1, Dds::kFourCCDx10), Dds::kCaps2AllFaces),
            5 * BlockChainBytes(8, 8, 1, 16), &cube);
    }
    return cases;
}

} // namespace

TEST(DdsHostile, MalformedFilesAreRefused)
{
    for (const Malformed& c : MalformedFiles()) {
        Decoded d;
        DecodePrefix(c.file, c.file.size(), &d);
        EXPECT_EQ(d.descriptor.format, fmt_invalid) << c.name;
        EXPECT_TRUE(HasNoSurfaces(d.descriptor)) << c.name;
    }
}

// Every strict prefix, from zero bytes up, must be refused with nothing allocated; only the whole
// file decodes.
TEST(DdsHostile, EveryPrefixOfValidFilesIsRefusedOrWhole)
{
    Dds::Header cube = Cube(MakeBc1Header(16, 16, 3), Dds::kCaps2AllFaces);
    const Dds::HeaderDx10 bc7 = MakeDx10(98);
    const Dds::HeaderDx10 bc7Cube = MakeDx10(98, Dds::kMiscTextureCube);
    const Dds::HeaderDx10 float4 = MakeDx10(2);
    // Sizes follow each chain: Rgba(5, 3, 3) has levels 5x3, 2x1 and 1x1, so 18 pixels at 4 bytes;
    // the float format is 16 bytes per pixel over 6 + 1 pixels.
    const std::vector<uint8_t> files[] = {
        MakeFile(MakeBc1Header(64, 32, 7), nullptr, BlockChainBytes(64, 32, 7, 8)),
        MakeFile(cube, nullptr, 6 * BlockChainBytes(16, 16, 3, 8)),
        MakeFile(MakeFourCCHeader(16, 8, 2, Dds::kFourCCDx10), &bc7, BlockChainBytes(16, 8, 2, 16)),
        MakeFile(Rgba(5, 3, 3), nullptr, (15 + 2 + 1) * 4),
        MakeFile(Bgr(5, 3, 2), nullptr, (15 + 2) * 3),
        MakeFile(Cube(MakeFourCCHeader(8, 8, 2, Dds::kFourCCDx10), Dds::kCaps2AllFaces), &bc7Cube,
                 6 * BlockChainBytes(8, 8, 2, 16)),
        MakeFile(MakeFourCCHeader(3, 2, 2, Dds::kFourCCDx10), &float4, (6 + 1) * 16),
    };
    for (const auto& file : files) {
        for (uint64_t length = 0; length <= file.size(); ++length) {
            Decoded d;
            DecodePrefix(file, length, &d);
            if (length < file.size()) {
                // An ASSERT stops at the first failing length instead of reporting every later
                // one.
                ASSERT_EQ(d.descriptor.format, fmt_invalid) << length;
                ASSERT_TRUE(HasNoSurfaces(d.descriptor)) << length;
            } else {
                EXPECT_NE(d.descriptor.format, fmt_invalid);
                EXPECT_NE(d.descriptor.surfaces[0].data, nullptr);
            }
        }
    }
}

TEST(DdsHostile, SurfacesStayInsideTheBytes)
{
    // Extra bytes after the chain are allowed; every surface's whole level lies inside the file.
    const std::vector<uint8_t> file = MakeFile(MakeBc1Header(32, 32, 6), nullptr, BlockChainBytes(32, 32, 6, 8) + 5);
    Decoded d;
    DecodePrefix(file, file.size(), &d);
    ASSERT_EQ(d.descriptor.format, fmt_unorm_bc1);
    const uint8_t* end = d.bytes.get() + file.size();
    for (int i = 0; i < 6; ++i) {
        const uint32_t side = 32u >> i;
        // BC1 rows are 4-pixel blocks, and a side below 4 still takes one block row: side 2 gives
        // (2 + 3) / 4 = 1.
        const uint64_t blockRows = (side + 3) / 4;
        const auto& s = d.descriptor.surfaces[i];
        // The level's last byte must not pass the end; for level 0 that is 8 block rows of 64
        // bytes.
        EXPECT_LE(s.data + blockRows * uint64_t(s.rowPitch), end) << i;
    }
}

// The DDS header reader and surface layout on well-formed files.
#include "image/DdsReader.h"
#include "image/DecodeImage.h"
#include "tests/image/DdsTestFile.h"

#include <gtest/gtest.h>

using namespace DdsTest;

namespace {

// The byte distance of a surface from the file start; it means something only for a non-null
// surface.
uint64_t OffsetOf(const TImageSurfaces& d, int index, const std::vector<uint8_t>& file)
{
    return uint64_t(d.surfaces[index].data - file.data());
}

// Also checks that the decoder leaves the size it is given unchanged.
void Decode(const std::vector<uint8_t>& file, TImageSurfaces* d)
{
    uint64_t size = file.size();
    DecodeImageFromMemory(file.data(), &size, d);
    EXPECT_EQ(size, file.size());
}

} // namespace

TEST(DdsReader, Dxt1With9Levels)
{
    const Dds::Header header = MakeBc1Header(256, 256, 9);
    const auto file = MakeFile(header, nullptr, BlockChainBytes(256, 256, 9, 8));
    TImageSurfaces d;
    Decode(file, &d);
    EXPECT_EQ(d.format, fmt_unorm_bc1);
    EXPECT_EQ(d.width, 256);
    EXPECT_EQ(d.height, 256);
    EXPECT_EQ(d.mipCount, 9);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.owned, nullptr);
    // The pitch is blocks across times 8 bytes: 256 / 4 = 64 blocks give 512, and sides below 4
    // still take one block, 8 bytes.
    const int32_t pitches[9] = {512, 256, 128, 64, 32, 16, 8, 8, 8};
    // Each size is pitch times block rows: 512 x 64 = 32768.
    const uint64_t sizes[9] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
    // Data begins right after the 128 bytes the header parse needs.
    uint64_t offset = 128;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(d.surfaces[i].rowPitch, pitches[i]) << i;
        EXPECT_EQ(OffsetOf(d, i, file), offset) << i;
        offset += sizes[i];
    }
    // The nine levels fill the data exactly, and the slot after the last level stays empty.
    EXPECT_EQ(offset, file.size());
    EXPECT_EQ(d.surfaces[9].data, nullptr);
}

TEST(DdsReader, Dx10Bc7)
{
    const Dds::Header header = MakeFourCCHeader(64, 32, 1, Dds::kFourCCDx10);
    const Dds::HeaderDx10 dx10 = MakeDx10(98);
    const auto file = MakeFile(header, &dx10, 64 * 32);
    TImageSurfaces d;
    Decode(file, &d);
    EXPECT_EQ(d.format, fmt_unorm_bc7);
    // 148 is 128 plus the DX10 extension; 64 pixels across make 16 blocks of 16 bytes, a 256-byte
    // pitch.
    EXPECT_EQ(OffsetOf(d, 0, file), 148u);
    EXPECT_EQ(d.surfaces[0].rowPitch, 16 * 16);
}

// The cube comes from the DX10 misc flag alone; the caps word holds only face bits. A missing face
// takes no bytes, so -Y at slot 3 follows +X's 256 bytes directly.
TEST(DdsReader, Dx10CubeFromMiscFlag)
{
    Dds::Header header = MakeFourCCHeader(8, 8, 1, Dds::kFourCCDx10);
    header.dwCaps2 = Dds::kCaps2FacePositiveX | (Dds::kCaps2FacePositiveX << 3);  // +X and -Y only
    const Dds::HeaderDx10 dx10 = MakeDx10(28, Dds::kMiscTextureCube);
    const auto file = MakeFile(header, &dx10, 2 * 8 * 8 * 4);
    TImageSurfaces d;
    Decode(file, &d);
    EXPECT_EQ(d.format, fmt_unorm8_c4);
    EXPECT_EQ(d.flags & TImageSurfaces::kFlagCubeMap, TImageSurfaces::kFlagCubeMap);
    EXPECT_EQ(d.depth, 6);
    EXPECT_EQ(OffsetOf(d, 0, file), 148u);
    EXPECT_EQ(d.surfaces[1].data, nullptr);
    EXPECT_EQ(d.surfaces[2].data, nullptr);
    EXPECT_EQ(OffsetOf(d, 3, file), 148u + 256);
    EXPECT_EQ(d.surfaces[4].data, nullptr);
    EXPECT_EQ(d.surfaces[5].data, nullptr);
}

// Faces are stored one after another, each with its whole chain (168 bytes), while slots run level
// by level: slot 6 x level + face.
TEST(DdsReader, CubeMapWithThreeLevelsFaceByFace)
{
    Dds::Header header = MakeBc1Header(16, 16, 3);
    header.dwCaps2 = 0xFE00;
    const uint64_t faceBytes = BlockChainBytes(16, 16, 3, 8);  // 128 + 32 + 8
    const auto file = MakeFile(header, nullptr, 6 * faceBytes);
    TImageSurfaces d;
    Decode(file, &d);
    ASSERT_EQ(d.format, fmt_unorm_bc1);
    EXPECT_EQ(d.flags, TImageSurfaces::kFlagCubeMap);
    EXPECT_EQ(d.depth, 6);
    const uint64_t levelOffsets[3] = {0, 128, 160};
    const int32_t pitches[3] = {32, 16, 8};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(OffsetOf(d, 6 * i + f, file), 128 + f * faceBytes + levelOffsets[i]) << f << " " << i;
            EXPECT_EQ(d.surfaces[6 * i + f].rowPitch, pitches[i]);
        }
    EXPECT_EQ(d.surfaces[18].data, nullptr);
}

// The bit count and masks pick the format, and the alpha flag matters only for some layouts: red
// in the low byte gives fmt_unorm8_c4 with or without it. Layouts matching no known format, such
// as 8-bit RGB or 16-bit luminance, are refused.
TEST(DdsReader, UncompressedMasks)
{
    struct Case {
        uint32_t flags, bits, r, g, b, a;
        PixelFormat expected;
    } cases[] = {
        {Dds::kPfRgb | Dds::kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, fmt_unorm8_bgra},
        {Dds::kPfRgb | Dds::kPfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, fmt_unorm8_c4},
        {Dds::kPfRgb | Dds::kPfAlphaPixels, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, fmt_unorm_r10g10b10a2},
        {Dds::kPfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0, fmt_unorm8_c4},
        {Dds::kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, fmt_unorm8_bgrx},
        {Dds::kPfRgb, 24, 0xFF, 0xFF00, 0xFF0000, 0, fmt_unorm8_c3},
        {Dds::kPfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, fmt_unorm8_bgr},
        {Dds::kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0, fmt_unorm_b5g6r5},
        {Dds::kPfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0, fmt_unorm_b5g5r5a1},
        {Dds::kPfRgb | Dds::kPfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, fmt_unorm_b5g5r5a1},
        {Dds::kPfRgb | Dds::kPfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000, fmt_unorm4_bgra},
        {Dds::kPfRgb, 8, 0xFF, 0, 0, 0, fmt_invalid},
        {Dds::kPfLuminance, 8, 0xFF, 0, 0, 0, fmt_unorm8_c1},
        {Dds::kPfAlpha, 8, 0, 0, 0, 0xFF, fmt_unorm8_c1},
        {Dds::kPfLuminance, 16, 0xFFFF, 0, 0, 0, fmt_invalid},
        {Dds::kPfRgb, 32, 0xFFFF, 0xFFFF0000, 0, 0, fmt_invalid},
    };
    for (const Case& c : cases) {
        Dds::PixelFormatHeader pf{32, c.flags, 0, c.bits, c.r, c.g, c.b, c.a};
        EXPECT_EQ(DdsPixelFormatToFormat(pf), c.expected) << c.flags << " " << c.bits;
    }
}

// The DX10 code alone maps to nothing, since that format comes from the extension; DXT2 is
// refused.
TEST(DdsReader, FourCCCodes)
{
    using Dds::MakeFourCC;
    struct Case {
        uint32_t fourCC;
        PixelFormat expected;
    } cases[] = {
        {MakeFourCC('D', 'X', 'T', '1'), fmt_unorm_bc1}, {MakeFourCC('D', 'X', 'T', '3'), fmt_unorm_bc2},
        {MakeFourCC('D', 'X', 'T', '5'), fmt_unorm_bc3}, {MakeFourCC('A', 'T', 'I', '1'), fmt_unorm_bc4},
        {MakeFourCC('B', 'C', '4', 'U'), fmt_unorm_bc4}, {MakeFourCC('A', 'T', 'I', '2'), fmt_unorm_bc5},
        {MakeFourCC('B', 'C', '5', 'U'), fmt_unorm_bc5}, {113, fmt_float16_c4},
        {Dds::kFourCCDx10, fmt_invalid},                 {MakeFourCC('D', 'X', 'T', '2'), fmt_invalid},
    };
    for (const Case& c : cases) {
        Dds::PixelFormatHeader pf{32, Dds::kPfFourCC, c.fourCC, 0, 0, 0, 0, 0};
        EXPECT_EQ(DdsPixelFormatToFormat(pf), c.expected) << c.fourCC;
    }
}

TEST(DdsReader, UnknownFourCCGivesNoSurfaces)
{
    const Dds::Header header = MakeFourCCHeader(8, 8, 1, Dds::MakeFourCC('A', 'B', 'C', 'D'));
    const auto file = MakeFile(header, nullptr, 1024);
    TImageSurfaces d;
    Decode(file, &d);
    EXPECT_EQ(d.format, fmt_invalid);
    for (const auto& s : d.surfaces)
        EXPECT_EQ(s.data, nullptr);
}

// The marker flag is set only when the word after the marker is 1; 2 leaves the flags at zero.
TEST(DdsReader, MarkerBit)
{
    Dds::Header header = MakeBc1Header(4, 4, 1);
    header.dwReserved1[0] = Dds::kMarkerJutx;
    header.dwReserved1[1] = 1;
    auto file = MakeFile(header, nullptr, 8);
    TImageSurfaces d;
    Decode(file, &d);
    EXPECT_EQ(d.flags, TImageSurfaces::kFlagMarker);
    EXPECT_NE(d.surfaces[0].data, nullptr);

    header.dwReserved1[1] = 2;
    file = MakeFile(header, nullptr, 8);
    TImageSurfaces e;
    Decode(file, &e);
    EXPECT_EQ(e.flags, 0);
}

// Without the flag the header's count of 4 is ignored; 32 bytes hold the 2 x 2 blocks of level 0
// only.
TEST(DdsReader, MipCountWithoutFlagIsOne)
{
    Dds::Header header = MakeBc1Header(8, 8, 4);
    header.dwFlags &= ~Dds::kFlagMipMapCount;
    const auto file = MakeFile(header, nullptr, 32);
    TImageSurfaces d;
    Decode(file, &d);
    EXPECT_EQ(d.mipCount, 1);
    EXPECT_NE(d.surfaces[0].data, nullptr);
    EXPECT_EQ(d.surfaces[1].data, nullptr);
}

// Each side halves separately and stops at 1, so offsets advance 64, 16 and 8 bytes from 128.
TEST(DdsReader, NonSquareChainKeepsOnePixelSide)
{
    // 8 x 2 RGBA: levels 8x2, 4x1, 2x1, 1x1.
    Dds::Header header = MakeHeader(8, 2, 4);
    header.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    const auto file = MakeFile(header, nullptr, (16 + 4 + 2 + 1) * 4);
    TImageSurfaces d;
    Decode(file, &d);
    ASSERT_EQ(d.format, fmt_unorm8_c4);
    const int32_t pitches[4] = {32, 16, 8, 4};
    const uint64_t offsets[4] = {128, 192, 208, 216};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.surfaces[i].rowPitch, pitches[i]);
        EXPECT_EQ(OffsetOf(d, i, file), offsets[i]);
    }
}

// The header parse alone needs 128 bytes and no data bytes, and it already sets the format.
TEST(DdsReader, ParseHeaderTooShort)
{
    const auto file = MakeFile(MakeBc1Header(4, 4, 1), nullptr, 0);
    TImageSurfaces d;
    uint64_t size = 127;
    EXPECT_FALSE(ParseDdsHeader(file.data(), &size, &d));
    size = 128;
    EXPECT_TRUE(ParseDdsHeader(file.data(), &size, &d));
    EXPECT_EQ(d.format, fmt_unorm_bc1);
}

// The magic alone does not make a file: 100 bytes are short of the header.
TEST(DdsReader, HundredByteFileIsRefused)
{
    std::vector<uint8_t> file(100, 0);
    std::memcpy(file.data(), "DDS ", 4);
    TImageSurfaces d;
    Decode(file, &d);
    EXPECT_EQ(d.format, fmt_invalid);
    EXPECT_EQ(d.surfaces[0].data, nullptr);
}

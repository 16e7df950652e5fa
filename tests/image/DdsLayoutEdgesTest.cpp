// DDS files at the edges of the layout, read as laid out rather than refused: a one-level
// volume gives its first slice, a mip count past the full chain adds 1 x 1 levels (levels of
// no bytes for a cube face), and a cube without face bits keeps its format with no surfaces
// (a cube without its +X face has no level 0, which the converter refuses).
#include "image/DecodeImage.h"
#include "tests/image/DdsTestFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace DdsTest;

namespace {

struct Placed {
    int index;
    uint64_t offset;  // from the start of the file
    int32_t rowPitch;
};

struct EdgeCase {
    std::string name;
    std::vector<uint8_t> file;
    PixelFormat format;
    int32_t mipCount;
    int32_t depth;
    std::vector<Placed> surfaces;  // every other surface is empty
};

Dds::Header Rgba(uint32_t width, uint32_t height, uint32_t mipCount)
{
    Dds::Header header = MakeHeader(width, height, mipCount);
    header.ddspf = {32, Dds::kPfRgb | Dds::kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    return header;
}

Dds::Header Volume(Dds::Header header, uint32_t depth, bool byCaps)
{
    header.dwDepth = depth;
    if (byCaps)
        header.dwCaps2 = Dds::kCaps2Volume;
    else
        header.dwFlags |= Dds::kFlagDepth;
    return header;
}

std::vector<EdgeCase> EdgeCases()
{
    std::vector<EdgeCase> cases;
    for (bool byCaps : {true, false}) {
        const Dds::Header volume = Volume(Rgba(4, 4, 1), 4, byCaps);
        const std::string how = byCaps ? " by caps" : " by depth flag";
        cases.push_back({"one-level volume" + how, MakeFile(volume, nullptr, 4 * 4 * 4 * 4), fmt_unorm8_c4, 1, 4,
                         {{0, 128, 16}}});
        cases.push_back({"one-level volume holding its first slice only" + how, MakeFile(volume, nullptr, 4 * 4 * 4),
                         fmt_unorm8_c4, 1, 4, {{0, 128, 16}}});
    }
    {
        const Dds::HeaderDx10 dx10{28, 4, 0, 1, 0};  // a 3D texture
        Dds::Header header = MakeFourCCHeader(4, 2, 1, Dds::kFourCCDx10);
        header.dwDepth = 3;
        cases.push_back({"DX10 one-level volume", MakeFile(header, &dx10, 4 * 2 * 4 * 3), fmt_unorm8_c4, 1, 3,
                         {{0, 148, 16}}});
    }
    {
        // 256 x 256 BC1 with 11 levels: the full chain has 9, levels 9 and 10 are 1 x 1.
        const uint64_t chain = BlockChainBytes(256, 256, 9, 8);
        cases.push_back({"BC1 chain past its end", MakeFile(MakeBc1Header(256, 256, 11), nullptr, chain + 16),
                         fmt_unorm_bc1, 11, 1,
                         {{0, 128, 512},
                          {1, 128 + 32768, 256},
                          {2, 128 + 40960, 128},
                          {3, 128 + 43008, 64},
                          {4, 128 + 43520, 32},
                          {5, 128 + 43648, 16},
                          {6, 128 + 43680, 8},
                          {7, 128 + 43688, 8},
                          {8, 128 + 43696, 8},
                          {9, 128 + chain, 8},
                          {10, 128 + chain + 8, 8}}});
    }
    cases.push_back({"RGBA chain past its end", MakeFile(Rgba(4, 2, 5), nullptr, (8 + 2 + 1 + 1 + 1) * 4),
                     fmt_unorm8_c4, 5, 1,
                     {{0, 128, 16}, {1, 160, 8}, {2, 168, 4}, {3, 172, 4}, {4, 176, 4}}});
    {
        // An 8 x 8 BC1 cube with 5 levels: each face's chain has 4 (32 + 8 + 8 + 8 bytes); its
        // fifth level has no bytes and sits where the face's chain ends.
        Dds::Header header = MakeBc1Header(8, 8, 5);
        header.dwCaps2 = Dds::kCaps2CubeMap | Dds::kCaps2AllFaces;
        EdgeCase c{"cube chain past its end", MakeFile(header, nullptr, 6 * 56), fmt_unorm_bc1, 5, 6, {}};
        const uint64_t levelOffsets[4] = {0, 32, 40, 48};
        const int32_t pitches[4] = {16, 8, 8, 8};
        for (int f = 0; f < 6; ++f) {
            for (int i = 0; i < 4; ++i)
                c.surfaces.push_back({6 * i + f, 128 + 56 * uint64_t(f) + levelOffsets[i], pitches[i]});
            c.surfaces.push_back({24 + f, 128 + 56 * uint64_t(f + 1), 0});
        }
        cases.push_back(c);
    }
    {
        Dds::Header header = MakeBc1Header(16, 16, 1);
        header.dwCaps2 = Dds::kCaps2CubeMap;
        cases.push_back({"cube without face bits", MakeFile(header, nullptr, 4096), fmt_unorm_bc1, 1, 6, {}});
        const Dds::HeaderDx10 dx10 = MakeDx10(28, Dds::kMiscTextureCube);
        cases.push_back({"DX10 cube without face bits",
                         MakeFile(MakeFourCCHeader(16, 16, 1, Dds::kFourCCDx10), &dx10, 4096), fmt_unorm8_c4, 1, 6,
                         {}});
    }
    {
        // Only -X: face +X, whose level 0 would be surface 0, is not in the file.
        Dds::Header header = MakeBc1Header(8, 8, 2);
        header.dwCaps2 = Dds::kCaps2CubeMap | (Dds::kCaps2FacePositiveX << 1);
        cases.push_back({"cube without its +X face", MakeFile(header, nullptr, 32 + 8), fmt_unorm_bc1, 2, 6,
                         {{1, 128, 16}, {7, 160, 8}}});
    }
    return cases;
}

} // namespace

TEST(DdsLayoutEdges, ReadAsLaidOut)
{
    for (const EdgeCase& c : EdgeCases()) {
        SCOPED_TRACE(c.name);
        // Exactly the file's bytes, so that the sanitizers see any read past them.
        std::vector<uint8_t> bytes = c.file;
        uint64_t size = bytes.size();
        TImageSurfaces d;
        DecodeImageFromMemory(bytes.data(), &size, &d);
        ASSERT_EQ(d.format, c.format);
        EXPECT_EQ(d.mipCount, c.mipCount);
        EXPECT_EQ(d.depth, c.depth);
        EXPECT_EQ(d.owned, nullptr);
        std::vector<bool> listed(TImageSurfaces::kSurfaceCount, false);
        for (const Placed& p : c.surfaces) {
            listed[p.index] = true;
            ASSERT_NE(d.surfaces[p.index].data, nullptr) << p.index;
            EXPECT_EQ(uint64_t(d.surfaces[p.index].data - bytes.data()), p.offset) << p.index;
            EXPECT_EQ(d.surfaces[p.index].rowPitch, p.rowPitch) << p.index;
        }
        for (int i = 0; i < TImageSurfaces::kSurfaceCount; ++i)
            if (!listed[i])
                EXPECT_EQ(d.surfaces[i].data, nullptr) << i;
    }
}

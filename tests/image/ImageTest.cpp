// The reference-counted image with its levels, and the descriptor's initial state.
#include "image/Image.h"
#include "image/ImageSurfaces.h"

#include <gtest/gtest.h>

#include <cstring>

using VEK::TImage;

// A fresh image is 0 by 0 with one layer, no levels and a release callback already set; one RefPtr
// makes its count 1.
TEST(Image, ConstructedEmpty)
{
    RefPtr<TImage> image(new TImage());
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->layers, 1);
    EXPECT_EQ(image->format, fmt_invalid);
    EXPECT_EQ(image->reserved, 0);
    EXPECT_EQ(image->bits, 0);
    EXPECT_EQ(image->GetLevelCount(), 0u);
    EXPECT_TRUE(bool(image->release));
    EXPECT_EQ(image->GetRefCount(), 1);
}

TEST(Image, CreatePlainFormat)
{
    // Create hands back a count of 0; the RefPtr below takes the first reference.
    TImage* raw = TImage::Create(5, 3, fmt_unorm8_c4);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetRefCount(), 0);
    RefPtr<TImage> image(raw);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(image->format, fmt_unorm8_c4);
    ASSERT_EQ(image->GetLevelCount(), 1u);
    // Five 4-byte texels give a pitch of 20, and the memset covers three such rows, 60 bytes.
    EXPECT_EQ(image->GetLevel(0).rowPitch, 20);
    ASSERT_NE(image->GetLevel(0).data, nullptr);
    std::memset(image->GetLevel(0).data, 0x5A, 60);  // the sanitizers see a short buffer
}

TEST(Image, CreateBlockFormatRoundsToBlocks)
{
    RefPtr<TImage> image(TImage::Create(5, 3, fmt_unorm_bc1));
    ASSERT_EQ(image->GetLevelCount(), 1u);
    // Five texels round up to two 4-wide blocks of 8 bytes, 16 in all, and three rows fit one
    // block row; nine BC7 texels take three 16-byte blocks.
    EXPECT_EQ(image->GetLevel(0).rowPitch, 16);
    std::memset(image->GetLevel(0).data, 0, 16);

    RefPtr<TImage> bc7(TImage::Create(9, 1, fmt_unorm_bc7));
    EXPECT_EQ(bc7->GetLevel(0).rowPitch, 48);
    std::memset(bc7->GetLevel(0).data, 0, 48);
}

TEST(Image, CreateRefusesRowPitchBeyondInt32)
{
    // 16-byte texels times 0x20000000 make a pitch of 2^33, and 0x80000000 one-byte texels make
    // 2^31; both pass the int32 range.
    EXPECT_EQ(TImage::Create(0x20000000, 1, fmt_float32_c4), nullptr);
    EXPECT_EQ(TImage::Create(0x80000000u, 1, fmt_unorm8_c1), nullptr);
}

TEST(Image, FreeLevelsKeepsEntries)
{
    RefPtr<TImage> image(new TImage());
    image->AddLevel(new uint8_t[10], 10);
    image->AddLevel(new uint8_t[4], 4);
    image->FreeLevels();
    ASSERT_EQ(image->GetLevelCount(), 2u);
    EXPECT_EQ(image->GetLevel(0).data, nullptr);
    EXPECT_EQ(image->GetLevel(1).rowPitch, 0);
}

TEST(Image, ViewFreesNothingOfItsLevels)
{
    uint8_t borrowed[16] = {1, 2, 3};
    {
        RefPtr<TImage> view(new TImage());
        view->width = 2;
        view->height = 2;
        view->format = fmt_unorm8_c4;
        // Without a release callback the image leaves its levels' data alone, so a level may point
        // into a stack array.
        view->release = nullptr;
        view->AddLevel(borrowed, 8);
    }  // a delete[] of the stack array here would be caught by the sanitizers
    EXPECT_EQ(borrowed[2], 3);
}

TEST(Image, CustomReleaseRunsOnce)
{
    int calls = 0;
    {
        RefPtr<TImage> image(new TImage());
        // Two references share the image, yet the callback runs once, at the last, still seeing
        // its level.
        image->release = [&calls](TImage* released) {
            ++calls;
            EXPECT_EQ(released->GetLevelCount(), 1u);
        };
        image->AddLevel(nullptr, 0);
        RefPtr<TImage> second = image;
    }
    EXPECT_EQ(calls, 1);
}

TEST(Image, SeventeenLevelsMoveToTheHeapInOrder)
{
    RefPtr<TImage> image(new TImage());
    // Each level holds its index as pitch and first byte; every earlier level is rechecked after
    // each add, across any regrowth.
    for (int i = 0; i < 40; ++i) {
        image->AddLevel(new uint8_t[1]{uint8_t(i)}, i);
        ASSERT_EQ(image->GetLevelCount(), size_t(i + 1));
        for (int j = 0; j <= i; ++j) {
            ASSERT_EQ(image->GetLevel(j).rowPitch, j);
            ASSERT_EQ(image->GetLevel(j).data[0], j);
        }
    }
}

TEST(ImageSurfaces, ConstructedEmpty)
{
    TImageSurfaces d;
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
    EXPECT_EQ(d.depth, 1);
    EXPECT_EQ(d.mipCount, 1);
    EXPECT_EQ(d.format, fmt_invalid);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.owned, nullptr);
    for (const auto& s : d.surfaces) {
        EXPECT_EQ(s.rowPitch, 0);
        EXPECT_EQ(s.data, nullptr);
    }
    // Height comes before width in memory.
    EXPECT_LT(reinterpret_cast<const char*>(&d.height), reinterpret_cast<const char*>(&d.width));
}

TEST(ImageSurfaces, ClearSurfacesFreesOwned)
{
    TImageSurfaces d;
    // Two surfaces point into the owned block; ClearSurfaces frees it and empties entries 0 and 89
    // alike.
    d.owned = new uint8_t[12];
    d.surfaces[0] = {6, d.owned};
    d.surfaces[89] = {1, d.owned};
    d.ClearSurfaces();
    EXPECT_EQ(d.owned, nullptr);
    EXPECT_EQ(d.surfaces[0].data, nullptr);
    EXPECT_EQ(d.surfaces[89].rowPitch, 0);
}

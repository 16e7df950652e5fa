// The image writer as the converter runs it: the files it makes are the ones Debian's build of
// the library makes, byte for byte, and memory it cannot have ends a call with "Out Of Memory",
// every block it took freed and nothing written, where the library on its own stops the process
// (a PNG buffer that cannot grow) or writes through a null buffer (HDR). A PNG file's compressed
// data grows in place: in a first room, and in the whole room when it outgrows that, each given
// once unless it cannot be had, whatever other blocks grow meanwhile.
#include "image/ImageWriter.h"

#include "image/HeldBlocks.h"

#include "tests/core/FailingAllocator.h"
#include "tests/core/LimitedAllocator.h"
#include "tests/image/MovesCounter.h"
#include "tests/image/NoiseBytes.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sink {
    std::string bytes;
    int calls = 0;
};

void Append(void* context, void* data, int32_t size)
{
    auto* sink = static_cast<Sink*>(context);
    sink->bytes.append(static_cast<const char*>(data), size_t(size));
    ++sink->calls;
}

std::vector<float> Radiance(size_t count)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = float(i % 97) * 0.37f;
    return values;
}

struct Image {
    int32_t width;
    int32_t height;
    int32_t components;
    int32_t rowPitch;
};

// The file Debian's build of the library writes, TGA without run-length encoding.
std::string LibraryFile(ImageFileKind kind, const Image& image, const void* pixels)
{
    Sink sink;
    auto append = [](void* context, void* data, int size) { Append(context, data, size); };
    switch (kind) {
    case ImageFileKind::Png:
        stbi_write_png_to_func(append, &sink, image.width, image.height, image.components, pixels, image.rowPitch);
        break;
    case ImageFileKind::Bmp:
        stbi_write_bmp_to_func(append, &sink, image.width, image.height, image.components, pixels);
        break;
    case ImageFileKind::Tga: {
        const int rle = stbi_write_tga_with_rle;
        stbi_write_tga_with_rle = 0;
        stbi_write_tga_to_func(append, &sink, image.width, image.height, image.components, pixels);
        stbi_write_tga_with_rle = rle;
        break;
    }
    case ImageFileKind::Hdr:
        stbi_write_hdr_to_func(append, &sink, image.width, image.height, image.components,
                               static_cast<const float*>(pixels));
        break;
    }
    return sink.bytes;
}

} // namespace

TEST(ImageWriter, FilesAreTheLibrarysOwn)
{
    DisableTgaRunLengthEncoding();
    const std::vector<uint8_t> bytes = NoiseBytes(40 * 30 * 4 + 64);
    const std::vector<float> floats = Radiance(40 * 30 * 4);
    const struct {
        ImageFileKind kind;
        Image image;
    } cases[] = {
        {ImageFileKind::Png, {40, 30, 4, 160}}, {ImageFileKind::Png, {40, 30, 3, 120}},
        {ImageFileKind::Png, {40, 30, 1, 40}},  {ImageFileKind::Png, {37, 30, 3, 120}},  // rows with a gap
        {ImageFileKind::Bmp, {40, 30, 4, 160}}, {ImageFileKind::Bmp, {39, 30, 3, 117}},
        {ImageFileKind::Tga, {40, 30, 4, 160}}, {ImageFileKind::Tga, {40, 30, 1, 40}},
        {ImageFileKind::Hdr, {40, 30, 3, 480}}, {ImageFileKind::Hdr, {40, 30, 4, 640}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << ": " << c.image.width << " x " << c.image.height << " x "
                                        << c.image.components);
        const void* pixels = c.kind == ImageFileKind::Hdr ? static_cast<const void*>(floats.data()) : bytes.data();
        Sink sink;
        ASSERT_EQ(WriteImageFile(c.kind, Append, &sink, c.image.width, c.image.height, c.image.components, pixels,
                                 c.image.rowPitch),
                  nullptr);
        if (c.kind == ImageFileKind::Png) {
            EXPECT_EQ(sink.calls, 1);  // a PNG file goes in one call
        }
        const std::string expected = LibraryFile(c.kind, c.image, pixels);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(sink.bytes == expected);
    }
}

TEST(ImageWriter, MemoryItCannotHaveIsOutOfMemory)
{
    const std::vector<uint8_t> bytes = NoiseBytes(256 * 256 * 4);
    const std::vector<float> floats = Radiance(256 * 256 * 3);
    const struct {
        const char* name;
        ImageFileKind kind;
        uint64_t limit;  // the largest block served
        ErrorKind result;
    } cases[] = {
        {"PNG without its filtered rows", ImageFileKind::Png, 0, Errors::OutOfMemory},
        // The filtered rows (262400 bytes) and the match table (128 KiB) fit; the buffer of the
        // compressed data, doubled as it fills, cannot grow past 196607 bytes.
        {"PNG whose compressed data cannot grow", ImageFileKind::Png, 300000, Errors::OutOfMemory},
        {"HDR without its scanline", ImageFileKind::Hdr, 0, Errors::OutOfMemory},
        {"BMP, which takes no memory", ImageFileKind::Bmp, 0, nullptr},
        {"TGA, which takes no memory", ImageFileKind::Tga, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const void* pixels = c.kind == ImageFileKind::Hdr ? static_cast<const void*>(floats.data()) : bytes.data();
        const int32_t components = c.kind == ImageFileKind::Hdr ? 3 : 4;
        Sink sink;
        sink.bytes.reserve(300000);
        ErrorKind result;
        int64_t live;
        {
            LimitedAllocator limited(c.limit);
            FailingAllocator counting(0);  // fails nothing; counts the blocks
            result = WriteImageFile(c.kind, Append, &sink, 256, 256, components, pixels, 256 * components);
            live = counting.Live();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(live, 0);
        if (c.result) {
            EXPECT_EQ(sink.calls, 0);
        } else {
            EXPECT_GT(sink.bytes.size(), size_t(256 * 256 * components));
        }
    }
}

TEST(ImageWriter, EveryAllocationThatFailsEndsTheCall)
{
    const std::vector<uint8_t> bytes = NoiseBytes(16 * 16 * 4);
    const std::vector<float> floats = Radiance(16 * 16 * 3);
    for (ImageFileKind kind : {ImageFileKind::Png, ImageFileKind::Hdr}) {
        SCOPED_TRACE(int(kind));
        const void* pixels = kind == ImageFileKind::Hdr ? static_cast<const void*>(floats.data()) : bytes.data();
        const int32_t components = kind == ImageFileKind::Hdr ? 3 : 4;
        uint64_t failAt = 1;
        for (;; ++failAt) {
            Sink sink;
            sink.bytes.reserve(4096);
            ErrorKind result;
            int64_t live;
            {
                FailingAllocator failing(failAt);
                result = WriteImageFile(kind, Append, &sink, 16, 16, components, pixels, 16 * components);
                live = failing.Live();
            }
            ASSERT_EQ(live, 0) << "request " << failAt;
            if (!result) {
                EXPECT_EQ(sink.bytes, LibraryFile(kind, {16, 16, components, 16 * components}, pixels));
                break;
            }
            ASSERT_EQ(result, Errors::OutOfMemory) << "request " << failAt;
            ASSERT_EQ(sink.calls, 0) << "request " << failAt;
        }
        // The PNG writer's match table grows a list for every hash it meets: over a thousand
        // blocks for these 256 texels.
        EXPECT_GT(failAt, kind == ImageFileKind::Png ? 1000u : 1u);
    }
}

TEST(ImageWriter, PngDataGrowsInPlaceInItsFirstRoomThenInTheWholeRoom)
{
    // RGBA images whose first rows are noise and the rest flat. The library's buffer for the
    // compressed data asks for 1.5, 3 and 6 MiB as the data passes 0.75, 1.5 and 3 MiB; the room
    // of a 1024 x 1024 image (for the most it could compress to) is 6 MiB and its first room
    // 3 MiB, and so are those of a 1024 x 704 image, whose filtered rows take 2.75 MiB.
    // A block larger than the filtered rows of a 1024 x 1024 image is larger than the image the
    // decoder gave back before the writer runs, and cannot take its place: only the data of an
    // image that hardly compresses goes there.
    constexpr uint64_t kLink = sizeof(HeldBlocksCall::Link);
    auto buffer = [](uint64_t capacity) { return capacity + 2 * sizeof(int) + kLink; };
    const uint64_t asked = buffer(3 * (uint64_t(1) << 19) - 1);
    const uint64_t firstRoom = buffer(3 * (uint64_t(1) << 20) - 1);
    const uint64_t wholeRoom = buffer(3 * (uint64_t(1) << 21) - 1);
    auto rows = [](uint64_t width, uint64_t height) { return (width * 4 + 1) * height + kLink; };
    const struct {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t noiseRows;
        int32_t colours;  // of the noise: 0 for any, else that many (a palette image's)
        uint64_t limit;   // the largest block served
        int largeMoves;
        uint64_t largestMove;
        uint64_t largest;  // of all the blocks of the call
    } cases[] = {
        {"about 2 MiB of data: its first room", 1024, 1024, 512, 0, UINT64_MAX, 1, firstRoom, rows(1024, 1024)},
        {"the whole room cannot be had, the first is enough", 1024, 1024, 512, 0, 5 << 20, 1, firstRoom,
         rows(1024, 1024)},
        {"noise: its first room, then the whole room", 1024, 1024, 1024, 0, UINT64_MAX, 1, firstRoom, wholeRoom},
        // The match lists of 256 colours' texels still grow while the data fills its first room.
        {"256-colour noise: its first room, then the whole room", 1024, 1024, 1024, 256, UINT64_MAX, 1, firstRoom,
         wholeRoom},
        {"about 1 MiB of data: its first room", 1024, 704, 250, 0, UINT64_MAX, 1, firstRoom, firstRoom},
        {"no room can be had: grows as asked", 1024, 704, 250, 0, 3 << 20, 1, asked, rows(1024, 704)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = {c.width, c.height, 4, c.width * 4};
        std::vector<uint8_t> pixels = NoiseBytes(size_t(c.width) * size_t(c.height) * 4);
        if (c.colours) {
            std::vector<uint8_t> palette = NoiseBytes(size_t(c.colours) * 4, 7);
            for (size_t i = 3; i < palette.size(); i += 4)
                palette[i] = 255;  // opaque, as a GIF without a transparent colour decodes
            for (size_t i = 0; i < pixels.size(); i += 4)
                std::memcpy(&pixels[i], &palette[pixels[i] % c.colours * 4], 4);
        }
        std::fill(pixels.begin() + ptrdiff_t(c.noiseRows) * image.rowPitch, pixels.end(), uint8_t(77));
        Sink sink;
        ErrorKind result;
        int moves;
        std::vector<MovesCounter::LargeBlock> blocks;
        {
            LimitedAllocator limited(c.limit);
            MovesCounter counter;
            result = WriteImageFile(ImageFileKind::Png, Append, &sink, image.width, image.height, image.components,
                                    pixels.data(), image.rowPitch);
            moves = counter.LargeMoves();
            blocks = counter.LargeBlocks();
        }
        ASSERT_EQ(result, nullptr);
        EXPECT_EQ(moves, c.largeMoves);
        uint64_t largestMove = 0, largest = 0;
        for (const MovesCounter::LargeBlock& block : blocks) {
            largestMove = std::max(largestMove, block.grown ? block.size : 0);
            largest = std::max(largest, block.size);
        }
        EXPECT_EQ(largestMove, c.largestMove);
        EXPECT_EQ(largest, c.largest);
        EXPECT_EQ(sink.calls, 1);
        EXPECT_TRUE(sink.bytes == LibraryFile(ImageFileKind::Png, image, pixels.data()));
    }
}

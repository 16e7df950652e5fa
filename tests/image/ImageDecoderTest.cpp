// The image decoder as the converter runs it: the pixels it gives are the ones Debian's build of
// the library gives (4:2:2 JPEGs aside: JpegSubsamplingTest.cpp), and memory it cannot have ends
// a call with "Out Of Memory", every block it took freed, where the library on its own answers
// some such failures with no reason, or another, like a file it cannot read. The decoders above
// it pass that answer on. A PNG file's image data, gathered from many chunks, grows in place.
#include "image/DecodeImage.h"
#include "image/DecodeRadiance.h"
#include "image/ImageDecoder.h"
#include "image/RawHeightmap.h"

#include "tests/core/FailingAllocator.h"
#include "tests/core/LimitedAllocator.h"
#include "tests/image/ImageFileBuilders.h"
#include "tests/image/ImageFixtures.h"
#include "tests/image/MovesCounter.h"
#include "tests/image/NoiseBytes.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Callback for the stb write functions: context is the Bytes vector to fill, and each call appends
// the size bytes at data to its end, so the whole encoded file builds up in order.
void Append(void* context, void* data, int size)
{
    auto* file = static_cast<Bytes*>(context);
    file->insert(file->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// A PNG of side x side RGBA texels that do not compress.
Bytes NoisePng(int side)
{
    // Four bytes per texel, so side 48 gives 9216 bytes; the row stride passed below is side * 4
    // to match.
    const Bytes texels = NoiseBytes(size_t(side) * side * 4);
    Bytes file;
    stbi_write_png_to_func(Append, &file, side, side, 4, texels.data(), side * 4);
    return file;
}

// The PNG file with its image data cut into chunks of at most `most` bytes.
Bytes WithDataChunksOf(const Bytes& file, size_t most)
{
    // The 8-byte PNG signature is copied unchanged. Each chunk after it is a 4-byte length, a
    // 4-byte type, the data and a 4-byte CRC, so the loop stops once fewer than 12 bytes remain.
    Bytes out(file.begin(), file.begin() + 8);
    for (size_t at = 8; at + 12 <= file.size();) {
        // The chunk length is stored big-endian.
        const size_t length =
            size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
        const auto data = file.begin() + long(at + 8);
        const std::string type(file.begin() + long(at + 4), data);
        // Only IDAT data is split, and other chunks keep a single piece. The max with 1 keeps the
        // step above zero, so a zero-length chunk such as IEND goes once through the do-while and
        // is written empty. An IDAT of 150000 bytes with most 65536 becomes pieces of 65536, 65536
        // and 18928.
        const size_t piece = type == "IDAT" ? most : std::max<size_t>(length, 1);
        size_t from = 0;
        do {
            const size_t to = std::min(length, from + piece);
            // The old CRC is never copied; PngChunk is handed only the type and the piece of data.
            ImageFiles::PngChunk(out, type.c_str(), Bytes(data + long(from), data + long(to)));
            from = to;
        } while (from < length);
        // Skips length, type, data and CRC to reach the next chunk.
        at += 12 + length;
    }
    return out;
}

// A side x side RGB Radiance file, written through Append.
Bytes RadianceFile(int side)
{
    // Values cycle through i % 51 times 0.7, so they run from 0 to 35; side 64 gives 12288 floats.
    std::vector<float> rgb(size_t(side) * side * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = float(i % 51) * 0.7f;
    Bytes file;
    stbi_write_hdr_to_func(Append, &file, side, side, 3, rgb.data());
    return file;
}

// One decoding case: name labels the trace, file holds the encoded bytes and kind chooses whether
// samples come back as bytes or floats.
struct Source {
    const char* name;
    Bytes file;
    DecodedSamples kind;
};

// Thirteen fixtures decoded as bytes, two of them again as floats, and one generated noise PNG:
// sixteen cases in all.
std::vector<Source> Sources()
{
    std::vector<Source> sources;
    for (const char* name : {"rgba_c4.png", "grey_c1.png", "rgb_c3.jpg", "grey_c1.jpg", "rgb_c3.bmp", "rgba_c4.tga",
                             "rgb_c3_rle.tga", "rgb_c3.psd", "rle_rgb_c3_magick.psd", "rgb_c3.pic", "rgb_c3.ppm",
                             "palette.gif", "rgb_c3.hdr"})
        sources.push_back({name, ReadImageFixture(name), DecodedSamples::Bytes});
    sources.push_back({"rgb_c3.hdr as floats", ReadImageFixture("rgb_c3.hdr"), DecodedSamples::Floats});
    sources.push_back({"rgba_c4.png as floats", ReadImageFixture("rgba_c4.png"), DecodedSamples::Floats});
    sources.push_back({"noise PNG of 48 x 48", NoisePng(48), DecodedSamples::Bytes});
    return sources;
}

// What Debian's build of the library decodes, as bytes.
Bytes LibraryPixels(const Source& source, int* width, int* height, int* channels)
{
    const int length = int(source.file.size());
    // Passing 0 as the requested channel count keeps the file's own count, which is what
    // DecodeImagePixels is compared against.
    void* pixels = source.kind == DecodedSamples::Bytes
                       ? static_cast<void*>(stbi_load_from_memory(source.file.data(), length, width, height, channels, 0))
                       : static_cast<void*>(stbi_loadf_from_memory(source.file.data(), length, width, height, channels, 0));
    // An empty result marks a failed decode, and the tests assert against it.
    if (!pixels)
        return {};
    const size_t sample = source.kind == DecodedSamples::Bytes ? 1 : sizeof(float);
    const auto* begin = static_cast<const uint8_t*>(pixels);
    // The samples are copied before the library's buffer is freed. The size is width * height *
    // channels * sample size, so float output is compared byte for byte.
    Bytes copy(begin, begin + size_t(*width) * size_t(*height) * size_t(*channels) * sample);
    stbi_image_free(pixels);
    return copy;
}

// Uses the same size rule as LibraryPixels, so two results match only if every sample's bits are
// equal.
Bytes Samples(const Source& source, const DecodedPixels& image)
{
    const size_t sample = source.kind == DecodedSamples::Bytes ? 1 : sizeof(float);
    return Bytes(image.samples.get(),
                 image.samples.get() + size_t(image.width) * size_t(image.height) * size_t(image.channels) * sample);
}

} // namespace

TEST(ImageDecoder, PixelsAreTheLibrarysOwn)
{
    for (const Source& source : Sources()) {
        SCOPED_TRACE(source.name);
        int width = 0, height = 0, channels = 0;
        const Bytes expected = LibraryPixels(source, &width, &height, &channels);
        ASSERT_FALSE(expected.empty());
        DecodedPixels image;
        ASSERT_EQ(DecodeImagePixels(source.file.data(), int32_t(source.file.size()), source.kind, &image), nullptr);
        ASSERT_NE(image.samples, nullptr);
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.channels, channels);
        EXPECT_TRUE(Samples(source, image) == expected);
        // Only width and height from the probe are checked; c is not compared.
        int32_t w = 0, h = 0, c = 0;
        EXPECT_TRUE(ProbeImage(source.file.data(), int32_t(source.file.size()), &w, &h, &c));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }
}

TEST(ImageDecoder, EveryAllocationThatFailsEndsTheCall)
{
    for (const Source& source : Sources()) {
        SCOPED_TRACE(source.name);
        DecodedPixels whole;
        // A decode with no failing allocator gives the reference pixels for the pass that finally
        // succeeds.
        ASSERT_EQ(DecodeImagePixels(source.file.data(), int32_t(source.file.size()), source.kind, &whole), nullptr);
        // Each pass sets the failure one request later, until a decode gets every block it asks
        // for and succeeds.
        uint64_t failAt = 1;
        for (;; ++failAt) {
            DecodedPixels image;
            ErrorKind result;
            int64_t live;
            {
                FailingAllocator failing(failAt);
                result = DecodeImagePixels(source.file.data(), int32_t(source.file.size()), source.kind, &image);
                // Live is read while the allocator is still in scope, before it is destroyed.
                live = failing.Live();
            }
            // Nothing stays taken but the pixels handed over.
            ASSERT_EQ(live, image.samples ? 1 : 0) << "request " << failAt;
            if (!result) {
                ASSERT_NE(image.samples, nullptr);
                EXPECT_TRUE(Samples(source, image) == Samples(source, whole));
                break;
            }
            // Any result other than success must be OutOfMemory, with no pixels handed over.
            ASSERT_EQ(result, Errors::OutOfMemory) << "request " << failAt;
            ASSERT_EQ(image.samples, nullptr) << "request " << failAt;
        }
        // The first pass must fail, so each source needs at least one allocation through the
        // allocator.
        EXPECT_GT(failAt, 1u);
    }
}

TEST(ImageDecoder, DecodersPassOnMemoryTheyCannotHave)
{
    // Each source is small, and its pixels are the largest block the decoding needs.
    const Bytes png = NoisePng(64);
    const Bytes radiance = RadianceFile(64);
    // 64 x 64 heights of two bytes each, so the size passed below is 8192 bytes.
    const std::vector<uint16_t> heights(64 * 64, 7);
    const struct {
        const char* name;
        std::function<ErrorKind(TImageSurfaces*)> decode;
        PixelFormat format;
    } decoders[] = {
        {"PNG",
         [&](TImageSurfaces* d) {
             // Each call gets a fresh size variable, because the decoders take it by pointer.
             uint64_t size = png.size();
             return DecodeImageFromMemory(png.data(), &size, d);
         },
         fmt_unorm8_c4},
        {"Radiance",
         [&](TImageSurfaces* d) {
             uint64_t size = radiance.size();
             return DecodeRadianceFromMemory(radiance.data(), &size, d);
         },
         fmt_float32_c3},
        {"raw heightmap",
         [&](TImageSurfaces* d) {
             uint64_t size = heights.size() * 2;
             return LoadRawHeightmap(heights.data(), &size, d);
         },
         fmt_unorm8_c3},
    };
    for (const auto& decoder : decoders) {
        // UINT64_MAX leaves allocation unlimited and must succeed. 4096 bytes is below every
        // output here: 16384 for PNG, 49152 for Radiance and 12288 for the three-channel
        // heightmap, so it must fail.
        for (const uint64_t limit : {UINT64_MAX, uint64_t(4096)}) {
            SCOPED_TRACE(testing::Message() << decoder.name << " within " << limit);
            const ErrorKind expected = limit == UINT64_MAX ? nullptr : Errors::OutOfMemory;
            TImageSurfaces d;
            {
                LimitedAllocator limited(limit);
                EXPECT_EQ(decoder.decode(&d), expected);
            }
            // On success the surfaces own a buffer and the first surface points at it. On failure
            // both are null.
            EXPECT_EQ(d.owned != nullptr, !expected);
            EXPECT_EQ(d.surfaces[0].data, d.owned);
            if (!expected) {
                EXPECT_EQ(d.format, decoder.format);
            }
        }
    }
}

TEST(ImageDecoder, PngDataOfManyChunksGrowsInPlace)
{
    // 4 MiB of image data in chunks of 64 KiB, which the library gathers into a buffer doubled
    // from 64 KiB to 8 MiB.
    const Bytes file = WithDataChunksOf(NoisePng(1024), 65536);
    int width = 0, height = 0, channels = 0;
    // The library decodes the re-chunked file to give the expected pixels.
    stbi_uc* expected = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, 0);
    ASSERT_NE(expected, nullptr);
    const Bytes pixels(expected, expected + size_t(width) * size_t(height) * size_t(channels));
    stbi_image_free(expected);
    DecodedPixels image;
    ErrorKind result;
    int moves;
    {
        MovesCounter counter;
        result = DecodeImagePixels(file.data(), int32_t(file.size()), DecodedSamples::Bytes, &image);
        // The count is read before the counter leaves scope. A buffer copied at each of the seven
        // doublings would count more than one move.
        moves = counter.LargeMoves();
    }
    ASSERT_EQ(result, nullptr);
    EXPECT_EQ(moves, 1);
    ASSERT_NE(image.samples, nullptr);
    // Only the expected number of bytes is compared, from the start of the samples.
    EXPECT_TRUE(Bytes(image.samples.get(), image.samples.get() + pixels.size()) == pixels);
}

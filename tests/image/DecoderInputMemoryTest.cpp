// Memory the checks before the image decoder cannot have: the mended copies (a PSD's
// uncompressed twin, a PNG without its empty data chunks or with its palette filled, a BMP with
// its palette filled or rebuilt from an OS/2 header, a PNM scaled to 255 and its table) and the
// JPEG walk's tables and coefficient flags. Wherever an allocation on the way from a file's
// bytes to its pixels fails, the answer is "Out Of Memory" with nothing taken and no pixels;
// where every one succeeds, the file decodes as it does without a limit.
#include "image/DecodeImage.h"
#include "image/DecoderInput.h"
#include "tests/core/FailingAllocator.h"
#include "tests/image/ImageFileBuilders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace ImageFiles;

namespace {

struct Case {
    const char* name;
    Bytes file;
    bool mended;  // the decoder is given a mended copy
};

std::vector<Case> Cases()
{
    auto wrap = [](uint32_t modulo) {
        return std::function<uint32_t(uint32_t, uint32_t)>(
            [modulo](uint32_t x, uint32_t y) { return (x + 3 * y) % modulo; });
    };
    JpegSpec progressive;
    progressive.progressive = true;
    progressive.width = progressive.height = 16;
    progressive.components = {1, 2, 3};
    progressive.scans = {JpegScan{{1, 2, 3}, 0, 0}, JpegScan{{1}, 1, 63}, JpegScan{{2}, 1, 63}, JpegScan{{3}, 1, 63},
                         JpegScan{{1}, 1, 63, true, 0x10}};
    const uint8_t darkerThanTheMatte = 64;
    return {
        {"PSD run-length, colours darker than the matte", Psd(4, 20, 7, true, false, 8, darkerThanTheMatte), true},
        {"PSD run-length of 16-bit samples", Psd(3, 20, 3, true, false, 16), true},
        {"PSD raw, colours darker than the matte", Psd(4, 20, 7, false, false, 8, darkerThanTheMatte), true},
        {"PNG with an empty data chunk", WithEmptyPngChunk(PalettePng(8, 7, 5, 3, wrap(7)), "IDAT", "IDAT"), true},
        {"PNG with a short palette", PalettePng(4, 5, 7, 3, wrap(16)), true},
        {"BMP with a short palette", Bmp(8, 3, 5, 3, wrap(7)), true},
        {"BMP with an OS/2 header", Bmp(8, 3, 5, 3, wrap(9), 12), true},
        {"PGM of largest value 100", Pnm(1, 5, 3, 100), true},
        {"PPM of 16-bit samples, largest value 1000", Pnm(3, 5, 3, 1000), true},
        {"JPEG", Jpeg(JpegSpec{}), false},
        {"JPEG progressive, with a refinement", Jpeg(progressive), false},
    };
}

ErrorKind Decode(const Bytes& file, TImageSurfaces* d)
{
    uint64_t size = file.size();
    return DecodeImageFromMemory(file.data(), &size, d);
}

Bytes PixelsOf(const TImageSurfaces& d)
{
    return d.owned ? Bytes(d.owned, d.owned + uint64_t(d.surfaces[0].rowPitch) * uint64_t(d.height)) : Bytes();
}

} // namespace

TEST(DecoderInputMemory, ChecksAnswerMemoryTheyCannotHave)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ByteBuffer mended;
        ASSERT_EQ(PrepareDecoderInput(c.file.data(), c.file.size(), &mended), DecoderInputAnswer::Decodable);
        EXPECT_EQ(!mended.Empty(), c.mended);
        DecoderInputAnswer answer;
        int64_t live;
        {
            FailingAllocator failing(1);
            ByteBuffer none;
            answer = PrepareDecoderInput(c.file.data(), c.file.size(), &none);
            EXPECT_TRUE(none.Empty());
            live = failing.Live();
        }
        EXPECT_EQ(answer, DecoderInputAnswer::OutOfMemory);
        EXPECT_EQ(live, 0);
    }
}

TEST(DecoderInputMemory, EveryAllocationThatFailsIsOutOfMemory)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TImageSurfaces whole;
        ASSERT_EQ(Decode(c.file, &whole), nullptr);
        ASSERT_NE(whole.format, fmt_invalid);
        const Bytes pixels = PixelsOf(whole);
        uint64_t requests;
        {
            TImageSurfaces d;
            FailingAllocator counting(0);
            EXPECT_EQ(Decode(c.file, &d), nullptr);
            requests = counting.Requests();
        }
        // The checks ask first; a request the decoder could do without (its probe's) may fail
        // and still leave the pixels, every other one ends the decoding.
        ASSERT_GT(requests, 1u);
        for (uint64_t failAt = 1; failAt <= requests; ++failAt) {
            TImageSurfaces d;
            ErrorKind result;
            int64_t live;
            {
                FailingAllocator failing(failAt);
                result = Decode(c.file, &d);
                live = failing.Live();
            }
            if (failAt == 1) {
                ASSERT_EQ(result, Errors::OutOfMemory);
                EXPECT_NE(std::strstr(GetThreadErrorText(), "decoder input"), nullptr) << GetThreadErrorText();
            }
            if (result) {
                ASSERT_EQ(result, Errors::OutOfMemory) << "request " << failAt;
                ASSERT_EQ(live, 0) << "request " << failAt;
                ASSERT_EQ(d.format, fmt_invalid) << "request " << failAt;
                ASSERT_EQ(d.owned, nullptr) << "request " << failAt;
                ASSERT_EQ(d.surfaces[0].data, nullptr) << "request " << failAt;
            } else {
                ASSERT_EQ(live, 1) << "request " << failAt;  // the pixels handed over
                ASSERT_EQ(d.format, whole.format) << "request " << failAt;
                ASSERT_TRUE(PixelsOf(d) == pixels) << "request " << failAt;
            }
        }
    }
}

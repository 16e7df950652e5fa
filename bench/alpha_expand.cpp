// Alpha colour expansion of a 4096 x 4096 RGBA image whose right half is transparent, beside
// stb_image decoding a PNG of the same image: the expansion runs on every level of every
// RGBA conversion, so it should cost less than reading the source.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb/stb_image.h>

#include "convert/AlphaExpand.h"
#include "image/Image.h"

// Compiled into libstb.so; Debian's header declares it only with the implementation.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

constexpr int32_t kSide = 4096;

// Smooth colours with a little noise over the left half, a soft edge, nothing on the right.
std::vector<uint8_t> MakePixels()
{
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    uint32_t s = 1;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            s = s * 1103515245u + 12345u;
            const uint8_t noise = uint8_t((s >> 16) & 7);
            uint8_t* p = &pixels[(size_t(y) * kSide + x) * 4];
            p[0] = uint8_t((x >> 4) + noise);
            p[1] = uint8_t((y >> 4) + noise);
            p[2] = uint8_t(((x + y) >> 5) + noise);
            const int32_t edge = kSide / 2 + ((y >> 3) & 31);
            p[3] = x < edge - 4 ? 255 : x < edge ? uint8_t(64 * (edge - x)) : 0;
        }
    }
    return pixels;
}

const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> pixels = MakePixels();
    return pixels;
}

void BM_ExpandAlphaColors(benchmark::State& state)
{
    RefPtr<VEK::TImage> image = VEK::TImage::Create(kSide, kSide, fmt_unorm8_c4);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image->GetLevel(0).data, Pixels().data(), Pixels().size());
        state.ResumeTiming();
        RefPtr<VEK::TImage> out = ExpandAlphaColors(image, nullptr, 0.0f, true);
        benchmark::DoNotOptimize(out.Get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_ExpandAlphaColors)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DecodePng(benchmark::State& state)
{
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(Pixels().data(), kSide * 4, kSide, kSide, 4, &length);
    if (!png) {
        state.SkipWithError("stbi_write_png_to_mem failed");
        return;
    }
    state.counters["png_bytes"] = double(length);
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        unsigned char* decoded = stbi_load_from_memory(png, length, &w, &h, &channels, 4);
        benchmark::DoNotOptimize(decoded);
        stbi_image_free(decoded);
    }
    std::free(png);
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

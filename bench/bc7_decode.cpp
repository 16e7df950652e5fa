// BC7 block decoding speed, per mode and over a mix of all eight modes, in Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "convert/BC7Decode.h"

namespace {

constexpr size_t kBlocks = 16384;

// Random block contents with the mode bit forced: mode m has bit m of the first byte as its
// lowest set bit. mode < 0 picks a mode per block.
std::vector<uint8_t> MakeBlocks(int mode)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> blocks(kBlocks * 16);
    for (size_t i = 0; i < kBlocks; ++i) {
        uint8_t* b = &blocks[i * 16];
        for (int j = 0; j < 16; ++j)
            b[j] = static_cast<uint8_t>(rng());
        const int m = mode >= 0 ? mode : static_cast<int>(rng() % 8);
        b[0] = static_cast<uint8_t>((b[0] & ~((2u << m) - 1)) | (1u << m));
    }
    return blocks;
}

void BM_DecodeBC7(benchmark::State& state)
{
    const auto blocks = MakeBlocks(static_cast<int>(state.range(0)));
    uint32_t texels[16];
    for (auto _ : state) {
        for (size_t i = 0; i < kBlocks; ++i) {
            DecodeBC7Block(&blocks[i * 16], texels);
            benchmark::DoNotOptimize(texels);
        }
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlocks * 16 / 1e6,
                                                  benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) < 0 ? "all modes" : "mode " + std::to_string(state.range(0)));
}
BENCHMARK(BM_DecodeBC7)->DenseRange(0, 7)->Arg(-1);

} // namespace

BENCHMARK_MAIN();

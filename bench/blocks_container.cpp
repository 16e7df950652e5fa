// Reading a 256 MiB page-compressed container through its decoding block, beside the codec
// library decoding the same bytes itself. Prints one table; run by hand in a release build.
//
//   bench_blocks_container [MiB]
//
// Columns: block (1 MiB reads through the block opened by codec detection), library/page (the
// library decoding each stored page of the container straight into place) and library/whole
// (the whole input compressed as one unit and decoded in one call), all in MB/s of output.
#include "blocks/BlockCodecTable.h"
#include "blocks/LZ4Block.h"
#include "blocks/MemoryBlock.h"
#include "blocks/ZstdBlock.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPageSize = 65536;
constexpr int kRepeats = 9;

// Text-like data: words from a small vocabulary with random numbers, about 3:1 for LZ4.
std::vector<uint8_t> MakeInput(uint64_t size)
{
    static const char* words[] = {"texture", "mip", "level", "block", "BC7", "alpha", "page", "stream",
                                  "cache", "hash", "the", "of", "and", "a", "pixel", "format"};
    std::mt19937 rng(12345);
    std::vector<uint8_t> out;
    out.reserve(size);
    char tmp[32];
    while (out.size() < size) {
        const char* w = words[rng() % 16];
        out.insert(out.end(), w, w + std::strlen(w));
        if (rng() % 4 == 0) {
            const int n = std::snprintf(tmp, sizeof tmp, " %u", unsigned(rng() % 100000));
            out.insert(out.end(), tmp, tmp + n);
        }
        out.push_back(rng() % 10 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Runs the contenders in turns, so that a busy machine slows them alike; best time of each.
std::vector<double> BestSeconds(const std::vector<std::function<void()>>& runs)
{
    std::vector<double> best(runs.size(), 1e30);
    for (int i = 0; i < kRepeats; ++i)
        for (size_t k = 0; k < runs.size(); ++k) {
            const auto t0 = Clock::now();
            runs[k]();
            best[k] = std::min(best[k], std::chrono::duration<double>(Clock::now() - t0).count());
        }
    return best;
}

uint32_t LoadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Row {
    const char* name;
    int codec;  // 0 LZ4 fast, 1 LZ4 HC, 2 zstd
};

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const uint64_t size = mib << 20;
    const std::vector<uint8_t> input = MakeInput(size);
    std::vector<uint8_t> output(size);
    const double mb = double(size) / 1e6;

    std::printf("%llu MiB input, %u-byte pages, best of %d\n", (unsigned long long)mib, kPageSize, kRepeats);
    std::printf("%-9s %9s %12s %14s %15s %8s\n", "codec", "ratio", "block MB/s", "library/page", "library/whole",
                "block %");
    for (const Row& row : {Row{"LZ4", 0}, Row{"LZ4 HC", 1}, Row{"zstd", 2}}) {
        // The container, written through the block's own writing side.
        RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
        {
            RefPtr<VEK::CPageCompressBlock> writer;
            if (row.codec == 2) {
                writer = new VEK::ZstdBlock;
            } else {
                auto* lz4 = new VEK::LZ4Block;
                lz4->SetLevel(row.codec == 0 ? -1 : 0);
                writer = lz4;
            }
            if (writer->Create(file, kPageSize, 0) || writer->SetSize(size) ||
                writer->Write(0, input.data(), size) || writer->Flush(false)) {
                std::fprintf(stderr, "writing the %s container failed\n", row.name);
                return 1;
            }
        }
        const uint8_t* c = file->Data();
        const uint64_t pages = (size - 1) / kPageSize + 1;

        RefPtr<VEK::IBlock> block(file.Get());
        VEK::DetectBlockCodec(&block, 1);
        const auto blockRun = [&] {
            for (uint64_t at = 0; at < size; at += 1 << 20)
                if (block->Read(at, output.data() + at, std::min<uint64_t>(1 << 20, size - at))) {
                    std::fprintf(stderr, "block read failed\n");
                    std::exit(1);
                }
        };
        blockRun();
        if (output != input) {
            std::fprintf(stderr, "%s: block read differs\n", row.name);
            return 1;
        }

        const auto pageRun = [&] {
            for (uint64_t p = 0; p < pages; ++p) {
                const uint64_t start = LoadU32(c + 12 + 4 * p);
                const uint64_t end = p + 1 < pages ? LoadU32(c + 12 + 4 * (p + 1)) : file->GetSize();
                const uint64_t length = std::min<uint64_t>(kPageSize, size - p * kPageSize);
                uint8_t* out = output.data() + p * kPageSize;
                if (end - start >= length)
                    std::memcpy(out, c + start, length);
                else if (row.codec == 2)
                    ZSTD_decompress(out, length, c + start, end - start);
                else
                    LZ4_decompress_safe((const char*)c + start, (char*)out, int(end - start), int(length));
            }
        };

        // One unit for the whole input (LZ4 blocks are limited to about 2 GiB).
        std::vector<uint8_t> whole;
        if (row.codec == 2) {
            whole.resize(ZSTD_compressBound(size));
            whole.resize(ZSTD_compress(whole.data(), whole.size(), input.data(), size, 0));
        } else {
            whole.resize(LZ4_compressBound(int(size)));
            const int n = row.codec == 0
                ? LZ4_compress_default((const char*)input.data(), (char*)whole.data(), int(size), int(whole.size()))
                : LZ4_compress_HC((const char*)input.data(), (char*)whole.data(), int(size), int(whole.size()), 0);
            whole.resize(n);
        }
        const auto wholeRun = [&] {
            if (row.codec == 2)
                ZSTD_decompress(output.data(), size, whole.data(), whole.size());
            else
                LZ4_decompress_safe((const char*)whole.data(), (char*)output.data(), int(whole.size()), int(size));
        };
        const std::vector<double> t = BestSeconds({blockRun, pageRun, wholeRun});
        const double blockSeconds = t[0], pageSeconds = t[1], wholeSeconds = t[2];

        std::printf("%-9s %8.2fx %12.0f %14.0f %15.0f %7.0f%%\n", row.name, double(size) / double(file->GetSize()),
                    mb / blockSeconds, mb / pageSeconds, mb / wholeSeconds, 100.0 * pageSeconds / blockSeconds);
    }
    return 0;
}

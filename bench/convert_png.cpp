// End-to-end time of one conversion of a 4096 x 4096 RGBA PNG to PNG with the default alpha
// mode, measured by running the built texmill executable, and the share of it that the alpha
// colour expansion takes (timed in-process on the same pixels), beside the decode and the PNG
// encode for reference. Prints a small table of medians.
//
// The executable is $TEXMILL_EXE, or ../Tools/texmill/texmill beside this benchmark's folder.
// Usage: bench_convert_png [runs]   (default 5)
#include "convert/AlphaExpand.h"
#include "image/Image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);
// The spawned converter inherits this process's environment through posix_spawn.
extern char** environ;

namespace {

// Each side is 4096 texels, so one image holds 4096 * 4096 * 4 = 67,108,864 bytes.
constexpr int kSide = 4096;

// Smooth colours with noise (so the PNG is not trivially small) and a cut-out: alpha 0 outside
// a disc and in a band of stripes, 255 elsewhere.
std::vector<uint8_t> MakeImage()
{
    std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
    // A fixed seed makes every run and every build produce the same pixels, and so the same PNG.
    uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* t = &p[(size_t(y) * kSide + x) * 4];
            t[0] = uint8_t(x / 16 + (seed >> 29));
            t[1] = uint8_t(y / 16 + (seed >> 30));
            t[2] = uint8_t((x + y) / 32);
            const int64_t dx = x - kSide / 2, dy = y - kSide / 2;
            // The disc is centred at (2048, 2048) with radius 2048 - 64 = 1984, so the corners and
            // a 64-texel margin get alpha 0.
            const bool inside = dx * dx + dy * dy < int64_t(kSide / 2 - 64) * (kSide / 2 - 64);
            // Rows whose 64-row band index is a multiple of 4 (rows 0-63, 256-319, ...) are cut
            // out for x > 1024.
            const bool stripe = (y / 64) % 4 == 0 && x > kSide / 4;
            t[3] = inside && !stripe ? 255 : 0;
        }
    }
    return p;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper of the two middle values. For example, four runs give
    // index 2.
    return v[v.size() / 2];
}

double TimeMs(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string TexmillExecutable()
{
    if (const char* env = std::getenv("TEXMILL_EXE"))
        return env;
    // On Linux, /proc/self/exe names this binary. Going up two folders from, say, build/bench/
    // gives build/Tools/texmill/texmill.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "Tools/texmill/texmill")
        .string();
}

int RunTexmill(const std::string& exe, const std::vector<std::string>& args)
{
    // `all` owns the strings for the whole call, because `argv` holds only pointers into them.
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The converter's stdout goes to /dev/null so it doesn't mix with the table. Its stderr still
    // reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value, not errno. A failed spawn is reported
    // as -1, the same as a child ended by a signal.
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // A missing or non-numeric count falls back to 5 or 1 respectively, because atoi returns 0 and
    // std::max raises it to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string exe = TexmillExecutable();
    // The process id in the folder name keeps benchmarks running at the same time from sharing
    // files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("texmill-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string in = (folder / "in.png").string();
    const std::string out = (folder / "out.png").string();

    const std::vector<uint8_t> image = MakeImage();
    int pngLength = 0;
    unsigned char* png = stbi_write_png_to_mem(image.data(), kSide * 4, kSide, kSide, 4, &pngLength);
    if (!png) {
        std::fprintf(stderr, "cannot encode the source\n");
        return 1;
    }
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(png), pngLength);
    }
    std::free(png);

    std::vector<double> endToEnd, expand, decode, encode;
    for (int r = 0; r < runs; ++r) {
        int status = 0;
        // This time includes spawning the process, loading the executable, reading and writing
        // both files, and waiting for exit.
        endToEnd.push_back(TimeMs([&] { status = RunTexmill(exe, {in, out, "--mips", "1"}); }));
        if (status != 0) {
            std::fprintf(stderr, "%s exited with %d\n", exe.c_str(), status);
            return 1;
        }

        std::vector<uint8_t> pixels = image;
        expand.push_back(TimeMs([&] {
            RefPtr<VEK::TImage> view = new VEK::TImage;
            view->width = kSide;
            view->height = kSide;
            view->format = fmt_unorm8_c4;
            view->release = nullptr;
            view->AddLevel(pixels.data(), kSide * 4);
            ExpandAlphaColors(view, nullptr, 0.0f, true);
        }));

        // The file is read before the timed lambda, so the decode figure excludes disk reads.
        // stbi_load_from_memory is given 0 requested channels and keeps the file's own channel
        // count.
        std::ifstream file(in, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        decode.push_back(TimeMs([&] {
            int w, h, c;
            stbi_image_free(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()),
                                                  &w, &h, &c, 0));
        }));
        encode.push_back(TimeMs([&] {
            int length = 0;
            std::free(stbi_write_png_to_mem(pixels.data(), kSide * 4, kSide, kSide, 4, &length));
        }));
    }
    std::filesystem::remove_all(folder);

    // Each share divides a separate median by the end-to-end median, so the column need not add up
    // to 100%.
    const double total = Median(endToEnd);
    std::printf("4096 x 4096 RGBA PNG -> PNG, default alpha mode, median of %d runs\n", runs);
    std::printf("%-28s %10s %8s\n", "step", "ms", "share");
    std::printf("%-28s %10.1f %7.1f%%\n", "texmill end to end", total, 100.0);
    std::printf("%-28s %10.1f %7.1f%%\n", "alpha expansion (in-process)", Median(expand), 100.0 * Median(expand) / total);
    std::printf("%-28s %10.1f %7.1f%%\n", "PNG decode (in-process)", Median(decode), 100.0 * Median(decode) / total);
    std::printf("%-28s %10.1f %7.1f%%\n", "PNG encode (in-process)", Median(encode), 100.0 * Median(encode) / total);
    return 0;
}

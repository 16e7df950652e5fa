// Quality and speed of the BC6H encoder on the test images' HDR pair, single-threaded.
// Usage: bench_bc6h [--profile veryfast|fast|basic|slow|veryslow|all] [--images DIR] [--runs N]
//                   [--settings SLOW,FAST,IT1P,IT2P,SKIP] [--hash 1]
// --images DIR reads hdr_forest.hdr and hdr_city.hdr from DIR; without it, from TEXMILL_BENCH_IMAGES
// when set, else from the repository's tests/data/.
// --settings measures one hand-made settings record (row "custom") in place of the presets;
// --hash 1 adds a hash of each image's blocks, to see at a glance whether a change kept the bytes.
// Each image is encoded with each preset (best of N encode times, default 1) and decoded with
// DecodeBC6HBlock. rgbRMSLE = sqrt(mean over texels and R, G, B of (ln(src + 1) - ln(dec + 1))^2)
// against the float source; a set's figure is the mean over its images, its speed all texels over
// all encode time.
#include "BenchImages.h"
#include "convert/ChannelValue.h"
#include "texcomp/BC6H.h"
#include "texcomp/Profiles.h"

#include <stb/stb_image.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
    std::string name;
    int width = 0, height = 0;
    std::vector<float> rgb;
    std::vector<uint16_t> halves;  // RGBA
};

float HalfToFloat(uint16_t h)
{
    const uint32_t bits = ConvertChannelValue(h, 3, 32, 3, 16);
    return std::bit_cast<float>(bits);
}

bool Load(const std::string& dir, const std::string& name, Image& img)
{
    int channels = 0;
    float* px = stbi_loadf((dir + "/" + name).c_str(), &img.width, &img.height, &channels, 3);
    if (!px)
        return false;
    img.name = name;
    // Whole blocks only: the test images are multiples of 4 already.
    img.width &= ~3;
    img.height &= ~3;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const float* p = px + (size_t(y) * img.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                img.rgb.push_back(p[c]);
                img.halves.push_back(uint16_t(ConvertChannelValue(std::bit_cast<uint32_t>(p[c]), 3, 16, 3, 32)));
            }
            img.halves.push_back(0x3C00);
        }
    stbi_image_free(px);
    return true;
}

double Rmsle(const Image& img, const std::vector<uint8_t>& blocks)
{
    const int bw = img.width / 4;
    double sum = 0;
    for (int by = 0; by < img.height / 4; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            uint16_t dec[48];
            DecodeBC6HBlock(&blocks[(size_t(by) * bw + bx) * 16], dec);
            for (int t = 0; t < 16; ++t)
                for (int c = 0; c < 3; ++c) {
                    const float src = img.rgb[(size_t(4 * by + t / 4) * img.width + 4 * bx + t % 4) * 3 + c];
                    const double d = std::log(double(src) + 1.0) - std::log(double(HalfToFloat(dec[3 * t + c])) + 1.0);
                    sum += d * d;
                }
        }
    return std::sqrt(sum / (double(img.width) * img.height * 3));
}

struct Preset {
    const char* name;
    void (*fill)(bc6h_enc_settings*);
};

const Preset kPresets[] = {{"veryfast", GetProfile_bc6h_veryfast}, {"fast", GetProfile_bc6h_fast},
                           {"basic", GetProfile_bc6h_basic},       {"slow", GetProfile_bc6h_slow},
                           {"veryslow", GetProfile_bc6h_veryslow}};

}  // namespace

int main(int argc, char** argv)
{
    std::string profile = "all", dir = BenchImagesDir();
    int runs = 1;
    bool custom = false, hash = false;
    bc6h_enc_settings customSettings{};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--profile"))
            profile = argv[i + 1];
        else if (!std::strcmp(argv[i], "--images"))
            dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--hash"))
            hash = std::atoi(argv[i + 1]) != 0;
        else if (!std::strcmp(argv[i], "--settings")) {
            int slow = 0, fast = 0;
            if (std::sscanf(argv[i + 1], "%d,%d,%d,%d,%d", &slow, &fast, &customSettings.refineIterations_1p,
                            &customSettings.refineIterations_2p, &customSettings.fastSkipTreshold) != 5) {
                std::fprintf(stderr, "--settings takes SLOW,FAST,IT1P,IT2P,SKIP\n");
                return 1;
            }
            customSettings.slow_mode = slow != 0;
            customSettings.fast_mode = fast != 0;
            custom = true;
        }
    }
    std::vector<Image> images(2);
    if (!Load(dir, "hdr_forest.hdr", images[0]) || !Load(dir, "hdr_city.hdr", images[1])) {
        std::fprintf(stderr, "cannot read hdr_forest.hdr and hdr_city.hdr in %s\n", dir.c_str());
        return 1;
    }
    std::printf("| profile | image | Mpix/s | rgbRMSLE |\n|---|---|---|---|\n");
    std::vector<Preset> presets(std::begin(kPresets), std::end(kPresets));
    static bc6h_enc_settings chosen;
    chosen = customSettings;
    if (custom)
        presets = {{"custom", [](bc6h_enc_settings* s) { *s = chosen; }}};
    for (const Preset& p : presets) {
        if (!custom && profile != "all" && profile != p.name)
            continue;
        double seconds = 0, pixels = 0, rmsle = 0;
        for (Image& img : images) {
            std::vector<uint8_t> blocks(size_t(img.width / 4) * (img.height / 4) * 16);
            rgba_surface surface{reinterpret_cast<uint8_t*>(img.halves.data()), img.width, img.height, img.width * 8};
            double best = 1e30;
            for (int r = 0; r < runs; ++r) {
                bc6h_enc_settings s{};
                p.fill(&s);
                const auto t0 = std::chrono::steady_clock::now();
                CompressBlocksBC6H(&surface, blocks.data(), &s);
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            const double e = Rmsle(img, blocks);
            const double px = double(img.width) * img.height;
            std::printf("| %s | %s | %.3f | %.5f |", p.name, img.name.c_str(), px / best / 1e6, e);
            if (hash) {
                uint64_t h = 14695981039346656037ull;  // FNV-1a
                for (uint8_t byte : blocks)
                    h = (h ^ byte) * 1099511628211ull;
                std::printf(" %016llx |", static_cast<unsigned long long>(h));
            }
            std::printf("\n");
            seconds += best;
            pixels += px;
            rmsle += e / double(images.size());
        }
        std::printf("| %s | set | %.3f | %.5f |\n", p.name, pixels / seconds / 1e6, rmsle);
        std::fflush(stdout);
    }
    return 0;
}

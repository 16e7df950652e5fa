// Quality and speed of the block encoders on the test images, single-threaded.
// Usage: bench_encoders [--codec bc1|bc3|bc7|all] [--profile NAME|all] [--image FILE|all] [--images DIR]
//                       [--runs N]  (encodes per image, best time kept; default up to 5 within a second)
//                       [--band ROWS]  (only ROWS rows from the middle of each image: quick trials of
//                       slow presets; the figures to quote are those of whole images)
//                       [--checksum 1]  (also print an FNV-1a hash of each image's blocks, to show a
//                       change leaves a profile's output byte for byte as it was)
//                       [--simd LEVEL]  (0 scalar, 1 SSE2, 2 AVX2: the code path to time; default the
//                       highest the processor runs)
//                       [--cpu 1]  (time the encoder by the thread's CPU time instead of the wall
//                       clock: steadier while other work shares the machine)
// --images DIR reads the images from DIR; without it, from TEXMILL_BENCH_IMAGES when set, else from
// the repository's tests/data/.
// BC1 runs on the opaque set, BC3 on the alpha set, BC7 on both (opaque presets on the opaque set,
// alpha presets on the alpha set). PSNR = 10 log10(255^2 / MSE) over R, G, B (and A) of every
// texel; a set's PSNR is the mean of its images' PSNR, its speed all texels over all encode time.
// BC1/BC3 blocks are decoded with the integer arithmetic of the reference decoder the project is
// measured with (truncated thirds, sevenths and fifths); BC7 with DecodeBC7Block.
#include "BenchImages.h"
#include "CorpusCrops.h"
#include "texcomp/Profiles.h"
#include "texcomp/SimdSwitch.h"
#include "texcomp/TextureCompressor.h"

#include <stb/stb_image.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Image {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

struct Quality {
    double rgb = 0, rgba = 0;
};

// codec: 0 BC1, 1 BC3, 2 BC7. Decoded with the encoders' test decoders (the reference
// decoder's arithmetic for BC1/BC3, DecodeBC7Block for BC7).
Quality Measure(const Image& img, int codec, const std::vector<uint8_t>& blocks) {
    const Codec c = codec == 0 ? Codec::BC1 : codec == 1 ? Codec::BC3 : Codec::BC7;
    const std::vector<uint8_t> decoded = DecodeBlocks(c, blocks, img.width, img.height);
    return {Psnr(img.rgba, decoded, 3), Psnr(img.rgba, decoded, 4)};
}

struct Profile {
    const char* name;
    void (*opaque)(bc7_enc_settings*);
    void (*alpha)(bc7_enc_settings*);
};

const Profile kProfiles[] = {{"ultrafast", GetProfile_ultrafast, GetProfile_alpha_ultrafast},
                             {"veryfast", GetProfile_veryfast, GetProfile_alpha_veryfast},
                             {"fast", GetProfile_fast, GetProfile_alpha_fast},
                             {"basic", GetProfile_basic, GetProfile_alpha_basic},
                             {"slow", GetProfile_slow, GetProfile_alpha_slow}};

// Encodes once (more for fast encoders, keeping the best time); returns seconds.
int gRuns = 0;  // 0: up to 5 runs within about a second
int gBand = 0;  // 0: whole images
bool gChecksum = false;
bool gCpuTime = false;

double Now() {
    if (gCpuTime) {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

double Encode(const Image& img, int codec, bc7_enc_settings* settings, std::vector<uint8_t>& blocks) {
    rgba_surface surface{const_cast<uint8_t*>(img.rgba.data()), img.width, img.height, img.width * 4};
    blocks.assign(static_cast<size_t>(img.width / 4) * (img.height / 4) * (codec == 0 ? 8 : 16), 0);
    double best = 1e30, total = 0;
    for (int run = 0; gRuns > 0 ? run < gRuns : (run < 5 && total < 1.0); ++run) {
        const double t0 = Now();
        if (codec == 0) CompressBlocksBC1(&surface, blocks.data());
        else if (codec == 1) CompressBlocksBC3(&surface, blocks.data());
        else CompressBlocksBC7(&surface, blocks.data(), settings);
        const double s = Now() - t0;
        best = s < best ? s : best;
        total += s;
    }
    return best;
}

void RunSet(const char* label, const char* setName, const std::vector<Image>& images, int codec,
            void (*preset)(bc7_enc_settings*)) {
    if (images.empty()) return;
    double psnrRgb = 0, psnrRgba = 0, seconds = 0, mpix = 0;
    std::vector<uint8_t> blocks;
    for (const Image& img : images) {
        bc7_enc_settings settings{};
        if (preset) preset(&settings);
        const double s = Encode(img, codec, &settings, blocks);
        const Quality q = Measure(img, codec, blocks);
        const double mp = static_cast<double>(img.width) * img.height / 1e6;
        std::printf("  %-14s %-22s %8.2f Mpix/s  RGB %6.2f dB  RGBA %6.2f dB\n", label, img.name.c_str(), mp / s, q.rgb,
                    q.rgba);
        if (gChecksum) std::printf("  %-14s %-22s blocks %016llx\n", label, img.name.c_str(),
                                   static_cast<unsigned long long>(Fnv1a(blocks)));
        psnrRgb += q.rgb;
        psnrRgba += q.rgba;
        seconds += s;
        mpix += mp;
    }
    const double n = static_cast<double>(images.size());
    std::printf("%-16s %-22s %8.2f Mpix/s  RGB %6.2f dB  RGBA %6.2f dB\n", label, setName, mpix / seconds, psnrRgb / n,
                psnrRgba / n);
    std::fflush(stdout);
}

bool Load(const std::string& dir, const char* name, const std::string& only, std::vector<Image>& into) {
    if (only != "all" && only != name) return true;
    Image img;
    int channels = 0;
    uint8_t* px = stbi_load((dir + "/" + name).c_str(), &img.width, &img.height, &channels, 4);
    if (!px) {
        std::fprintf(stderr, "cannot read %s/%s\n", dir.c_str(), name);
        return false;
    }
    img.name = name;
    const int w = img.width & ~3;  // whole blocks only
    int h = img.height & ~3, top = 0;
    if (gBand > 0 && gBand < h) {
        top = ((h - gBand) / 2) & ~3;
        h = gBand & ~3;
    }
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&img.rgba[static_cast<size_t>(y) * w * 4], px + static_cast<size_t>(top + y) * img.width * 4,
                    static_cast<size_t>(w) * 4);
    img.width = w;
    img.height = h;
    stbi_image_free(px);
    into.push_back(std::move(img));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string codec = "all", profile = "all", image = "all", corpus = BenchImagesDir();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--codec") codec = argv[i + 1];
        else if (key == "--profile") profile = argv[i + 1];
        else if (key == "--image") image = argv[i + 1];
        else if (key == "--images") corpus = argv[i + 1];
        else if (key == "--runs") gRuns = std::atoi(argv[i + 1]);
        else if (key == "--band") gBand = std::atoi(argv[i + 1]);
        else if (key == "--checksum") gChecksum = std::atoi(argv[i + 1]) != 0;
        else if (key == "--cpu") gCpuTime = std::atoi(argv[i + 1]) != 0;
        else if (key == "--simd") SetTexcompSimdLevel(std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 1;
        }
    }
    std::vector<Image> opaque, alpha;
    for (const char* name : {"photo_dune.png", "photo_wood.png", "photo_ladybird.png", "tex_desert5.png", "tex_rocb2.png"})
        if (!Load(corpus, name, image, opaque)) return 1;
    for (const char* name : {"rgba_planet_earth.png", "rgba_plant.png"})
        if (!Load(corpus, name, image, alpha)) return 1;

    if (codec == "all" || codec == "bc1") RunSet("BC1", "opaque set", opaque, 0, nullptr);
    if (codec == "all" || codec == "bc3") RunSet("BC3", "alpha set", alpha, 1, nullptr);
    if (codec == "all" || codec == "bc7") {
        for (const Profile& p : kProfiles) {
            if (profile != "all" && profile != p.name) continue;
            const std::string label = std::string("BC7-") + p.name;
            RunSet(label.c_str(), "opaque set", opaque, 2, p.opaque);
            RunSet(label.c_str(), "alpha set", alpha, 2, p.alpha);
        }
    }
    return 0;
}

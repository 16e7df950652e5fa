// Where the time of one conversion to DDS goes: the converter's own stage functions called one
// after the other on a run's state, as its main body calls them, with the DDS writer's level loop
// spelled out so that converting, encoding and writing are timed apart. The bytes written are
// those of the converter (the bench script compares them).
//   bench_texmill_stages SOURCE DEST.dds [RUNS] [converter options...]
// e.g. bench_texmill_stages opaque.png out.dds 5 --compression BC1 --mips 0
// Prints, per stage, the median over RUNS runs in milliseconds, its share of the median run, and
// the page faults of the stage in the last run (first touches of fresh memory, which cost much
// on some virtual machines).
#include "Tools/texmill/AlphaModes.h"
#include "Tools/texmill/DdsLevelTexels.h"
#include "Tools/texmill/DdsOutput.h"
#include "Tools/texmill/DdsOutputHeader.h"
#include "Tools/texmill/Options.h"
#include "Tools/texmill/OutputStage.h"
#include "Tools/texmill/ProfilePreset.h"
#include "Tools/texmill/ResizeAndMips.h"
#include "Tools/texmill/SourceLoading.h"
#include "Tools/texmill/Startup.h"
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "image/DdsHeader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

enum Stage { Open, Decode, Alpha, Mips, Convert, Encode, Write, StageCount };
const char* const kStageNames[StageCount] = {"open",   "read + decode", "alpha",          "resize + mips",
                                             "convert + pad", "encode", "write + close"};

using Clock = std::chrono::steady_clock;

long MinorFaults()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The time and the page faults of a stage, added up while it lives.
long g_faults[StageCount];

class StageTimer {
public:
    StageTimer(double* ms, int stage) : m_ms(ms + stage), m_stage(stage), m_faults(MinorFaults()), m_start(Clock::now())
    {
    }
    ~StageTimer()
    {
        *m_ms += std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
        g_faults[m_stage] += MinorFaults() - m_faults;
    }

private:
    double* m_ms;
    int m_stage;
    long m_faults;
    Clock::time_point m_start;
};

// The DDS writer's steps, each timed into its stage.
bool WriteDds(const ConverterOptions& options, ConversionState& state, double* ms)
{
    const TImageSurfaces& working = *state.working;
    {
        StageTimer t(ms, Write);
        Dds::Header header;
        Dds::HeaderDx10 extension;
        MakeDdsOutputHeader(working.width, working.height, working.mipCount, options.compression, &header,
                            &extension);
        const uint32_t magic = Dds::kMagic;
        if (state.stream->AppendBytes(&magic, sizeof magic) || state.stream->AppendBytes(&header, sizeof header) ||
            state.stream->AppendBytes(&extension, sizeof extension))
            return false;
    }
    const PixelFormat encoderFormat = options.compression == Compression_BC6H ? fmt_float16_c4 : fmt_unorm8_c4;
    DdsLevelTexels texels(working.width, working.height, encoderFormat);
    const bool withAlpha = Bc7EncodesAlpha(options.alpha, working.format);
    const uint64_t blockBytes = BlockBytesOfCompression(options.compression);
    for (int32_t i = 0; i < working.mipCount; ++i) {
        const int32_t w = LevelSide(working.width, i);
        const int32_t h = LevelSide(working.height, i);
        rgba_surface surface;
        {
            StageTimer t(ms, Convert);
            if (!texels.Prepare(w, h, working.format, working.surfaces[i].data, working.surfaces[i].rowPitch,
                                &surface))
                return false;
        }
        const uint64_t size = uint64_t(surface.width / 4) * uint64_t(surface.height / 4) * blockBytes;
        std::unique_ptr<uint8_t[]> blocks;
        {
            StageTimer t(ms, Encode);
            blocks.reset(new uint8_t[size]);
            EncodeDdsLevel(surface, blocks.get(), options, withAlpha);
        }
        StageTimer t(ms, Write);
        if (state.stream->AppendBytes(blocks.get(), size))
            return false;
    }
    return true;
}

bool RunOnce(const ConverterOptions& options, double* ms)
{
    ConversionState state;
    {
        StageTimer t(ms, Open);
        if (!OpenSourceAndDestination(options, state))
            return false;
    }
    {
        StageTimer t(ms, Decode);
        if (!LoadSource(options, state))
            return false;
    }
    {
        StageTimer t(ms, Alpha);
        if (!ApplyAlphaMode(options, state))
            return false;
    }
    {
        StageTimer t(ms, Mips);
        if (!ResizeLevel0(options, state) || !BuildMipChain(options, state))
            return false;
    }
    if (!WriteDds(options, state, ms))
        return false;
    StageTimer t(ms, Write);
    KeptFileWrite kept;
    return CloseOutput(options, state, &kept);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE DEST.dds RUNS [converter options...]\n", argv[0]);
        return 2;
    }
    BuildProcessGlobals();
    RefPtr<FS::IFileSystem> native = new FS::CWinFS("", true);
    FS::MountFileSystem("", "", "native", native.Get(), FS::MountFlags::Writable | FS::MountFlags::FallThrough,
                        nullptr);

    std::vector<char*> args = {argv[0], argv[1], argv[2]};
    for (int i = 4; i < argc; ++i)
        args.push_back(argv[i]);
    ConverterOptions options;
    if (ParseCommandLine(int32_t(args.size()), args.data(), options, stderr) != CommandLineResult::Convert ||
        options.outputKind != OutputKind_DDS) {
        std::fprintf(stderr, "the options must ask for a DDS conversion\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[3]));

    std::vector<double> perStage[StageCount];
    std::vector<double> totals;
    for (int r = 0; r < runs; ++r) {
        double ms[StageCount] = {};
        std::fill(std::begin(g_faults), std::end(g_faults), 0);
        if (!RunOnce(options, ms)) {
            std::fprintf(stderr, "the conversion failed\n");
            return 1;
        }
        double total = 0;
        for (int s = 0; s < StageCount; ++s) {
            perStage[s].push_back(ms[s]);
            total += ms[s];
        }
        totals.push_back(total);
    }
    const double total = Median(totals);
    std::printf("%-16s %10s %7s %12s\n", "stage", "median ms", "share", "page faults");
    for (int s = 0; s < StageCount; ++s) {
        const double m = Median(perStage[s]);
        std::printf("%-16s %10.1f %6.1f%% %12ld\n", kStageNames[s], m, 100.0 * m / total, g_faults[s]);
    }
    std::printf("%-16s %10.1f\n", "total", total);
    return 0;
}

// A run held to less memory than it needs, end to end: wherever the memory runs out, checking
// and mending the source, decoding it or writing the output, the run ends with exit 1,
// "texmill: error: out of memory." and no file at its destination; given enough, it converts as
// a run without a limit does, byte for byte. Never a crash (exit 255), never a "unsupported
// format." or "image too large" for a file that is fine.
//
// One large PNG of noise (1024 x 1024 RGBA: 4 MiB of texels that do not compress, so every
// buffer of the run is as large as it gets) goes to PNG and to BC1 DDS, and sources of the same
// size that the decoder is given mended go to BC1 DDS: a PNG with an empty data chunk (a copy
// without it), run-length PSDs of 8 bits with colours darker than their matte and of 16 bits
// (their uncompressed twins), an OS/2 BMP (rebuilt with its palette) and a 16-bit PPM of largest
// value 1000 (scaled to 8 bits). Limits lie around the thresholds measured on each with the
// release build (steps of 64 KiB, default cache in a fresh folder): below the first, the run
// cannot read its source; from there it runs out of memory, until the second, from which it
// converts.
//
// | source -> output             | reads its source from | converts from |
// |------------------------------|-----------------------|---------------|
// | noise PNG -> PNG             | 29.12 MiB             | 49.12 MiB     |
// | noise PNG -> DDS             | 29.12 MiB             | 37.25 MiB     |
// | PNG with an empty data chunk | 29.12 MiB             | 41.25 MiB     |
// | PSD run-length               | 27.12 MiB             | 39.25 MiB     |
// | PSD run-length, 16-bit       | 29.12 MiB             | 43.25 MiB     |
// | OS/2 BMP                     | 26.12 MiB             | 37.25 MiB     |
// | PPM of largest value 1000    | 31.25 MiB             | 40.25 MiB     |
//
// The lowest row of each mended source but the OS/2 BMP (whose copy is 1 MiB) lies where its
// mend is what runs out. Rows well inside a range name its outcome; rows next to a threshold take
// either outcome, so that a small shift of the program's own mappings moves nothing but which
// one they take.
//
// The table runs in the plain build only. The address sanitizer reserves its shadow memory up
// front, more than any such limit, so the limit cannot be set with prlimit; its own limit on
// mapped memory (mmap_limit_mb) ends the process from inside its allocator the moment it is
// passed, so no allocation ever fails there. The failure paths themselves, and that they free
// everything they took, are checked under the sanitizer by the image and converter stage tests.
#include "tests/image/ImageFileBuilders.h"
#include "tests/image/NoiseBytes.h"
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TexmillTest;

namespace {

const char kOutOfMemory[] = "texmill: error: out of memory.\n";

// A PNG of side x side RGBA texels that do not compress.
std::string NoisePng(int side)
{
    return EncodePng(side, side, 4, NoiseBytes(size_t(side) * side * 4));
}

std::string Text(const ImageFiles::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

enum class Outcome { OutOfMemory, Converted, Either };

struct Row {
    uint64_t limitKib;
    Outcome outcome;
};

struct Output {
    const char* name;
    std::string source;
    std::string sourceName;
    std::string destination;
    std::vector<std::string> options;
    std::vector<Row> rows;
};

constexpr uint64_t MiB(uint64_t n) { return n << 10; }

[[maybe_unused]] std::vector<Output> Outputs()
{
    using namespace ImageFiles;
    const Outcome oom = Outcome::OutOfMemory, either = Outcome::Either, converted = Outcome::Converted;
    const std::vector<std::string> bc1 = {"--compression", "BC1"};
    const std::string noise = NoisePng(1024);
    const Bytes noiseBytes(noise.begin(), noise.end());
    const uint8_t darkerThanTheMatte = 64;
    auto index = [](uint32_t x, uint32_t y) { return (x + 3 * y) % 256; };
    return {
        {"noise PNG to PNG", noise, "in.png", "out.png", {},
         // decoding, its end, writing the PNG file, its data moving into the whole room
         {{MiB(34), oom}, {MiB(37), oom}, {MiB(38), oom}, {MiB(46), oom}, {MiB(49), oom}, {MiB(50), oom},
          {MiB(52), either}, {MiB(53), either}, {MiB(56), converted}, {MiB(60), converted}}},
        {"noise PNG to DDS", noise, "in.png", "out.dds", bc1,
         {{MiB(34), oom}, {MiB(37), either}, {MiB(38), either}, {MiB(46), converted}, {MiB(60), converted}}},
        {"PNG with an empty data chunk", Text(WithEmptyPngChunk(noiseBytes, "IDAT", "IDAT")), "in.png", "out.dds", bc1,
         {{MiB(31), oom}, {MiB(36), oom}, {MiB(41), either}, {MiB(42), either}, {MiB(46), converted}}},
        {"PSD run-length", Text(Psd(4, 1024, 1024, true, false, 8, darkerThanTheMatte)), "in.psd", "out.dds", bc1,
         {{MiB(30), oom}, {MiB(34), oom}, {MiB(39), either}, {MiB(40), either}, {MiB(44), converted}}},
        {"PSD run-length of 16-bit samples", Text(Psd(3, 1024, 1024, true, false, 16)), "in.psd", "out.dds", bc1,
         {{MiB(32), oom}, {MiB(38), oom}, {MiB(43), either}, {MiB(44), either}, {MiB(48), converted}}},
        {"OS/2 BMP", Text(Bmp(8, 256, 1024, 1024, index, 12)), "in.bmp", "out.dds", bc1,
         {{MiB(29), oom}, {MiB(33), oom}, {MiB(37), either}, {MiB(38), either}, {MiB(42), converted}}},
        {"PPM of largest value 1000", Text(Pnm(3, 1024, 1024, 1000)), "in.ppm", "out.dds", bc1,
         {{MiB(33), oom}, {MiB(37), oom}, {MiB(40), either}, {MiB(41), either}, {MiB(45), converted}}},
    };
}

[[maybe_unused]] std::vector<std::string> Arguments(const Output& output)
{
    std::vector<std::string> args = {output.sourceName, output.destination, "--mips", "1"};
    args.insert(args.end(), output.options.begin(), output.options.end());
    return args;
}

} // namespace

TEST(MemoryLimitsCli, ARunOutOfMemoryEndsWithItsMessageAndLeavesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits cannot be held under the address sanitizer";
#else
    const std::vector<Output> outputs = Outputs();
    for (const Output& output : outputs) {
        // What a run without a limit writes.
        CliFolder unlimited;
        unlimited.WriteFile(output.sourceName, output.source);
        ExpectConverted(unlimited.Run(Arguments(output)), output.sourceName, output.destination);
        const std::string whole = unlimited.ReadFile(output.destination);
        ASSERT_FALSE(whole.empty()) << output.name;
        for (const Row& row : output.rows) {
            SCOPED_TRACE(testing::Message() << output.name << " within " << row.limitKib << " KiB");
            CliFolder folder;
            folder.WriteFile(output.sourceName, output.source);
            const std::vector<std::string> limit = {"/usr/bin/prlimit", "--as=" + std::to_string(row.limitKib << 10),
                                                    "--"};
            const CliResult r = folder.Start(Arguments(output), {}, limit).Wait(120);
            ASSERT_EQ(r.signal, 0);
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << "\n" << r.err;
            if (r.exitCode == 0) {
                EXPECT_NE(row.outcome, Outcome::OutOfMemory);
                ExpectConverted(r, output.sourceName, output.destination);
                EXPECT_TRUE(folder.ReadFile(output.destination) == whole);
            } else {
                EXPECT_NE(row.outcome, Outcome::Converted);
                ExpectRefused(r, Converting(output.sourceName, output.destination), kOutOfMemory);
                EXPECT_FALSE(folder.Exists(output.destination));
            }
            EXPECT_TRUE(folder.ReadFile(output.sourceName) == output.source);
        }
    }
#endif
}

// A run held to less memory than it needs, end to end: wherever the memory runs out, decoding
// the source or writing the output, the run ends with exit 1, "texmill: error: out of memory."
// and no file at its destination; given enough, it converts as a run without a limit does, byte
// for byte. Never a crash (exit 255), never a "unsupported format." or "image too large" for a
// file that is fine.
//
// One large PNG of noise (1024 x 1024 RGBA: 4 MiB of texels that do not compress, so every
// buffer of the run is as large as it gets) goes to PNG and to BC1 DDS under address-space
// limits around the two thresholds measured on it with the release build (limits in steps of
// 64 KiB, default cache in a fresh folder):
// - below 29.9 MiB the run does not get as far as decoding;
// - up to 37.1 MiB the decoding fails; from 37.2 MiB the DDS output converts;
// - up to 53.5 MiB the PNG writer fails; from 53.6 MiB the PNG output converts.
// Rows well inside a range name its outcome; rows next to a threshold take either outcome, so
// that a small shift of the program's own mappings moves nothing but which one they take.
//
// The table runs in the plain build only. The address sanitizer reserves its shadow memory up
// front, more than any such limit, so the limit cannot be set with prlimit; its own limit on
// mapped memory (mmap_limit_mb) ends the process from inside its allocator the moment it is
// passed, so no allocation ever fails there. The failure paths themselves, and that they free
// everything they took, are checked under the sanitizer by the image and converter stage tests.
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

} // namespace

TEST(MemoryLimitsCli, ARunOutOfMemoryEndsWithItsMessageAndLeavesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits cannot be held under the address sanitizer";
#else
    const std::string source = NoisePng(1024);
    struct Output {
        std::string destination;
        std::vector<std::string> options;
        std::string unlimited;  // what a run without a limit writes
    } outputs[] = {{"out.png", {}, ""}, {"out.dds", {"--compression", "BC1"}, ""}};
    auto arguments = [](const Output& output) {
        std::vector<std::string> args = {"in.png", output.destination, "--mips", "1"};
        args.insert(args.end(), output.options.begin(), output.options.end());
        return args;
    };
    for (Output& output : outputs) {
        CliFolder folder;
        folder.WriteFile("in.png", source);
        ExpectConverted(folder.Run(arguments(output)), "in.png", output.destination);
        output.unlimited = folder.ReadFile(output.destination);
        ASSERT_FALSE(output.unlimited.empty());
    }

    enum class Outcome { OutOfMemory, Converted, Either };
    const struct {
        uint64_t limitKib;
        Outcome png;
        Outcome dds;
    } rows[] = {
        {34 << 10, Outcome::OutOfMemory, Outcome::OutOfMemory},  // decoding
        {37 << 10, Outcome::Either, Outcome::Either},             // the end of decoding
        {38 << 10, Outcome::OutOfMemory, Outcome::Either},
        {46 << 10, Outcome::OutOfMemory, Outcome::Converted},     // writing the PNG file
        {53 << 10, Outcome::Either, Outcome::Converted},          // the end of writing it
        {54 << 10, Outcome::Either, Outcome::Converted},
        {60 << 10, Outcome::Converted, Outcome::Converted},
    };
    for (const auto& row : rows) {
        for (const Output& output : outputs) {
            SCOPED_TRACE(testing::Message() << output.destination << " within " << row.limitKib << " KiB");
            const Outcome outcome = output.destination == "out.png" ? row.png : row.dds;
            CliFolder folder;
            folder.WriteFile("in.png", source);
            const std::vector<std::string> limit = {"/usr/bin/prlimit", "--as=" + std::to_string(row.limitKib << 10),
                                                    "--"};
            const CliResult r = folder.Start(arguments(output), {}, limit).Wait(120);
            ASSERT_EQ(r.signal, 0);
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << "\n" << r.err;
            if (r.exitCode == 0) {
                EXPECT_NE(outcome, Outcome::OutOfMemory);
                ExpectConverted(r, "in.png", output.destination);
                EXPECT_TRUE(folder.ReadFile(output.destination) == output.unlimited);
            } else {
                EXPECT_NE(outcome, Outcome::Converted);
                ExpectRefused(r, Converting("in.png", output.destination), kOutOfMemory);
                EXPECT_FALSE(folder.Exists(output.destination));
            }
            EXPECT_TRUE(folder.ReadFile("in.png") == source);
        }
    }
#endif
}

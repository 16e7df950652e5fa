// The command line as a user meets it: exit code, standard output and standard error of the
// built executable, byte for byte, for each case of the table.
#include "tests/image/DdsTestFile.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

namespace {

const std::string kUsage =
    "texmill: usage:\n\ttexmill <original image> <converted image> [--out_width <width>] [--out_height <height>] [--compression <compression>] [--profile <profile>] [--alpha <enable_alpha>]\n"
    "\tArguments: \n"
    "\t<original image> : setup the path of the image you want to convert\n"
    "\t<converted image>  : setup the path of the image you want to obtain. Available extensions are : DDS, PNG, BMP, HDR, TGA\n"
    "\t--out_width <width> : resize image: output width of an image\n"
    "\t--out_height <height> : resize image: output height of an image\n"
    "\t--compression <compression> : setup the compression method. Available methods are: BC1,BC3,BC6H,BC7\n"
    "\t--profile <profile> : setup the wanted profile. Available profiles are: ultrafast, veryfast, fast, basic, slow, veryslow\n"
    "\t--alpha <enables alpha> : choose weather or not to enable alpha. This is either 0, 1, SDF or noexpand\n"
    "\t--mips <count> : generate mips\n";

const std::string kPalette = "texmill: error: the old palette stuff is unsupported!\n";
const std::string kMissingSource = "texmill: error: failed to open input file: in.png with error: File Not Found\n";
const std::string kTruncateMissing =
    "texmill: error: Something went wrong while trying to truncate in.dds err: File Not Found\n";

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
    bool withSource = false;  // args[0] holds a small RGBA PNG; otherwise no source exists
};

std::ostream& operator<<(std::ostream& os, const CliCase& c) { return os << c.name; }

// A scan that succeeds goes on to the conversion: with a source it converts (the progress
// line on standard output, status 0), without one it ends at the opening of the source.
std::string Converting(const char* source, const char* destination)
{
    return std::string("texmill: Converting ") + source + " to " + destination + "...\n";
}

// A conversion that wrote its output and recorded it in the cache.
std::string Converted(const char* source, const char* destination)
{
    return Converting(source, destination) + kRecordedLine;
}

const CliCase kCases[] = {
    {"NoArguments", {}, 1, "", kUsage},
    {"SourceAndDestinationOnly", {"in.png", "out.dds"}, 1, "", kUsage},
    {"OptionWithoutValueByCount", {"in.png", "out.dds", "--mips"}, 1, "", kUsage},
    {"MipsOneConvertsWithDefaults", {"in.png", "out.dds", "--mips", "1"}, 0, Converted("in.png", "out.dds"), "", true},
    {"MipsOneWithoutSource", {"in.png", "out.dds", "--mips", "1"}, 1, "", kMissingSource},
    {"LastOptionWithoutValue", {"in.png", "out.dds", "--force", "--mips"}, 1, "", kUsage},
    {"LastOptionWithoutValueAfterOthers", {"in.png", "out.dds", "--mips", "1", "--alpha"}, 1, "", kUsage},
    {"LastTruncateWithoutValue", {"in.png", "out.dds", "--force", "--truncate"}, 1, "", kUsage},
    {"LastForceNeedsNoValue", {"in.png", "out.dds", "--mips", "1", "--force"}, 0, Converted("in.png", "out.dds"), "", true},
    {"UnknownOptionIgnored", {"in.png", "out.dds", "--mips", "1", "--bogus"}, 0, Converted("in.png", "out.dds"), "", true},
    {"SourceDotOnlyInFolder", {"dir.old/file", "out.dds", "--mips", "1"}, 1, "",
     "texmill: error: no extension provided for source file!\n"},
    {"SourceBackslashFolder", {"dir.old\\file", "out.dds", "--mips", "1"}, 1, "",
     "texmill: error: no extension provided for source file!\n"},
    // The extension is empty, so it is no raw source; the file system then refuses the name.
    {"SourceEndingInDot", {"file.", "out.dds", "--mips", "1"}, 1, "",
     "texmill: error: failed to open input file: file. with error: Ends With Dot\n"},
    // Not a raw heightmap: the PNG content decides.
    {"SourceRawInCapitals", {"height.RAW", "out.png", "--mips", "1"}, 0, Converted("height.RAW", "out.png"), "", true},
    {"DestinationWithoutExtension", {"in.png", "dir.d/out", "--mips", "1"}, 1, "",
     "texmill: error: no extension provided for destination file!\n"},
    {"DestinationUpperDDS", {"in.png", "out.DDS", "--mips", "1"}, 0, Converted("in.png", "out.DDS"), "", true},
    {"DestinationMixedPng", {"in.png", "out.Png", "--mips", "1"}, 0, Converted("in.png", "out.Png"), "", true},
    {"DestinationBmpHdrTga", {"in.png", "out.tga", "--mips", "1"}, 0, Converted("in.png", "out.tga"), "", true},
    {"DestinationBmp", {"in.png", "out.BMP", "--mips", "1"}, 0, Converted("in.png", "out.BMP"), "", true},
    {"DestinationJpg", {"in.png", "sub/out.jpg", "--mips", "1"}, 1, "",
     "texmill: error: unsupported output format: sub/out.jpg\n"},
    {"DestinationEndingInDot", {"in.png", "out.", "--mips", "1"}, 1, "",
     "texmill: error: unsupported output format: out.\n"},
    {"PaletteSource", {"-pal=in.png", "out.dds", "--mips", "1"}, 1, "", kPalette},
    {"PaletteSourceWithoutExtensionFailsExtensionFirst", {"-pal=in", "out.dds", "--mips", "1"}, 1, "",
     "texmill: error: no extension provided for source file!\n"},
    {"PaletteAsOptionValue", {"in.png", "out.dds", "--remote_cache", "-pal=1"}, 1, "", kPalette},
    {"LocalCacheTakesForceAsValue", {"in.png", "out.dds", "--local_cache", "--force"}, 0, Converted("in.png", "out.dds"), "", true},
    {"CompressionLowerCase", {"in.png", "out.dds", "--compression", "bc7"}, 0, Converted("in.png", "out.dds"), "", true},
    {"CompressionBC2", {"in.png", "out.dds", "--compression", "BC2"}, 1, "",
     "texmill: error: unsupported compression: BC2\n"},
    {"ProfileMixedCase", {"in.png", "out.dds", "--profile", "Slow"}, 0, Converted("in.png", "out.dds"), "", true},
    {"ProfileUnknown", {"in.png", "out.dds", "--profile", "medium"}, 1, "",
     "texmill: error: unsupported compression profile: medium\n"},
    {"AlphaLowerSdfGoesOn", {"in.png", "out.dds", "--alpha", "sdf"}, 0, Converted("in.png", "out.dds"),
     "texmill: error: enable alpha argument should be 0 or 1, instead of: sdf\n", true},
    {"AlphaBadThenBadCompression", {"in.png", "out.dds", "--alpha", "2", "--compression", "x"}, 1, "",
     "texmill: error: enable alpha argument should be 0 or 1, instead of: 2\n"
     "texmill: error: unsupported compression: x\n"},
    {"AlphaValid", {"in.png", "out.dds", "--alpha", "noexpand", "--alpha", "SDF"}, 0, Converted("in.png", "out.dds"), "", true},
    {"MipsNotANumber", {"in.png", "out.dds", "--mips", "abc"}, 0, Converted("in.png", "out.dds"), "", true},
    {"NegativeWidth", {"in.png", "out.dds", "--out_width", "-5", "--out_height", "0"}, 0, Converted("in.png", "out.dds"), "", true},
    // The width reads as the largest int32; the square it asks for cannot be made.
    {"HugeWidth", {"in.png", "out.dds", "--out_width", "99999999999999999999999"}, 1, Converting("in.png", "out.dds"),
     "texmill: error: image too large: 2147483647 x 2147483647\n", true},
    // Truncation ends the scan: what follows it is never looked at. The source does not
    // exist here, so the truncation itself fails (see TruncateOfARealFile for a success).
    {"TruncateBeforeBadProfile", {"in.dds", "out.dds", "--truncate", "64", "--profile", "bad"}, 1, "", kTruncateMissing},
    {"BadProfileBeforeTruncate", {"in.dds", "out.dds", "--profile", "bad", "--truncate", "64"}, 1, "",
     "texmill: error: unsupported compression profile: bad\n"},
    {"TruncateBeforeLastOptionWithoutValue", {"in.dds", "out.dds", "--truncate", "64", "--mips"}, 1, "", kTruncateMissing},
    {"TruncateBeforePalette", {"in.dds", "out.dds", "--truncate", "64", "-pal=x"}, 1, "", kTruncateMissing},
};

class Cli : public testing::TestWithParam<CliCase> {};

TEST_P(Cli, ExitCodeAndStreams)
{
    const CliCase& c = GetParam();
    CliFolder folder;
    if (c.withSource)
        folder.WriteFile(c.args[0], TexmillTest::EncodePng(4, 4, 4, TexmillTest::Gradient(4, 4, 4)));
    CliResult r = folder.Run(c.args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(MaskHashes(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, Cli, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

// A truncation that succeeds ends the run with status 0 before a bad profile is read.
TEST(CliFiles, TruncateOfARealFile)
{
    CliFolder folder;
    const std::vector<uint8_t> source =
        DdsTest::MakeFile(DdsTest::MakeBc1Header(16, 16, 5), nullptr, DdsTest::BlockChainBytes(16, 16, 5, 8));
    folder.WriteFile("in.dds", std::string(source.begin(), source.end()));
    CliResult r = folder.Run({"in.dds", "out.dds", "--truncate", "64", "--profile", "bad"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.ReadFile("out.dds"), std::string(source.begin(), source.end()));
}

// The refusals of the scan touch no file: nothing appears in the run folder.
TEST(CliFiles, RefusedRunCreatesNothing)
{
    CliFolder folder;
    CliResult r = folder.Run({"in.png", "out.dds", "--compression", "BC2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(folder.Exists("out.dds"));
}

} // namespace

// The option scan's values, which the CLI cases cannot see from outside.
#include "Tools/texmill/Options.h"

#include <climits>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Parses args (after a program path) with the error stream sent to a scratch file, whose
// text is returned through errors.
CommandLineResult Parse(std::vector<std::string> args, ConverterOptions& options, std::string* errors = nullptr)
{
    // The program name goes first so that the given arguments start at index 1, as in a real argv,
    // and argc counts it.
    args.insert(args.begin(), "texmill");
    // The pointers in argv point into the strings of args, so they stay valid only while this call
    // runs.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The trailing null mirrors the C rule that argv[argc] is null.
    argv.push_back(nullptr);

    // Errors go to a temporary file instead of stderr, so the test can read back exactly what the
    // scan printed.
    FILE* err = std::tmpfile();
    CommandLineResult result = ParseCommandLine(static_cast<int32_t>(args.size()), argv.data(), options, err);
    // Option texts must not point into argv copies that go away: only the paths borrow.
    options.sourcePath = options.destinationPath = nullptr;
    std::string text;
    // After the scan, the stream position sits at the end of what was written; without the rewind
    // the loop below would read nothing.
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(err);
    // Callers that do not check the message pass no pointer, and the text is dropped.
    if (errors)
        *errors = text;
    return result;
}

TEST(Options, DefaultsWithMipsOne)
{
    ConverterOptions o;
    // Only "--mips 1" is given, so every other field below must hold its default.
    ASSERT_EQ(Parse({"in.png", "out.dds", "--mips", "1"}, o), CommandLineResult::Convert);
    EXPECT_EQ(o.outputKind, OutputKind_DDS);
    EXPECT_FALSE(o.rawSource);
    EXPECT_EQ(o.outWidth, 0);
    EXPECT_EQ(o.outHeight, 0);
    EXPECT_EQ(o.compression, Compression_BC3);
    EXPECT_EQ(o.profile, Profile_Basic);
    EXPECT_EQ(o.alpha, AlphaMode_Expand);
    EXPECT_EQ(o.mips, 1);
    EXPECT_EQ(o.remoteCache, "");
    EXPECT_EQ(o.localCache, "");
    EXPECT_FALSE(o.force);
    EXPECT_FALSE(o.resize);
}

TEST(Options, OutputKindsByExtension)
{
    // The extension is matched ignoring case: "o.tGa" still gives TGA.
    const std::pair<const char*, OutputKind> cases[] = {
        {"o.dds", OutputKind_DDS}, {"o.DDS", OutputKind_DDS}, {"o.Png", OutputKind_PNG},
        {"o.bmp", OutputKind_BMP}, {"o.HDR", OutputKind_HDR}, {"o.tGa", OutputKind_TGA},
    };
    for (const auto& [path, kind] : cases) {
        ConverterOptions o;
        ASSERT_EQ(Parse({"in.png", path, "--mips", "1"}, o), CommandLineResult::Convert) << path;
        EXPECT_EQ(o.outputKind, kind) << path;
    }
}

TEST(Options, RawSourceOnlyWithExactLowerCaseExtension)
{
    // "dir/h.raw" shows that a folder part is allowed. "h.raw2" shows the whole extension must
    // match, not just its start. "h.RAW" shows that, unlike the output kinds, this match keeps
    // case.
    const std::pair<const char*, bool> cases[] = {
        {"h.raw", true}, {"dir/h.raw", true}, {"h.RAW", false}, {"h.Raw", false}, {"h.", false}, {"h.raw2", false},
    };
    for (const auto& [path, raw] : cases) {
        ConverterOptions o;
        ASSERT_EQ(Parse({path, "out.dds", "--mips", "1"}, o), CommandLineResult::Convert) << path;
        EXPECT_EQ(o.rawSource, raw) << path;
    }
}

TEST(Options, EveryValueOption)
{
    ConverterOptions o;
    // " +32" reads as 32 because a leading space and a plus sign are skipped, as the ReadDecimal
    // cases show. "bc6h" and "VERYSLOW" show that names are matched ignoring case. A positive
    // width sets resize.
    ASSERT_EQ(Parse({"in.png", "out.png", "--out_width", "64", "--out_height", " +32", "--compression", "bc6h",
                     "--profile", "VERYSLOW", "--alpha", "SDF", "--mips", "0", "--remote_cache", "http://h/x",
                     "--local_cache", "cache"},
                    o),
              CommandLineResult::Convert);
    EXPECT_EQ(o.outWidth, 64);
    EXPECT_EQ(o.outHeight, 32);
    EXPECT_EQ(o.compression, Compression_BC6H);
    EXPECT_EQ(o.profile, Profile_VerySlow);
    EXPECT_EQ(o.alpha, AlphaMode_DistanceField);
    EXPECT_EQ(o.mips, 0);
    EXPECT_EQ(o.remoteCache, "http://h/x");
    EXPECT_EQ(o.localCache, "cache");
    EXPECT_TRUE(o.resize);
}

TEST(Options, CompressionAndProfileNames)
{
    const char* const compressions[] = {"BC1", "bc3", "Bc6H", "bc7"};
    // The loop index is cast to the enum, so this relies on BC1, BC3, BC6H and BC7 being 0 to 3 in
    // that order.
    for (int32_t i = 0; i < 4; ++i) {
        ConverterOptions o;
        ASSERT_EQ(Parse({"in.png", "out.dds", "--compression", compressions[i]}, o), CommandLineResult::Convert);
        EXPECT_EQ(o.compression, static_cast<CompressionMethod>(i));
    }
    const char* const profiles[] = {"ultrafast", "VeryFast", "fast", "Basic", "Slow", "veryslow"};
    // As with compression, the profiles are taken to be 0 to 5 in this order, from ultrafast to
    // veryslow.
    for (int32_t i = 0; i < 6; ++i) {
        ConverterOptions o;
        ASSERT_EQ(Parse({"in.png", "out.dds", "--profile", profiles[i]}, o), CommandLineResult::Convert);
        EXPECT_EQ(o.profile, static_cast<EncoderProfile>(i));
    }
}

TEST(Options, AlphaExactValuesAndBadValueKeepsMode)
{
    // "0" and "1" are numbers, while "noexpand" and "SDF" are names.
    const std::pair<const char*, AlphaMode> cases[] = {
        {"0", AlphaMode_Unchanged}, {"1", AlphaMode_Expand}, {"noexpand", AlphaMode_NoExpand}, {"SDF", AlphaMode_DistanceField}};
    for (const auto& [value, mode] : cases) {
        ConverterOptions o;
        ASSERT_EQ(Parse({"in.png", "out.dds", "--alpha", value}, o), CommandLineResult::Convert);
        EXPECT_EQ(o.alpha, mode) << value;
    }
    ConverterOptions o;
    std::string errors;
    // "sdf" in lower case is not accepted, unlike the other names. The scan prints the error but
    // still returns Convert, so the earlier "0" stays in effect.
    ASSERT_EQ(Parse({"in.png", "out.dds", "--alpha", "0", "--alpha", "sdf"}, o, &errors), CommandLineResult::Convert);
    EXPECT_EQ(o.alpha, AlphaMode_Unchanged);
    EXPECT_EQ(errors, "texmill: error: enable alpha argument should be 0 or 1, instead of: sdf\n");
}

TEST(Options, ValueStartingWithDashesIsAlsoAnOption)
{
    ConverterOptions o;
    // "--force" is stored as the cache text and is then also scanned as the flag, so one token
    // does both jobs.
    ASSERT_EQ(Parse({"in.png", "out.dds", "--local_cache", "--force"}, o), CommandLineResult::Convert);
    EXPECT_EQ(o.localCache, "--force");
    EXPECT_TRUE(o.force);

    // "--remote_cache --mips 7": remote_cache takes "--mips", and mips takes 7.
    ConverterOptions p;
    ASSERT_EQ(Parse({"in.png", "out.dds", "--remote_cache", "--mips", "7"}, p), CommandLineResult::Convert);
    EXPECT_EQ(p.remoteCache, "--mips");
    EXPECT_EQ(p.mips, 7);
}

TEST(Options, LaterValueWins)
{
    ConverterOptions o;
    // A repeated option overwrites the earlier value, for numbers and names alike.
    ASSERT_EQ(Parse({"in.png", "out.dds", "--mips", "3", "--mips", "5", "--compression", "BC1", "--compression", "BC7"}, o),
              CommandLineResult::Convert);
    EXPECT_EQ(o.mips, 5);
    EXPECT_EQ(o.compression, Compression_BC7);
}

TEST(Options, ResizeOnlyForPositiveSize)
{
    // Resize is set only when width or height reads above 0. "abc" reads as 0 and "-1" as
    // negative, so that pair gives no resize.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"-5", "0", false}, {"0", "0", false}, {"1", "0", true}, {"0", "1", true}, {"abc", "-1", false}};
    for (const auto& [w, h, resize] : cases) {
        ConverterOptions o;
        ASSERT_EQ(Parse({"in.png", "out.dds", "--out_width", w, "--out_height", h}, o), CommandLineResult::Convert);
        EXPECT_EQ(o.resize, resize) << w << " " << h;
    }
}

TEST(Options, TruncateEndsTheScanWithItsSize)
{
    ConverterOptions o;
    // The scan stops at "--truncate 256". The "--mips 9" after it is never applied, and the bad
    // profile "bad" prints no error.
    ASSERT_EQ(Parse({"in.dds", "out.dds", "--mips", "4", "--truncate", "256", "--mips", "9", "--profile", "bad"}, o),
              CommandLineResult::Truncate);
    EXPECT_EQ(o.truncateSize, 256);
    EXPECT_EQ(o.mips, 4);  // applied before, not after
}

TEST(Options, OptionWithoutValueAtTheEndIsRefusedWithUsage)
{
    // Each option that takes a value is put last with nothing after it. The "--force" before it
    // shows that flags ahead do not change the outcome.
    for (const char* name : {"--out_width", "--out_height", "--compression", "--profile", "--alpha", "--mips",
                             "--truncate", "--remote_cache", "--local_cache"}) {
        ConverterOptions o;
        std::string errors;
        EXPECT_EQ(Parse({"in.png", "out.dds", "--force", name}, o, &errors), CommandLineResult::Refused) << name;
        // rfind with start position 0 only matches at the start, so this checks that the error
        // text begins with the usage header.
        EXPECT_EQ(errors.rfind("texmill: usage:\n", 0), 0u) << name;
    }
}

TEST(Options, NullArgumentListIsRefused)
{
    ConverterOptions o;
    FILE* err = std::tmpfile();
    // An argc of 0 with a null argv must be refused, not read.
    EXPECT_EQ(ParseCommandLine(0, nullptr, o, err), CommandLineResult::Refused);
    std::fclose(err);
}

TEST(ReadDecimal, LeadingCharactersOnly)
{
    // Leading white space of every C kind and then one sign are skipped, and digits are read until
    // the first other character. With no digits the result is 0, so "0x10" stops at 'x' and gives
    // 0. Values beyond 32 bits stick at INT32_MAX or INT32_MIN instead of wrapping.
    const std::pair<const char*, int32_t> cases[] = {
        {"0", 0},
        {"12", 12},
        {"  -7", -7},
        {"\t\n\v\f\r 5", 5},
        {"+3", 3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999", INT32_MIN},
        {"000000000000000000000042", 42},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ReadDecimal(text), value) << '"' << text << '"';
}

TEST(EqualsIgnoringAsciiCase, Cases)
{
    EXPECT_TRUE(EqualsIgnoringAsciiCase("BC6H", "bc6h"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
    // A prefix is not equal: the lengths must match both ways.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("bc7", "bc"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("bc", "bc7"));
    // '[' and '{' differ only by 0x20, as an upper- and lower-case letter pair does, so this shows
    // folding is limited to letters.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));  // not letters: no case folding
    // Bytes above 127 are compared as they are: the UTF-8 forms of É and é stay different.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
}

} // namespace

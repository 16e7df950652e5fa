// Fuzz target: the converter's command line (Tools/texmill/Options.h). The input is the argument
// list, entries separated by NUL bytes (entry 0 is the program path); each entry and the list
// itself live in buffers of exactly their size, so a read past an entry or past the list is seen.
// Checks beyond "no crash":
// - two parses of the same list agree on the result, every option and the error text;
// - a refusal has printed a message, and every message starts with "texmill: ";
// - a list the scan accepted has both paths from entries 1 and 2, an output kind named by the
//   destination's extension and resize set exactly when a width or height above 0 was given;
// - ReadDecimal agrees with a plain reading of each entry (white space, sign, digits, clamped
//   to int32), and case-blind comparison is symmetric and holds for each entry with itself.
#include "Tools/texmill/Options.h"
#include "core/SystemUtil.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Parse {
    CommandLineResult result;
    ConverterOptions options;
    std::string errors;
};

Parse Run(int32_t argc, char* const* argv)
{
    Parse parse;
    char* text = nullptr;
    size_t length = 0;
    FILE* errors = open_memstream(&text, &length);
    FUZZ_CHECK(errors != nullptr);
    parse.result = ParseCommandLine(argc, argv, parse.options, errors);
    std::fclose(errors);
    parse.errors.assign(text, length);
    std::free(text);
    return parse;
}

bool SameOptions(const ConverterOptions& a, const ConverterOptions& b)
{
    return a.sourcePath == b.sourcePath && a.destinationPath == b.destinationPath && a.outputKind == b.outputKind &&
           a.rawSource == b.rawSource && a.outWidth == b.outWidth && a.outHeight == b.outHeight &&
           a.compression == b.compression && a.profile == b.profile && a.alpha == b.alpha && a.mips == b.mips &&
           a.remoteCache == b.remoteCache && a.localCache == b.localCache && a.force == b.force &&
           a.resize == b.resize && a.truncateSize == b.truncateSize;
}

int32_t PlainDecimal(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        magnitude = std::min<int64_t>(magnitude * 10 + (*text - '0'), int64_t(1) << 32);
    const int64_t value = negative ? -magnitude : magnitude;
    return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> entries(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            entries.emplace_back();
        else
            entries.back().push_back(char(data[i]));
    }
    if (entries.size() > 4096)
        return 0;
    const int32_t argc = int32_t(entries.size());
    char** argv = new char*[entries.size()];
    for (size_t i = 0; i < entries.size(); ++i) {
        argv[i] = new char[entries[i].size() + 1];
        std::memcpy(argv[i], entries[i].c_str(), entries[i].size() + 1);
    }

    const Parse first = Run(argc, argv);
    const Parse second = Run(argc, argv);
    FUZZ_CHECK(first.result == second.result);
    FUZZ_CHECK(SameOptions(first.options, second.options));
    FUZZ_CHECK(first.errors == second.errors);
    if (first.result == CommandLineResult::Refused)
        FUZZ_CHECK(!first.errors.empty());
    if (!first.errors.empty())
        FUZZ_CHECK(first.errors.compare(0, 9, "texmill: ") == 0);

    if (first.result != CommandLineResult::Refused) {
        const ConverterOptions& options = first.options;
        FUZZ_CHECK(argc >= 5 && options.sourcePath == argv[1] && options.destinationPath == argv[2]);
        const char* extension = GetPathExtension(argv[2]);
        static const char* const kKinds[] = {"dds", "png", "bmp", "hdr", "tga"};
        FUZZ_CHECK(extension && EqualsIgnoringAsciiCase(extension, kKinds[options.outputKind]));
        if (first.result == CommandLineResult::Convert)
            FUZZ_CHECK(options.resize == (options.outWidth > 0 || options.outHeight > 0));
    }

    for (int32_t i = 0; i < argc; ++i) {
        FUZZ_CHECK(ReadDecimal(argv[i]) == PlainDecimal(argv[i]));
        FUZZ_CHECK(EqualsIgnoringAsciiCase(argv[i], argv[i]));
        if (i > 0)
            FUZZ_CHECK(EqualsIgnoringAsciiCase(argv[i], argv[i - 1]) == EqualsIgnoringAsciiCase(argv[i - 1], argv[i]));
    }

    for (size_t i = 0; i < entries.size(); ++i)
        delete[] argv[i];
    delete[] argv;
    return 0;
}

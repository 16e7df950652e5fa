/*
 * Reads the command line into ConverterOptions by matching each entry against fixed name tables,
 * whose positions become the enum values. Entries are scanned in order, so a later option
 * overwrites an earlier one: "--mips 3 --mips 5" leaves mips at 5.
 */
#include "Tools/texmill/Options.h"

#include "core/SystemUtil.h"

#include <cstring>

namespace {

// Only 'A' to 'Z' are lowered, so bytes outside ASCII letters must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWith(const char* text, const char* prefix)
{
    // strncmp stops at text's terminator, so a text shorter than the prefix never matches: "-"
    // does not start with "--".
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Index of value in names (compared without regard to ASCII case), or -1.
template <size_t N>
int32_t FindIgnoringCase(const char* value, const char* const (&names)[N])
{
    // A linear scan where the first match wins; the answer is the table position, which callers
    // cast straight to an enum.
    for (size_t i = 0; i < N; ++i) {
        if (EqualsIgnoringAsciiCase(value, names[i]))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// The order must follow OutputKind's numbers: "hdr" at index 3 becomes OutputKind_HDR (3), so
// reordering the table changes what each extension selects.
const char* const kOutputExtensions[] = {"dds", "png", "bmp", "hdr", "tga"};
// The index is the CompressionMethod: "bc6h" matches index 2, which is Compression_BC6H.
const char* const kCompressionNames[] = {"BC1", "BC3", "BC6H", "BC7"};
// The index is the EncoderProfile: "veryslow" at 5 is Profile_VerySlow.
const char* const kProfileNames[] = {"ultrafast", "veryfast", "fast", "basic", "slow", "veryslow"};

// On false, alpha keeps whatever value it had.
bool ReadAlpha(const char* value, AlphaMode& alpha)
{
    // Exact, with letter case: "sdf" is not a mode.
    if (std::strcmp(value, "1") == 0)
        alpha = AlphaMode_Expand;
    else if (std::strcmp(value, "0") == 0)
        alpha = AlphaMode_Unchanged;
    else if (std::strcmp(value, "SDF") == 0)
        alpha = AlphaMode_DistanceField;
    else if (std::strcmp(value, "noexpand") == 0)
        alpha = AlphaMode_NoExpand;
    else
        return false;
    return true;
}

} // namespace

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    // Both bytes are compared before the terminator is checked. When the strings end together,
    // both bytes are 0 and the answer is true; when one ends first, its 0 differs from the other's
    // byte. For example, "Dds" and "dds" match, and "dd" and "dds" do not.
    for (;; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

void PrintUsage(FILE* errors)
{
    std::fprintf(errors, "texmill: usage:\n\ttexmill <original image> <converted image> [--out_width <width>] [--out_height <height>] [--compression <compression>] [--profile <profile>] [--alpha <enable_alpha>]\n");
    std::fprintf(errors, "\tArguments: \n");
    std::fprintf(errors, "\t<original image> : setup the path of the image you want to convert\n");
    std::fprintf(errors, "\t<converted image>  : setup the path of the image you want to obtain. Available extensions are : DDS, PNG, BMP, HDR, TGA\n");
    std::fprintf(errors, "\t--out_width <width> : resize image: output width of an image\n");
    std::fprintf(errors, "\t--out_height <height> : resize image: output height of an image\n");
    std::fprintf(errors, "\t--compression <compression> : setup the compression method. Available methods are: BC1,BC3,BC6H,BC7\n");
    std::fprintf(errors, "\t--profile <profile> : setup the wanted profile. Available profiles are: ultrafast, veryfast, fast, basic, slow, veryslow\n");
    std::fprintf(errors, "\t--alpha <enables alpha> : choose weather or not to enable alpha. This is either 0, 1, SDF or noexpand\n");
    std::fprintf(errors, "\t--mips <count> : generate mips\n");
}

CommandLineResult ParseCommandLine(int32_t argc, char* const* argv, ConverterOptions& options,
                                   FILE* errors)
{
    // Fewer than five entries are refused, so "texmill a.png b.dds" (argc 3) prints the usage
    // text.
    if (!argv || argc < 5) {
        PrintUsage(errors);
        return CommandLineResult::Refused;
    }

    options.sourcePath = argv[1];
    const char* sourceExtension = GetPathExtension(options.sourcePath);
    // A source without an extension is refused before the destination is examined.
    if (!sourceExtension) {
        std::fprintf(errors, "texmill: error: no extension provided for source file!\n");
        return CommandLineResult::Refused;
    }
    // This compare respects letter case, unlike the destination lookup: "a.RAW" is not read as a
    // raw source.
    options.rawSource = std::strcmp(sourceExtension, "raw") == 0;

    options.destinationPath = argv[2];
    const char* destinationExtension = GetPathExtension(options.destinationPath);
    if (!destinationExtension) {
        std::fprintf(errors, "texmill: error: no extension provided for destination file!\n");
        return CommandLineResult::Refused;
    }
    // The extension is matched without regard to case, so "out.PNG" gives index 1, OutputKind_PNG.
    int32_t kind = FindIgnoringCase(destinationExtension, kOutputExtensions);
    if (kind < 0) {
        std::fprintf(errors, "texmill: error: unsupported output format: %s\n", options.destinationPath);
        return CommandLineResult::Refused;
    }
    options.outputKind = static_cast<OutputKind>(kind);

    // Every entry is visited, the paths and option values included: a value that begins with
    // "--" is also read as an option in its own turn.
    for (int32_t i = 0; i < argc; ++i) {
        const char* entry = argv[i];
        if (!entry)
            continue;
        // The check covers every entry, paths included: any entry that starts with "-pal=" refuses
        // the whole run.
        if (StartsWith(entry, "-pal=")) {
            std::fprintf(errors, "texmill: error: the old palette stuff is unsupported!\n");
            return CommandLineResult::Refused;
        }
        if (!StartsWith(entry, "--"))
            continue;
        const char* name = entry + 2;

        // "force" is the only option that takes no value; it must match exactly after the dashes.
        if (std::strcmp(name, "force") == 0) {
            options.force = true;
            continue;
        }
        static const char* const kValueOptions[] = {"out_width", "out_height", "compression", "profile", "alpha",
                                                    "mips", "truncate", "remote_cache", "local_cache"};
        bool takesValue = false;
        for (const char* known : kValueOptions)
            takesValue = takesValue || std::strcmp(name, known) == 0;
        // An unknown "--name" is skipped, and the entry after it is then visited as an ordinary
        // entry.
        if (!takesValue)
            continue;  // unknown names are ignored
        // A value option in the last position would read past argc, so it is refused with the
        // usage text.
        if (i + 1 >= argc || !argv[i + 1]) {
            PrintUsage(errors);
            return CommandLineResult::Refused;
        }
        // i is not advanced past the value, so the next turn of the loop visits the value entry
        // itself.
        const char* value = argv[i + 1];

        if (std::strcmp(name, "out_width") == 0) {
            options.outWidth = ReadDecimal(value);
        } else if (std::strcmp(name, "out_height") == 0) {
            options.outHeight = ReadDecimal(value);
        } else if (std::strcmp(name, "compression") == 0) {
            int32_t method = FindIgnoringCase(value, kCompressionNames);
            if (method < 0) {
                std::fprintf(errors, "texmill: error: unsupported compression: %s\n", value);
                return CommandLineResult::Refused;
            }
            // The table position is the method: for example, "bc7" gives 3, which is
            // Compression_BC7.
            options.compression = static_cast<CompressionMethod>(method);
        } else if (std::strcmp(name, "profile") == 0) {
            int32_t profile = FindIgnoringCase(value, kProfileNames);
            if (profile < 0) {
                std::fprintf(errors, "texmill: error: unsupported compression profile: %s\n", value);
                return CommandLineResult::Refused;
            }
            options.profile = static_cast<EncoderProfile>(profile);
        } else if (std::strcmp(name, "alpha") == 0) {
            // An unknown mode prints a message but does not refuse the run: alpha keeps its
            // default, AlphaMode_Expand, or the last mode accepted.
            if (!ReadAlpha(value, options.alpha))
                std::fprintf(errors, "texmill: error: enable alpha argument should be 0 or 1, instead of: %s\n", value);
        } else if (std::strcmp(name, "mips") == 0) {
            options.mips = ReadDecimal(value);
        } else if (std::strcmp(name, "truncate") == 0) {
            options.truncateSize = ReadDecimal(value);
            // The scan ends here, so entries after "--truncate" are never read and resize keeps
            // its previous value.
            return CommandLineResult::Truncate;
        } else if (std::strcmp(name, "remote_cache") == 0) {
            // The value is copied into the std::string, so it does not borrow from the argument
            // list as the paths do.
            options.remoteCache = value;
        } else if (std::strcmp(name, "local_cache") == 0) {
            options.localCache = value;
        }
    }

    // Either side alone turns resizing on: "--out_width 256" by itself sets resize.
    options.resize = options.outWidth > 0 || options.outHeight > 0;
    return CommandLineResult::Convert;
}

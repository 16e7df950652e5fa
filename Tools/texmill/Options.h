#pragma once
// The converter's command line: texmill <source> <destination> [--name value | --force]...
// ParseCommandLine checks the argument count and both extensions, then scans every entry for
// options and fills ConverterOptions. Every refusal prints its message on the error stream
// (one formatted print each) and is answered with CommandLineResult::Refused; the caller turns
// that into exit status 1. An option that takes a value but is the last entry is refused with
// the usage text: nothing past the argument list is ever read.
#include "core/SystemUtil.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The numbers of these four are fixed: they go into the cache's settings text and select
// formats, presets and steps of the later stages.
enum OutputKind : int32_t {
    OutputKind_DDS = 0,
    OutputKind_PNG = 1,
    OutputKind_BMP = 2,
    OutputKind_HDR = 3,
    OutputKind_TGA = 4,
};

enum CompressionMethod : int32_t {
    Compression_BC1 = 0,
    Compression_BC3 = 1,
    Compression_BC6H = 2,
    Compression_BC7 = 3,
};

enum EncoderProfile : int32_t {
    Profile_UltraFast = 0,
    Profile_VeryFast = 1,
    Profile_Fast = 2,
    Profile_Basic = 3,
    Profile_Slow = 4,
    Profile_VerySlow = 5,
};

enum AlphaMode : int32_t {
    AlphaMode_Unchanged = 0,     // "0": alpha untouched, BC7 uses its opaque presets
    AlphaMode_Expand = 1,        // "1": colour expanded into transparent pixels
    AlphaMode_NoExpand = 2,      // "noexpand": alpha untouched, BC7 uses its alpha presets
    AlphaMode_DistanceField = 3, // "SDF": alpha becomes a distance field
};

struct ConverterOptions {
    const char* sourcePath = nullptr;       // entry 1, borrowed from the argument list
    const char* destinationPath = nullptr;  // entry 2, borrowed from the argument list
    OutputKind outputKind = OutputKind_DDS;
    bool rawSource = false;
    int32_t outWidth = 0;
    int32_t outHeight = 0;
    CompressionMethod compression = Compression_BC3;
    EncoderProfile profile = Profile_Basic;
    AlphaMode alpha = AlphaMode_Expand;
    int32_t mips = 1;
    std::string remoteCache;
    std::string localCache;
    bool force = false;
    bool resize = false;
    int32_t truncateSize = 0;  // the "truncate" value, meaningful with CommandLineResult::Truncate
};

enum class CommandLineResult {
    Convert,   // the scan ran to the end: convert with the options
    Truncate,  // "truncate" ended the scan: truncate the source with truncateSize
    Refused,   // a message was printed: the run ends with status 1
};

// argv holds argc entries (entry 0 is the program path); only those are read.
CommandLineResult ParseCommandLine(int32_t argc, char* const* argv, ConverterOptions& options,
                                   FILE* errors);

// The usage text, ten prints.
void PrintUsage(FILE* errors);

// ASCII letters compare without regard to case; everything else byte by byte.
bool EqualsIgnoringAsciiCase(const char* a, const char* b);

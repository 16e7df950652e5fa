/*
 * Maps pixel formats to table rows, to DXGI format numbers and to names, and stores a format in a
 * persist stream. Both tables are indexed by the PixelFormat value, so row i of each describes the
 * same format and their order must match. Lookups by DXGI number or by name scan the rows in order
 * and return the first row that matches. A stored format is its code, the byte length of its name
 * and the name's bytes. Reading uses the code only when the name agrees with it, and otherwise
 * looks the format up by name.
 */
#include "image/PixelFormat.h"

#include "blocks/PersistStream.h"

#include <algorithm>
#include <cstring>

// One row per format, at the index of its PixelFormat value. Only the name field is read in this
// file, by the name lookup and the stream functions, so names must stay unique: of two rows with
// the same name, PixelFormatFromName and ReadPixelFormat would only ever find the first.
const PixelFormatDesc g_PixelFormatDescs[kPixelFormatCount] = {
    {0, 0, NumericType::None, {0, 0, 0, 0}, {255, 255, 255, 255}, 0, "fmt_invalid", 0},
    {32, 1, NumericType::Float, {32, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_float32_c1", 3},
    {64, 1, NumericType::Float, {32, 32, 0, 0}, {0, 1, 255, 255}, 2, "fmt_float32_c2", 3},
    {96, 1, NumericType::Float, {32, 32, 32, 0}, {0, 1, 2, 255}, 3, "fmt_float32_c3", 0},
    {128, 1, NumericType::Float, {32, 32, 32, 32}, {0, 1, 2, 3}, 4, "fmt_float32_c4", 3},
    {32, 1, NumericType::Uint, {32, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_uint32_c1", 3},
    {64, 1, NumericType::Uint, {32, 32, 0, 0}, {0, 1, 255, 255}, 2, "fmt_uint32_c2", 3},
    {96, 1, NumericType::Uint, {32, 32, 32, 0}, {0, 1, 2, 255}, 3, "fmt_uint32_c3", 0},
    {128, 1, NumericType::Uint, {32, 32, 32, 32}, {0, 1, 2, 3}, 4, "fmt_uint32_c4", 3},
    {32, 1, NumericType::Sint, {32, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_sint32_c1", 3},
    {64, 1, NumericType::Sint, {32, 32, 0, 0}, {0, 1, 255, 255}, 2, "fmt_sint32_c2", 3},
    {96, 1, NumericType::Sint, {32, 32, 32, 0}, {0, 1, 2, 255}, 3, "fmt_sint32_c3", 0},
    {128, 1, NumericType::Sint, {32, 32, 32, 32}, {0, 1, 2, 3}, 4, "fmt_sint32_c4", 3},
    {16, 1, NumericType::Float, {16, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_float16_c1", 3},
    {32, 1, NumericType::Float, {16, 16, 0, 0}, {0, 1, 255, 255}, 2, "fmt_float16_c2", 3},
    {48, 1, NumericType::Float, {16, 16, 16, 0}, {0, 1, 2, 255}, 3, "fmt_float16_c3", 0},
    {64, 1, NumericType::Float, {16, 16, 16, 16}, {0, 1, 2, 3}, 4, "fmt_float16_c4", 3},
    {16, 1, NumericType::Unorm, {16, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_unorm16_c1", 3},
    {16, 1, NumericType::Snorm, {16, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_snorm16_c1", 3},
    {32, 1, NumericType::Unorm, {16, 16, 0, 0}, {0, 1, 255, 255}, 2, "fmt_unorm16_c2", 3},
    {32, 1, NumericType::Snorm, {16, 16, 0, 0}, {0, 1, 255, 255}, 2, "fmt_snorm16_c2", 3},
    {48, 1, NumericType::Unorm, {16, 16, 16, 0}, {0, 1, 2, 255}, 3, "fmt_unorm16_c3", 0},
    {48, 1, NumericType::Snorm, {16, 16, 16, 0}, {0, 1, 2, 255}, 3, "fmt_snorm16_c3", 0},
    {64, 1, NumericType::Unorm, {16, 16, 16, 16}, {0, 1, 2, 3}, 4, "fmt_unorm16_c4", 3},
    {64, 1, NumericType::Snorm, {16, 16, 16, 16}, {0, 1, 2, 3}, 4, "fmt_snorm16_c4", 3},
    {16, 1, NumericType::Uint, {16, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_uint16_c1", 3},
    {16, 1, NumericType::Sint, {16, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_sint16_c1", 3},
    {32, 1, NumericType::Uint, {16, 16, 0, 0}, {0, 1, 255, 255}, 2, "fmt_uint16_c2", 3},
    {32, 1, NumericType::Sint, {16, 16, 0, 0}, {0, 1, 255, 255}, 2, "fmt_sint16_c2", 3},
    {48, 1, NumericType::Uint, {16, 16, 16, 0}, {0, 1, 2, 255}, 3, "fmt_uint16_c3", 0},
    {48, 1, NumericType::Sint, {16, 16, 16, 0}, {0, 1, 2, 255}, 3, "fmt_sint16_c3", 0},
    {64, 1, NumericType::Uint, {16, 16, 16, 16}, {0, 1, 2, 3}, 4, "fmt_uint16_c4", 3},
    {64, 1, NumericType::Sint, {16, 16, 16, 16}, {0, 1, 2, 3}, 4, "fmt_sint16_c4", 3},
    {8, 1, NumericType::Unorm, {8, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_unorm8_c1", 3},
    {8, 1, NumericType::Snorm, {8, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_snorm8_c1", 3},
    {16, 1, NumericType::Unorm, {8, 8, 0, 0}, {0, 1, 255, 255}, 2, "fmt_unorm8_c2", 3},
    {16, 1, NumericType::Snorm, {8, 8, 0, 0}, {0, 1, 255, 255}, 2, "fmt_snorm8_c2", 3},
    {24, 1, NumericType::Unorm, {8, 8, 8, 0}, {0, 1, 2, 255}, 3, "fmt_unorm8_c3", 0},
    {24, 1, NumericType::Snorm, {8, 8, 8, 0}, {0, 1, 2, 255}, 3, "fmt_snorm8_c3", 0},
    {32, 1, NumericType::Unorm, {8, 8, 8, 8}, {0, 1, 2, 3}, 4, "fmt_unorm8_c4", 3},
    {32, 1, NumericType::Snorm, {8, 8, 8, 8}, {0, 1, 2, 3}, 4, "fmt_snorm8_c4", 3},
    {24, 1, NumericType::Srgb, {8, 8, 8, 0}, {0, 1, 2, 255}, 3, "fmt_srgb8_c3", 0},
    {32, 1, NumericType::Srgb, {8, 8, 8, 8}, {0, 1, 2, 3}, 4, "fmt_srgb8_c4", 2},
    {8, 1, NumericType::Uint, {8, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_uint8_c1", 3},
    {8, 1, NumericType::Sint, {8, 0, 0, 0}, {0, 255, 255, 255}, 1, "fmt_sint8_c1", 3},
    {16, 1, NumericType::Uint, {8, 8, 0, 0}, {0, 1, 255, 255}, 2, "fmt_uint8_c2", 3},
    {16, 1, NumericType::Sint, {8, 8, 0, 0}, {0, 1, 255, 255}, 2, "fmt_sint8_c2", 3},
    {24, 1, NumericType::Uint, {8, 8, 8, 0}, {0, 1, 2, 255}, 3, "fmt_uint8_c3", 0},
    {24, 1, NumericType::Sint, {8, 8, 8, 0}, {0, 1, 2, 255}, 3, "fmt_sint8_c3", 0},
    {32, 1, NumericType::Uint, {8, 8, 8, 8}, {0, 1, 2, 3}, 4, "fmt_uint8_c4", 3},
    {32, 1, NumericType::Sint, {8, 8, 8, 8}, {0, 1, 2, 3}, 4, "fmt_sint8_c4", 3},
    {24, 1, NumericType::Unorm, {8, 8, 8, 0}, {2, 1, 0, 255}, 3, "fmt_unorm8_bgr", 0},
    {32, 1, NumericType::Unorm, {8, 8, 8, 0}, {2, 1, 0, 255}, 4, "fmt_unorm8_bgrx", 2},
    {32, 1, NumericType::Unorm, {8, 8, 8, 8}, {2, 1, 0, 3}, 4, "fmt_unorm8_bgra", 2},
    {24, 1, NumericType::Srgb, {8, 8, 8, 0}, {2, 1, 0, 255}, 3, "fmt_srgb8_bgr", 0},
    {32, 1, NumericType::Srgb, {8, 8, 8, 0}, {2, 1, 0, 255}, 4, "fmt_srgb8_bgrx", 2},
    {32, 1, NumericType::Srgb, {8, 8, 8, 8}, {2, 1, 0, 3}, 4, "fmt_srgb8_bgra", 2},
    {64, 1, NumericType::None, {32, 8, 0, 0}, {0, 1, 255, 255}, 2, "fmt_float_r32_uint_g8", 0},
    {32, 1, NumericType::None, {24, 8, 0, 0}, {0, 1, 255, 255}, 2, "fmt_unorm_r24_uint_g8", 0},
    {32, 1, NumericType::Unorm, {10, 10, 10, 2}, {0, 1, 2, 3}, 4, "fmt_unorm_r10g10b10a2", 3},
    {32, 1, NumericType::Uint, {10, 10, 10, 2}, {0, 1, 2, 3}, 4, "fmt_uint_r10g10b10a2", 3},
    {32, 1, NumericType::Float, {11, 11, 10, 0}, {0, 1, 2, 255}, 3, "fmt_float_r11g11b10", 3},
    {16, 1, NumericType::Unorm, {5, 5, 5, 1}, {2, 1, 0, 3}, 4, "fmt_unorm_b5g5r5a1", 0},
    {16, 1, NumericType::Unorm, {5, 6, 5, 0}, {2, 1, 0, 255}, 3, "fmt_unorm_b5g6r5", 2},
    {16, 1, NumericType::Unorm, {4, 4, 4, 4}, {2, 1, 0, 3}, 4, "fmt_unorm4_bgra", 0},
    {4, 4, NumericType::Unorm, {0, 0, 0, 0}, {0, 1, 2, 255}, 0, "fmt_unorm_bc1", 0},
    {8, 4, NumericType::Unorm, {0, 0, 0, 0}, {0, 1, 2, 3}, 0, "fmt_unorm_bc2", 0},
    {8, 4, NumericType::Unorm, {0, 0, 0, 0}, {0, 1, 2, 3}, 0, "fmt_unorm_bc3", 0},
    {4, 4, NumericType::Unorm, {0, 0, 0, 0}, {0, 255, 255, 255}, 0, "fmt_unorm_bc4", 0},
    {8, 4, NumericType::Unorm, {0, 0, 0, 0}, {0, 1, 255, 255}, 0, "fmt_unorm_bc5", 0},
    {8, 4, NumericType::Unorm, {0, 0, 0, 0}, {0, 1, 2, 3}, 0, "fmt_unorm_bc7", 0},
    {4, 4, NumericType::Snorm, {0, 0, 0, 0}, {0, 255, 255, 255}, 0, "fmt_snorm_bc4", 0},
    {8, 4, NumericType::Snorm, {0, 0, 0, 0}, {0, 1, 255, 255}, 0, "fmt_snorm_bc5", 0},
    {4, 4, NumericType::Srgb, {0, 0, 0, 0}, {0, 1, 2, 255}, 0, "fmt_srgb_bc1", 0},
    {8, 4, NumericType::Srgb, {0, 0, 0, 0}, {0, 1, 2, 3}, 0, "fmt_srgb_bc2", 0},
    {8, 4, NumericType::Srgb, {0, 0, 0, 0}, {0, 1, 2, 3}, 0, "fmt_srgb_bc3", 0},
    {8, 4, NumericType::Srgb, {0, 0, 0, 0}, {0, 1, 2, 3}, 0, "fmt_srgb_bc7", 0},
    {8, 4, NumericType::Float, {0, 0, 0, 0}, {0, 1, 2, 255}, 0, "fmt_float_bc6s", 0},
    {8, 4, NumericType::Float, {0, 0, 0, 0}, {0, 1, 2, 255}, 0, "fmt_float_bc6u", 0},
};

// Pairs in the same row order as g_PixelFormatDescs, named in the trailing comments. Both numbers
// of a pair are matched by PixelFormatFromDxgi. Rows holding {0, 0} are never returned for value
// 0, because the first row already matches it.
const DxgiFormatPair g_DxgiFormatPairs[kPixelFormatCount] = {
    {0, 0}, // fmt_invalid
    {41, 39}, // fmt_float32_c1
    {16, 15}, // fmt_float32_c2
    {6, 5}, // fmt_float32_c3
    {2, 1}, // fmt_float32_c4
    {42, 39}, // fmt_uint32_c1
    {17, 15}, // fmt_uint32_c2
    {7, 5}, // fmt_uint32_c3
    {3, 1}, // fmt_uint32_c4
    {43, 39}, // fmt_sint32_c1
    {18, 15}, // fmt_sint32_c2
    {8, 5}, // fmt_sint32_c3
    {4, 1}, // fmt_sint32_c4
    {54, 53}, // fmt_float16_c1
    {34, 33}, // fmt_float16_c2
    {0, 0}, // fmt_float16_c3
    {10, 9}, // fmt_float16_c4
    {56, 53}, // fmt_unorm16_c1
    {58, 53}, // fmt_snorm16_c1
    {35, 33}, // fmt_unorm16_c2
    {37, 33}, // fmt_snorm16_c2
    {0, 0}, // fmt_unorm16_c3
    {0, 0}, // fmt_snorm16_c3
    {11, 9}, // fmt_unorm16_c4
    {13, 9}, // fmt_snorm16_c4
    {57, 53}, // fmt_uint16_c1
    {59, 53}, // fmt_sint16_c1
    {36, 33}, // fmt_uint16_c2
    {38, 33}, // fmt_sint16_c2
    {0, 0}, // fmt_uint16_c3
    {0, 0}, // fmt_sint16_c3
    {12, 9}, // fmt_uint16_c4
    {14, 9}, // fmt_sint16_c4
    {61, 60}, // fmt_unorm8_c1
    {63, 60}, // fmt_snorm8_c1
    {49, 48}, // fmt_unorm8_c2
    {51, 48}, // fmt_snorm8_c2
    {0, 0}, // fmt_unorm8_c3
    {0, 0}, // fmt_snorm8_c3
    {28, 27}, // fmt_unorm8_c4
    {31, 27}, // fmt_snorm8_c4
    {0, 0}, // fmt_srgb8_c3
    {29, 27}, // fmt_srgb8_c4
    {62, 60}, // fmt_uint8_c1
    {64, 60}, // fmt_sint8_c1
    {50, 48}, // fmt_uint8_c2
    {52, 48}, // fmt_sint8_c2
    {0, 0}, // fmt_uint8_c3
    {0, 0}, // fmt_sint8_c3
    {30, 27}, // fmt_uint8_c4
    {32, 27}, // fmt_sint8_c4
    {0, 0}, // fmt_unorm8_bgr
    {88, 92}, // fmt_unorm8_bgrx
    {87, 90}, // fmt_unorm8_bgra
    {0, 0}, // fmt_srgb8_bgr
    {93, 92}, // fmt_srgb8_bgrx
    {91, 90}, // fmt_srgb8_bgra
    {20, 19}, // fmt_float_r32_uint_g8
    {45, 44}, // fmt_unorm_r24_uint_g8
    {24, 23}, // fmt_unorm_r10g10b10a2
    {25, 23}, // fmt_uint_r10g10b10a2
    {26, 26}, // fmt_float_r11g11b10
    {86, 86}, // fmt_unorm_b5g5r5a1
    {85, 85}, // fmt_unorm_b5g6r5
    {115, 115}, // fmt_unorm4_bgra
    {71, 70}, // fmt_unorm_bc1
    {74, 73}, // fmt_unorm_bc2
    {77, 76}, // fmt_unorm_bc3
    {80, 79}, // fmt_unorm_bc4
    {83, 82}, // fmt_unorm_bc5
    {98, 97}, // fmt_unorm_bc7
    {81, 79}, // fmt_snorm_bc4
    {84, 82}, // fmt_snorm_bc5
    {72, 70}, // fmt_srgb_bc1
    {75, 73}, // fmt_srgb_bc2
    {78, 76}, // fmt_srgb_bc3
    {99, 97}, // fmt_srgb_bc7
    {96, 94}, // fmt_float_bc6s
    {95, 94}, // fmt_float_bc6u
};

// Returns the first row whose dxgiFormat or dxgiTypeless equals value. A typeless number shared by
// several rows gives the earliest of them: 39 matches fmt_float32_c1 before fmt_uint32_c1 and
// fmt_sint32_c1.
PixelFormat PixelFormatFromDxgi(uint32_t value)
{
    for (int32_t i = 0; i < kPixelFormatCount; ++i) {
        if (g_DxgiFormatPairs[i].dxgiFormat == value || g_DxgiFormatPairs[i].dxgiTypeless == value)
            return PixelFormat(i);
    }
    // Reached for any number that no row holds.
    return fmt_invalid;
}

// name need not end in a NUL. Exactly length bytes are compared, and only after the lengths agree,
// so a prefix of a row's name or a longer string never matches.
PixelFormat PixelFormatFromName(const char* name, uint64_t length)
{
    for (int32_t i = 0; i < kPixelFormatCount; ++i) {
        const char* candidate = g_PixelFormatDescs[i].name;
        if (std::strlen(candidate) == length && std::memcmp(candidate, name, length) == 0)
            return PixelFormat(i);
    }
    return fmt_invalid;
}

namespace {

// The length of the longest names in the table, such as fmt_unorm_r24_uint_g8. A longer name added
// to the table needs this raised, or ReadPixelFormat can never find that name.
constexpr uint64_t kLongestName = 21;

} // namespace

// Writes the code, then the name's length, then the name with no terminator. Each uint32 is
// written as its bytes in host order. The first error from the stream is returned at once, and the
// later parts are not written.
ErrorKind WritePixelFormat(VEK::IPersistStream* stream, const PixelFormat* format)
{
    const uint32_t code = uint32_t(*format);
    // IsValidPixelFormat guards the table index. A format that fails it is written with length 0
    // and an empty name.
    const char* name = IsValidPixelFormat(*format) ? g_PixelFormatDescs[*format].name : "";
    const uint32_t length = uint32_t(std::strlen(name));
    if (ErrorKind error = stream->AppendBytes(&code, sizeof(code)))
        return error;
    if (ErrorKind error = stream->AppendBytes(&length, sizeof(length)))
        return error;
    return stream->AppendBytes(name, length);
}

// Reads the record WritePixelFormat writes. On a stream error *format is left unchanged and the
// error is returned.
ErrorKind ReadPixelFormat(VEK::IPersistStream* stream, PixelFormat* format)
{
    uint32_t code = 0;
    uint32_t length = 0;
    // If the stream cannot supply the code or the length, the read stops with its error before any
    // name byte is taken.
    if (ErrorKind error = stream->TakeBytes(&code, sizeof(code)))
        return error;
    if (ErrorKind error = stream->TakeBytes(&length, sizeof(length)))
        return error;

    // Only the first kLongestName + 1 bytes matter: a longer name matches no row.
    char name[kLongestName + 1];
    // Bytes copied into name so far, never more than sizeof(name).
    uint64_t kept = 0;
    uint64_t left = length;
    // Every byte of the name is taken from the stream, even past what is kept, so the stream ends
    // after the whole record. For example, a 100-byte name is taken as 64 and then 36 bytes, and
    // only its first 22 bytes are kept.
    while (left > 0) {
        char chunk[64];
        const uint64_t n = std::min<uint64_t>(left, sizeof(chunk));
        if (ErrorKind error = stream->TakeBytes(chunk, n))
            return error;
        // keep drops to zero once name is full, so later chunks are read and discarded.
        const uint64_t keep = std::min<uint64_t>(n, sizeof(name) - kept);
        std::memcpy(name + kept, chunk, keep);
        kept += keep;
        left -= n;
    }

    // The code is used only when its row has exactly this name: code 5 with the name fmt_uint32_c1
    // returns 5 at once. Otherwise the name alone decides and the code is ignored. A name longer
    // than kLongestName gives fmt_invalid. So does an empty name, as written for an invalid
    // format, because no row has an empty name. Only the first length bytes of name are compared,
    // and all of them were filled.
    if (length <= kLongestName && IsValidPixelFormat(int32_t(code))) {
        const char* rowName = g_PixelFormatDescs[code].name;
        if (std::strlen(rowName) == length && std::memcmp(rowName, name, length) == 0) {
            *format = PixelFormat(code);
            return nullptr;
        }
    }
    *format = length <= kLongestName ? PixelFormatFromName(name, length) : fmt_invalid;
    // Success is returned even when no row matched. The caller can tell from *format being
    // fmt_invalid.
    return nullptr;
}

#pragma once
// Pixel formats: the 79 format codes, one constant description row per code (bits per pixel,
// block size, numeric type, channel widths and meanings, name) and the DXGI format and typeless
// family of each code. Channel 0 lies in the lowest bits. Look-ups never fail: an unknown DXGI
// value or stored name gives fmt_invalid, and a code outside 0..78 gets fmt_invalid's rows.
// The persisted form of a format is its code (uint32), the name's byte length (uint32) and the
// name's bytes, little-endian, written through a persist stream's cursor rule.
#include "core/ErrorKind.h"

#include <cstdint>

namespace VEK {
class IPersistStream;
}

enum PixelFormat : int32_t {
    fmt_invalid = 0,
    fmt_float32_c1 = 1,
    fmt_float32_c2 = 2,
    fmt_float32_c3 = 3,
    fmt_float32_c4 = 4,
    fmt_uint32_c1 = 5,
    fmt_uint32_c2 = 6,
    fmt_uint32_c3 = 7,
    fmt_uint32_c4 = 8,
    fmt_sint32_c1 = 9,
    fmt_sint32_c2 = 10,
    fmt_sint32_c3 = 11,
    fmt_sint32_c4 = 12,
    fmt_float16_c1 = 13,
    fmt_float16_c2 = 14,
    fmt_float16_c3 = 15,
    fmt_float16_c4 = 16,
    fmt_unorm16_c1 = 17,
    fmt_snorm16_c1 = 18,
    fmt_unorm16_c2 = 19,
    fmt_snorm16_c2 = 20,
    fmt_unorm16_c3 = 21,
    fmt_snorm16_c3 = 22,
    fmt_unorm16_c4 = 23,
    fmt_snorm16_c4 = 24,
    fmt_uint16_c1 = 25,
    fmt_sint16_c1 = 26,
    fmt_uint16_c2 = 27,
    fmt_sint16_c2 = 28,
    fmt_uint16_c3 = 29,
    fmt_sint16_c3 = 30,
    fmt_uint16_c4 = 31,
    fmt_sint16_c4 = 32,
    fmt_unorm8_c1 = 33,
    fmt_snorm8_c1 = 34,
    fmt_unorm8_c2 = 35,
    fmt_snorm8_c2 = 36,
    fmt_unorm8_c3 = 37,
    fmt_snorm8_c3 = 38,
    fmt_unorm8_c4 = 39,
    fmt_snorm8_c4 = 40,
    fmt_srgb8_c3 = 41,
    fmt_srgb8_c4 = 42,
    fmt_uint8_c1 = 43,
    fmt_sint8_c1 = 44,
    fmt_uint8_c2 = 45,
    fmt_sint8_c2 = 46,
    fmt_uint8_c3 = 47,
    fmt_sint8_c3 = 48,
    fmt_uint8_c4 = 49,
    fmt_sint8_c4 = 50,
    fmt_unorm8_bgr = 51,
    fmt_unorm8_bgrx = 52,
    fmt_unorm8_bgra = 53,
    fmt_srgb8_bgr = 54,
    fmt_srgb8_bgrx = 55,
    fmt_srgb8_bgra = 56,
    fmt_float_r32_uint_g8 = 57,
    fmt_unorm_r24_uint_g8 = 58,
    fmt_unorm_r10g10b10a2 = 59,
    fmt_uint_r10g10b10a2 = 60,
    fmt_float_r11g11b10 = 61,
    fmt_unorm_b5g5r5a1 = 62,
    fmt_unorm_b5g6r5 = 63,
    fmt_unorm4_bgra = 64,
    fmt_unorm_bc1 = 65,
    fmt_unorm_bc2 = 66,
    fmt_unorm_bc3 = 67,
    fmt_unorm_bc4 = 68,
    fmt_unorm_bc5 = 69,
    fmt_unorm_bc7 = 70,
    fmt_snorm_bc4 = 71,
    fmt_snorm_bc5 = 72,
    fmt_srgb_bc1 = 73,
    fmt_srgb_bc2 = 74,
    fmt_srgb_bc3 = 75,
    fmt_srgb_bc7 = 76,
    fmt_float_bc6s = 77,
    fmt_float_bc6u = 78,
};

inline constexpr int32_t kPixelFormatCount = 79;

enum class NumericType : int32_t {
    None = -1,
    Unorm = 0,
    Snorm = 1,
    Srgb = 2,
    Float = 3,
    Uint = 4,
    Sint = 5,
};

// What a channel slot holds.
enum ChannelMeaning : uint8_t {
    ChannelRed = 0,
    ChannelGreen = 1,
    ChannelBlue = 2,
    ChannelAlpha = 3,
    ChannelNone = 255,
};

struct PixelFormatDesc {
    int32_t bitsPerPixel;       // per texel for block-compressed formats
    int32_t blockSize;          // 1 plain, 4 block-compressed, 0 for fmt_invalid
    NumericType numericType;
    uint8_t channelBits[4];     // 0 for an absent channel and for block-compressed formats
    uint8_t channelMeaning[4];  // ChannelMeaning values
    int32_t channelCount;       // 0 for block-compressed formats
    const char* name;
    int32_t capabilities;       // informational only
};

struct DxgiFormatPair {
    uint32_t dxgiFormat;    // 0 when DXGI has no such format
    uint32_t dxgiTypeless;  // the typeless family, or dxgiFormat when it has none
};

extern const PixelFormatDesc g_PixelFormatDescs[kPixelFormatCount];
extern const DxgiFormatPair g_DxgiFormatPairs[kPixelFormatCount];

inline bool IsValidPixelFormat(int32_t code) { return code >= 0 && code < kPixelFormatCount; }

// The description row of a format (fmt_invalid's for a code outside the table).
inline const PixelFormatDesc& GetPixelFormatDesc(PixelFormat format)
{
    return g_PixelFormatDescs[IsValidPixelFormat(format) ? format : fmt_invalid];
}

// The DXGI pair of a format (fmt_invalid's for a code outside the table).
inline const DxgiFormatPair& GetDxgiFormatPair(PixelFormat format)
{
    return g_DxgiFormatPairs[IsValidPixelFormat(format) ? format : fmt_invalid];
}

// Bytes of one block (blockSize x blockSize texels; one pixel for plain formats); 0 for fmt_invalid.
inline int32_t GetBytesPerBlock(const PixelFormatDesc& desc)
{
    return desc.blockSize * desc.bitsPerPixel * desc.blockSize / 8;
}

// The first format whose DXGI format or typeless family equals value; fmt_invalid when none does.
// A typeless value gives the first format of its family.
PixelFormat PixelFormatFromDxgi(uint32_t value);

// The first format whose name equals the given bytes (length bytes, no terminator needed);
// fmt_invalid when none does.
PixelFormat PixelFormatFromName(const char* name, uint64_t length);

// Writes the persisted form of *format (the empty name for a code outside the table). Returns the
// stream's failure kind, or null.
ErrorKind WritePixelFormat(VEK::IPersistStream* stream, const PixelFormat* format);

// Reads a persisted format: the stored code when its row has the stored name, else the first row
// with that name, else fmt_invalid. A failing read returns the stream's kind and leaves *format
// alone. The name is consumed in small chunks, never into a buffer sized by the stored length.
ErrorKind ReadPixelFormat(VEK::IPersistStream* stream, PixelFormat* format);

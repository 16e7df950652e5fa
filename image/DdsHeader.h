#pragma once
// The DDS file header as it lies on disk after the 4-byte magic "DDS ": the 124-byte header
// with its 32-byte pixel format, and the 20-byte DX10 extension that follows when the FourCC
// is "DX10". All fields are little-endian uint32. The reader, the truncation and the writer
// share these structs (and the mip chain length) so that the three can never disagree.
#include <cstdint>

namespace Dds {

constexpr uint32_t kMagic = 0x20534444;       // "DDS "
constexpr uint32_t kFourCCDx10 = 0x30315844;  // "DX10"
constexpr uint32_t kMarkerJutx = 0x5854554A;  // "JUTX"
constexpr uint64_t kHeaderSize = 128;         // magic + header
constexpr uint64_t kHeaderSizeDx10 = 148;     // magic + header + DX10 extension

// dwFlags
constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagHeight = 0x2;
constexpr uint32_t kFlagWidth = 0x4;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kFlagDepth = 0x800000;

// ddspf.dwFlags
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;

// dwCaps
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;

// dwCaps2
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2FacePositiveX = 0x400;  // face f has bit kCaps2FacePositiveX << f
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// DX10 miscFlag
constexpr uint32_t kMiscTextureCube = 0x4;

// DX10 resourceDimension
constexpr uint32_t kResourceDimensionTexture3D = 4;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Number of levels in a full chain from side down to 1.
constexpr uint32_t MaxMipCount(uint32_t side)
{
    uint32_t count = 1;
    while (side > 1) {
        side >>= 1;
        ++count;
    }
    return count;
}

struct PixelFormatHeader {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwABitMask;
};

struct Header {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    uint32_t dwPitchOrLinearSize;
    uint32_t dwDepth;
    uint32_t dwMipMapCount;
    uint32_t dwReserved1[11];
    PixelFormatHeader ddspf;
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCaps3;
    uint32_t dwCaps4;
    uint32_t dwReserved2;
};

struct HeaderDx10 {
    uint32_t dxgiFormat;
    uint32_t resourceDimension;
    uint32_t miscFlag;
    uint32_t arraySize;
    uint32_t miscFlags2;
};

static_assert(sizeof(PixelFormatHeader) == 32, "DDS pixel format is 32 bytes");
static_assert(sizeof(Header) == 124, "DDS header is 124 bytes");
static_assert(sizeof(HeaderDx10) == 20, "DX10 extension is 20 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "DDS headers are read in place");

} // namespace Dds

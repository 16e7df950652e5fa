/*
 * Maps a compression method to the DXGI format and block size that the DDS output uses. It also
 * fills the legacy header and its DX10 extension for a single 2D texture carrying the working
 * image's level count. Any other method gets DXGI format 0, which WriteDdsOutput refuses before it
 * writes a header.
 */
#include "Tools/texmill/DdsOutputHeader.h"

#include <cstring>

uint32_t DxgiFormatOfCompression(CompressionMethod compression)
{
    switch (compression) {
        case Compression_BC1: return 71;
        case Compression_BC3: return 77;
        case Compression_BC6H: return 95;
        case Compression_BC7: return 99;
    }
    return 0;
}

uint32_t BlockBytesOfCompression(CompressionMethod compression)
{
    // BC1 packs a 4 x 4 block into 8 bytes, while BC3, BC6H and BC7 use 16.
    return compression == Compression_BC1 ? 8 : 16;
}

void MakeDdsOutputHeader(int32_t width, int32_t height, int32_t mipCount, CompressionMethod compression,
                         Dds::Header* header, Dds::HeaderDx10* extension)
{
    std::memset(header, 0, sizeof(*header));
    header->dwSize = sizeof(Dds::Header);
    // The mip-map count flag is always set, so dwMipMapCount is written even for a single level,
    // where it is 1.
    header->dwFlags = Dds::kFlagCaps | Dds::kFlagHeight | Dds::kFlagWidth | Dds::kFlagPitch |
                      Dds::kFlagPixelFormat | Dds::kFlagMipMapCount;
    header->dwHeight = uint32_t(height);
    header->dwWidth = uint32_t(width);
    header->dwPitchOrLinearSize = 0;
    header->dwDepth = 1;
    header->dwMipMapCount = uint32_t(mipCount);
    header->ddspf.dwSize = sizeof(Dds::PixelFormatHeader);
    header->ddspf.dwFlags = Dds::kPfFourCC;
    header->ddspf.dwFourCC = Dds::kFourCCDx10;
    header->dwCaps = Dds::kCapsComplex | Dds::kCapsTexture | Dds::kCapsMipMap;

    std::memset(extension, 0, sizeof(*extension));
    extension->dxgiFormat = DxgiFormatOfCompression(compression);
    extension->resourceDimension = 3;  // 2D texture
    extension->miscFlag = 0;
    extension->arraySize = 1;
    extension->miscFlags2 = 0;
}

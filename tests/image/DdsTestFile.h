#pragma once
// Builds DDS files in memory for tests: a header from a few values, an optional DX10
// extension, then data bytes holding a running pattern (byte i of the data is i * 7 + 3,
// modulo 256) so that a test can tell which bytes a surface or a copy starts at.
#include "image/DdsHeader.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace DdsTest {

inline Dds::Header MakeHeader(uint32_t width, uint32_t height, uint32_t mipCount)
{
    Dds::Header header{};
    header.dwSize = 124;
    header.dwFlags = Dds::kFlagCaps | Dds::kFlagHeight | Dds::kFlagWidth | Dds::kFlagPixelFormat;
    if (mipCount)
        header.dwFlags |= Dds::kFlagMipMapCount;
    header.dwWidth = width;
    header.dwHeight = height;
    header.dwMipMapCount = mipCount;
    header.dwDepth = 1;
    header.ddspf.dwSize = 32;
    header.dwCaps = Dds::kCapsTexture;
    return header;
}

inline Dds::Header MakeFourCCHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t fourCC)
{
    Dds::Header header = MakeHeader(width, height, mipCount);
    header.ddspf.dwFlags = Dds::kPfFourCC;
    header.ddspf.dwFourCC = fourCC;
    return header;
}

inline Dds::Header MakeBc1Header(uint32_t width, uint32_t height, uint32_t mipCount)
{
    Dds::Header header = MakeFourCCHeader(width, height, mipCount, Dds::MakeFourCC('D', 'X', 'T', '1'));
    header.dwFlags |= Dds::kFlagLinearSize;
    header.dwPitchOrLinearSize = ((width + 3) / 4) * ((height + 3) / 4) * 8;
    return header;
}

inline Dds::HeaderDx10 MakeDx10(uint32_t dxgiFormat, uint32_t miscFlag = 0)
{
    return Dds::HeaderDx10{dxgiFormat, 3, miscFlag, 1, 0};
}

inline uint8_t PatternByte(uint64_t i)
{
    return uint8_t(i * 7 + 3);
}

inline std::vector<uint8_t> MakeFile(const Dds::Header& header, const Dds::HeaderDx10* dx10, uint64_t dataBytes)
{
    const uint64_t headerSize = dx10 ? Dds::kHeaderSizeDx10 : Dds::kHeaderSize;
    std::vector<uint8_t> file(headerSize + dataBytes);
    uint8_t* bytes = file.data();
    std::memcpy(bytes, "DDS ", 4);
    std::memcpy(bytes + 4, &header, sizeof(header));
    if (dx10)
        std::memcpy(bytes + Dds::kHeaderSize, dx10, sizeof(*dx10));
    for (uint64_t i = 0; i < dataBytes; ++i)
        bytes[headerSize + i] = PatternByte(i);
    return file;
}

// Bytes of a chain of mip levels of a block-compressed format with bytesPerBlock per 4x4 block.
inline uint64_t BlockChainBytes(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t bytesPerBlock)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < mipCount; ++i) {
        uint64_t w = width >> i ? width >> i : 1;
        uint64_t h = height >> i ? height >> i : 1;
        total += ((w + 3) / 4) * ((h + 3) / 4) * bytesPerBlock;
    }
    return total;
}

} // namespace DdsTest

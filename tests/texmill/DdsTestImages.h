#pragma once
// Images for the DDS output tests: smooth test patterns with varying alpha, descriptors over
// them, PNG and float DDS files made from them, and the level layout of a written DDS file
// decoded back to 8-bit RGBA for comparison with the source.
#include "convert/BlockDecode.h"
#include "image/DdsHeader.h"
#include "image/ImageSurfaces.h"
#include "texcomp/BC6H.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace DdsOut {

// Texel (x, y) of a gentle RGBA ramp: the colour moves along one line in colour space (as a
// block encoder's endpoints can follow) by at most 32 steps over the image, from a base colour
// that `seed` picks, and alpha falls by at most 60 from top to bottom.
inline void PatternTexel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t seed, uint8_t* rgba)
{
    const int32_t t = 32 * (x + y) / std::max(1, w + h - 2);
    rgba[0] = uint8_t(40 + seed * 37 % 150 + t);
    rgba[1] = uint8_t(200 - seed * 53 % 140 - t);
    rgba[2] = uint8_t(90 + seed * 29 % 100 + t / 2);
    rgba[3] = uint8_t(255 - 60 * y / std::max(1, h - 1));
}

// w x h texels of `channels` bytes each (the first channels of the RGBA ramp), tightly packed.
inline std::vector<uint8_t> Pattern(int32_t w, int32_t h, int32_t channels, int32_t seed = 0)
{
    std::vector<uint8_t> texels(size_t(w) * h * channels);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t rgba[4];
            PatternTexel(x, y, w, h, seed, rgba);
            std::memcpy(&texels[(size_t(y) * w + x) * channels], rgba, size_t(channels));
        }
    return texels;
}

// Fills a descriptor with one level per entry of `levels` (level i is max(1, w >> i) wide),
// copied into its owned buffer with the given row pitches (0: tight).
inline void FillDescriptor(TImageSurfaces& image, int32_t width, int32_t height, PixelFormat format,
                           int32_t texelBytes, const std::vector<std::vector<uint8_t>>& levels, int32_t extraPitch = 0)
{
    image.ClearSurfaces();
    image.width = width;
    image.height = height;
    image.format = format;
    image.mipCount = int32_t(levels.size());
    size_t total = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const int32_t h = std::max(1, height >> i);
        const int32_t w = std::max(1, width >> i);
        total += size_t(w * texelBytes + extraPitch) * h;
    }
    image.owned = new uint8_t[total + 1];
    size_t offset = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const int32_t w = std::max(1, width >> i);
        const int32_t h = std::max(1, height >> i);
        const int32_t pitch = w * texelBytes + extraPitch;
        image.surfaces[i].rowPitch = pitch;
        image.surfaces[i].data = image.owned + offset;
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(image.owned + offset + size_t(y) * pitch, levels[i].data() + size_t(y) * w * texelBytes,
                        size_t(w) * texelBytes);
            std::memset(image.owned + offset + size_t(y) * pitch + size_t(w) * texelBytes, 0xEE, size_t(extraPitch));
        }
        offset += size_t(pitch) * h;
    }
}

inline std::string PngOf(int32_t w, int32_t h, int32_t channels, const std::vector<uint8_t>& texels)
{
    std::string png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
        },
        &png, w, h, channels, texels.data(), w * channels);
    return png;
}

// A DDS file with a DX10 header of the given DXGI format and one level of texel bytes.
inline std::string DdsOf(int32_t w, int32_t h, uint32_t dxgiFormat, const void* texels, size_t bytes)
{
    Dds::Header header{};
    header.dwSize = 124;
    header.dwFlags = Dds::kFlagCaps | Dds::kFlagHeight | Dds::kFlagWidth | Dds::kFlagPixelFormat;
    header.dwWidth = uint32_t(w);
    header.dwHeight = uint32_t(h);
    header.dwDepth = 1;
    header.ddspf.dwSize = 32;
    header.ddspf.dwFlags = Dds::kPfFourCC;
    header.ddspf.dwFourCC = Dds::kFourCCDx10;
    header.dwCaps = Dds::kCapsTexture;
    const Dds::HeaderDx10 extension{dxgiFormat, 3, 0, 1, 0};
    std::string file("DDS ");
    file.append(reinterpret_cast<const char*>(&header), sizeof(header));
    file.append(reinterpret_cast<const char*>(&extension), sizeof(extension));
    file.append(static_cast<const char*>(texels), bytes);
    return file;
}

// The 148 bytes a written DDS file starts with: signature, header and DX10 extension of a 2D
// texture of the given size, level count and DXGI format, spelled out word by word.
inline std::string ExpectedHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t dxgi)
{
    std::vector<uint32_t> words(37, 0);
    words[0] = 0x20534444;  // "DDS "
    words[1] = 124;         // size
    words[2] = 0x2100F;     // caps, height, width, pitch, pixel format, mip count
    words[3] = height;
    words[4] = width;
    words[5] = 0;           // pitch or linear size
    words[6] = 1;           // depth
    words[7] = mips;
    words[19] = 32;          // pixel format size
    words[20] = 4;           // FourCC
    words[21] = 0x30315844;  // "DX10"
    words[27] = 0x401008;    // complex, texture, mipmap
    words[32] = dxgi;
    words[33] = 3;  // 2D texture
    words[34] = 0;
    words[35] = 1;  // array size
    words[36] = 0;
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// The first 37 words (148 bytes) of a file, for comparisons that show each field; fewer when
// the file is shorter.
inline std::vector<uint32_t> HeaderWords(const std::string& file)
{
    std::vector<uint32_t> words(std::min<size_t>(file.size(), 148) / 4);
    std::memcpy(words.data(), file.data(), words.size() * 4);
    return words;
}

inline uint32_t Word(const std::string& file, size_t offset)
{
    uint32_t value = 0;
    if (offset + 4 <= file.size())
        std::memcpy(&value, file.data() + offset, 4);
    return value;
}

// Bytes of a level of w x h texels in blocks of blockBytes.
inline size_t LevelBytes(int32_t w, int32_t h, size_t blockBytes)
{
    return size_t((w + 3) / 4) * size_t((h + 3) / 4) * blockBytes;
}

// Decodes w x h texels of the blocks at offset of file (format 65 BC1, 67 BC3, 70 BC7).
inline std::vector<uint8_t> DecodeLevel(const std::string& file, size_t offset, int32_t w, int32_t h,
                                        PixelFormat format)
{
    const size_t blockBytes = format == fmt_unorm_bc1 ? 8 : 16;
    std::vector<uint8_t> texels(size_t(w) * h * 4, 0);
    if (offset + LevelBytes(w, h, blockBytes) > file.size())
        return {};
    DecodeBlockImage(w, h, format, int32_t((w + 3) / 4 * blockBytes),
                     reinterpret_cast<const uint8_t*>(file.data()) + offset, w * 4, texels.data());
    return texels;
}

// The largest difference of channel c (0..3) between two RGBA images of the same size.
inline int32_t MaxChannelError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t c)
{
    int32_t worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = c; i < a.size() && i < b.size(); i += 4)
        worst = std::max(worst, std::abs(int32_t(a[i]) - int32_t(b[i])));
    return worst;
}

inline float HalfToFloat(uint16_t h)
{
    const int32_t exponent = (h >> 10) & 0x1F;
    const int32_t mantissa = h & 0x3FF;
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

// Decodes the BC6H blocks of a w x h level at offset of file (w and h multiples of 4) into
// RGB floats, three per texel, row by row; empty when the file is too short.
inline std::vector<float> DecodeBc6hLevel(const std::string& file, size_t offset, int32_t w, int32_t h)
{
    if (offset + LevelBytes(w, h, 16) > file.size())
        return {};
    std::vector<float> rgb(size_t(w) * h * 3);
    for (int32_t by = 0; by < h / 4; ++by)
        for (int32_t bx = 0; bx < w / 4; ++bx) {
            uint16_t halves[48];
            DecodeBC6HBlock(reinterpret_cast<const uint8_t*>(file.data()) + offset + (size_t(by) * (w / 4) + bx) * 16,
                            halves);
            for (int32_t i = 0; i < 16; ++i)
                for (int32_t c = 0; c < 3; ++c)
                    rgb[((size_t(by) * 4 + i / 4) * w + bx * 4 + i % 4) * 3 + c] = HalfToFloat(halves[i * 3 + c]);
        }
    return rgb;
}

} // namespace DdsOut

#pragma once
// Images for the converter's tests, made in memory: PNG files encoded by the image writer,
// decoded pixels read back with the image decoder, DDS files of uncompressed 8-bit, float and
// block-compressed levels, and page-compressed containers written by our own block writer.
#include "blocks/LZ4Block.h"
#include "blocks/MemoryBlock.h"
#include "blocks/ZstdBlock.h"
#include "tests/image/DdsTestFile.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TexmillTest {

inline void AppendToString(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// A PNG file of w x h texels of comp channels, rows back to back.
inline std::string EncodePng(int w, int h, int comp, const std::vector<uint8_t>& pixels)
{
    std::string file;
    stbi_write_png_to_func(AppendToString, &file, w, h, comp, pixels.data(), w * comp);
    return file;
}

struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 0;  // as stored in the file
    std::vector<uint8_t> pixels;
};

// The file's pixels at their own channel count; width 0 when it cannot be decoded.
inline Decoded DecodeFile(const std::string& file)
{
    Decoded d;
    stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &d.width,
                                       &d.height, &d.channels, 0);
    if (!p) {
        d.width = d.height = d.channels = 0;
        return d;
    }
    d.pixels.assign(p, p + size_t(d.width) * d.height * d.channels);
    stbi_image_free(p);
    return d;
}

// w x h RGBA texels: the left half opaque with a colour that varies per texel, the right half
// fully transparent and blue.
inline std::vector<uint8_t> HalfTransparentRgba(int w, int h)
{
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* t = &p[(size_t(y) * w + x) * 4];
            if (x < w / 2) {
                t[0] = 200;
                t[1] = uint8_t(x * 5);
                t[2] = uint8_t(y * 9);
                t[3] = 255;
            } else {
                t[0] = 0;
                t[1] = 0;
                t[2] = 255;
                t[3] = 0;
            }
        }
    }
    return p;
}

// Texels whose every byte differs from its neighbours', comp channels, all alpha bytes kept as given.
inline std::vector<uint8_t> Gradient(int w, int h, int comp)
{
    std::vector<uint8_t> p(size_t(w) * h * comp);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 13 + i / 7);
    return p;
}

inline std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A DDS file without the DX10 extension holding 32- or 24-bit texels with the given masks;
// data bytes follow the header as given.
inline std::string MakeRgbDds(uint32_t w, uint32_t h, uint32_t bits, uint32_t pfFlags, uint32_t r, uint32_t g,
                              uint32_t b, uint32_t a, const std::vector<uint8_t>& data, uint32_t mipCount = 0)
{
    Dds::Header header = DdsTest::MakeHeader(w, h, mipCount);
    header.ddspf.dwFlags = pfFlags;
    header.ddspf.dwRGBBitCount = bits;
    header.ddspf.dwRBitMask = r;
    header.ddspf.dwGBitMask = g;
    header.ddspf.dwBBitMask = b;
    header.ddspf.dwABitMask = a;
    std::vector<uint8_t> file = DdsTest::MakeFile(header, nullptr, data.size());
    std::memcpy(file.data() + Dds::kHeaderSize, data.data(), data.size());
    return Str(file);
}

// A DX10 DDS file of one level of 32-bit float RGBA texels (DXGI format 2).
inline std::string MakeFloatDds(uint32_t w, uint32_t h, const std::vector<float>& texels)
{
    const Dds::HeaderDx10 dx10 = DdsTest::MakeDx10(2);
    const Dds::Header header = DdsTest::MakeFourCCHeader(w, h, 0, Dds::kFourCCDx10);
    std::vector<uint8_t> file = DdsTest::MakeFile(header, &dx10, texels.size() * 4);
    std::memcpy(file.data() + Dds::kHeaderSizeDx10, texels.data(), texels.size() * 4);
    return Str(file);
}

// A BC3 (DXT5) DDS file with a full chain of mipCount levels of pattern blocks.
inline std::string MakeBc3Dds(uint32_t w, uint32_t h, uint32_t mipCount)
{
    const Dds::Header header = DdsTest::MakeFourCCHeader(w, h, mipCount, Dds::MakeFourCC('D', 'X', 'T', '5'));
    return Str(DdsTest::MakeFile(header, nullptr, DdsTest::BlockChainBytes(w, h, mipCount, 16)));
}

// bytes stored in a page-compressed container with LZ4 (zstd false) or zstd pages.
inline std::string MakeContainer(const std::string& bytes, bool zstd, uint32_t pageSize = 4096)
{
    RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
    {
        RefPtr<VEK::CPageCompressBlock> block;
        if (zstd)
            block = new VEK::ZstdBlock;
        else
            block = new VEK::LZ4Block;
        if (block->Create(file, pageSize, 0) || block->SetSize(bytes.size()) ||
            block->Write(0, bytes.data(), bytes.size()) || block->Flush(false))
            return {};
    }
    std::string out(file->GetSize(), '\0');
    if (!out.empty() && file->Read(0, out.data(), out.size()))
        return {};
    return out;
}

} // namespace TexmillTest

#include "image/DdsReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDxgiD3dFourCCFloat16Rgba = 113;  // D3DFMT_A16B16G16R16F as a FourCC number

Dds::Header ReadHeader(const uint8_t* bytes)
{
    Dds::Header header;
    std::memcpy(&header, bytes + 4, sizeof(header));
    return header;
}

Dds::HeaderDx10 ReadHeaderDx10(const uint8_t* bytes)
{
    Dds::HeaderDx10 extension;
    std::memcpy(&extension, bytes + Dds::kHeaderSize, sizeof(extension));
    return extension;
}

// s raised to a multiple of the block side b (b > 0).
int64_t RoundUp(int64_t s, int64_t b)
{
    return (s + b - 1) - ((s + b - 1) % b);
}

// A level of blockRows rows of rowPitch bytes: true, with its byte count, when the pitch fits
// the descriptor's 32-bit field and the level fits the bytes left. Checked by division so that
// no product of large sides can wrap.
bool FitsLevel(int64_t rowPitch, int64_t blockRows, uint64_t bytesLeft, uint64_t* bytesOfLevel)
{
    if (rowPitch <= 0 || rowPitch > INT32_MAX || blockRows <= 0)
        return false;
    if (uint64_t(blockRows) > bytesLeft / uint64_t(rowPitch))
        return false;
    *bytesOfLevel = uint64_t(rowPitch) * uint64_t(blockRows);
    return true;
}

// side >> level, 0 once the level passes the width of the type.
uint32_t Shifted(uint32_t side, int32_t level)
{
    return level >= 32 ? 0 : side >> level;
}

void Refuse(TImageSurfaces* descriptor)
{
    descriptor->ClearSurfaces();
    descriptor->format = fmt_invalid;
}

} // namespace

PixelFormat DdsPixelFormatToFormat(const Dds::PixelFormatHeader& ddspf)
{
    using Dds::MakeFourCC;
    if (ddspf.dwFlags & Dds::kPfFourCC) {
        switch (ddspf.dwFourCC) {
        case MakeFourCC('D', 'X', 'T', '1'): return fmt_unorm_bc1;
        case MakeFourCC('D', 'X', 'T', '3'): return fmt_unorm_bc2;
        case MakeFourCC('D', 'X', 'T', '5'): return fmt_unorm_bc3;
        case MakeFourCC('A', 'T', 'I', '1'):
        case MakeFourCC('B', 'C', '4', 'U'): return fmt_unorm_bc4;
        case MakeFourCC('A', 'T', 'I', '2'):
        case MakeFourCC('B', 'C', '5', 'U'): return fmt_unorm_bc5;
        case kDxgiD3dFourCCFloat16Rgba: return fmt_float16_c4;
        default: return fmt_invalid;
        }
    }
    if (!(ddspf.dwFlags & Dds::kPfRgb))
        return ddspf.dwRGBBitCount == 8 ? fmt_unorm8_c1 : fmt_invalid;

    bool alpha = (ddspf.dwFlags & Dds::kPfAlphaPixels) != 0;
    switch (ddspf.dwRGBBitCount) {
    case 32:
        if (alpha) {
            if (ddspf.dwRBitMask == 0xFF) return fmt_unorm8_c4;
            if (ddspf.dwBBitMask == 0xFF) return fmt_unorm8_bgra;
            if (ddspf.dwBBitMask == 0x3FF) return fmt_unorm_r10g10b10a2;
            return fmt_invalid;
        }
        if (ddspf.dwRBitMask == 0xFF) return fmt_unorm8_c4;
        if (ddspf.dwBBitMask == 0xFF) return fmt_unorm8_bgrx;
        return fmt_invalid;
    case 24:
        if (ddspf.dwRBitMask == 0xFF) return fmt_unorm8_c3;
        if (ddspf.dwBBitMask == 0xFF) return fmt_unorm8_bgr;
        return fmt_invalid;
    case 16:
        if (alpha) {
            if (ddspf.dwABitMask == 0x8000) return fmt_unorm_b5g5r5a1;
            if (ddspf.dwABitMask == 0xF000) return fmt_unorm4_bgra;
            return fmt_invalid;
        }
        if (ddspf.dwGBitMask == 0x3E0) return fmt_unorm_b5g5r5a1;
        if (ddspf.dwGBitMask == 0x7E0) return fmt_unorm_b5g6r5;
        return fmt_invalid;
    default:
        return fmt_invalid;
    }
}

bool ParseDdsHeader(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor)
{
    if (*size < Dds::kHeaderSize)
        return false;
    const Dds::Header header = ReadHeader(bytes);

    int32_t flags = int32_t((header.dwCaps2 >> 8) & TImageSurfaces::kFlagCubeMap);
    descriptor->format = DdsPixelFormatToFormat(header.ddspf);
    descriptor->height = int32_t(header.dwHeight);
    descriptor->width = int32_t(header.dwWidth);
    descriptor->depth = int32_t(header.dwDepth);
    descriptor->mipCount = (header.dwFlags & Dds::kFlagMipMapCount) ? int32_t(header.dwMipMapCount) : 1;
    if (header.dwReserved1[0] == Dds::kMarkerJutx)
        flags |= int32_t((header.dwReserved1[1] & 1) << 2);

    if (header.ddspf.dwFourCC == Dds::kFourCCDx10) {
        if (*size < Dds::kHeaderSizeDx10) {
            descriptor->flags = flags;
            return false;
        }
        const Dds::HeaderDx10 extension = ReadHeaderDx10(bytes);
        descriptor->format = PixelFormatFromDxgi(extension.dxgiFormat);
        flags |= int32_t((extension.miscFlag >> 1) & TImageSurfaces::kFlagCubeMap);
    }
    descriptor->flags = flags;
    if (flags & TImageSurfaces::kFlagCubeMap)
        descriptor->depth = int32_t(uint32_t(descriptor->depth) * 6u);  // wraps, never traps
    return true;
}

void LayoutDdsSurfaces(const uint8_t* bytes, uint64_t* size, TImageSurfaces* descriptor)
{
    if (!ParseDdsHeader(bytes, size, descriptor)) {
        Refuse(descriptor);
        return;
    }
    descriptor->ClearSurfaces();

    const Dds::Header header = ReadHeader(bytes);
    const bool dx10 = header.ddspf.dwFourCC == Dds::kFourCCDx10;
    const uint64_t headerSize = dx10 ? Dds::kHeaderSizeDx10 : Dds::kHeaderSize;

    const PixelFormatDesc& desc = GetPixelFormatDesc(descriptor->format);
    const int64_t b = desc.blockSize;
    const int64_t q = desc.bitsPerPixel;
    if (b == 0)
        return;  // a pixel format this reader does not know: format 0 already, no surfaces

    // The layout is two-dimensional: a volume texture gives its first slice. A volume stores all
    // slices of a level before the next level, so with more levels a plain chain would point
    // them at the wrong slices.
    bool volume = (header.dwCaps2 & Dds::kCaps2Volume) ||
                  ((header.dwFlags & Dds::kFlagDepth) && header.dwDepth > 1);
    if (dx10 && ReadHeaderDx10(bytes).resourceDimension == Dds::kResourceDimensionTexture3D)
        volume = true;

    const uint32_t width = header.dwWidth;
    const uint32_t height = header.dwHeight;
    const int64_t mipCount = descriptor->mipCount;
    const bool cube = (descriptor->flags & TImageSurfaces::kFlagCubeMap) != 0;
    const uint64_t available = *size - headerSize;

    if ((volume && mipCount > 1) || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        mipCount < 1) {
        Refuse(descriptor);
        return;
    }

    // Places a level of blockRows rows of rowPitch bytes at the next offset; a level that does
    // not fit refuses the whole file. A level of no bytes (a cube face's levels past the end of
    // its chain) gets row pitch 0 and takes no room.
    uint64_t offset = 0;
    auto placeLevel = [&](int32_t surface, int64_t rowPitch, int64_t blockRows) {
        uint8_t* at = const_cast<uint8_t*>(bytes + headerSize + offset);
        if (rowPitch == 0 || blockRows == 0) {
            descriptor->surfaces[surface] = {0, at};
            return true;
        }
        uint64_t bytesOfLevel = 0;
        if (!FitsLevel(rowPitch, blockRows, available - offset, &bytesOfLevel)) {
            Refuse(descriptor);
            return false;
        }
        descriptor->surfaces[surface] = {int32_t(rowPitch), at};
        offset += bytesOfLevel;
        return true;
    };

    if (cube) {
        if (width != height || mipCount > TImageSurfaces::kSurfaceCount / 6) {
            Refuse(descriptor);
            return;
        }
        // Faces are square, both sides from dwWidth; a face whose bit is clear takes no room
        // and has no surfaces.
        for (int32_t f = 0; f < 6; ++f) {
            if (!(header.dwCaps2 & (Dds::kCaps2FacePositiveX << f)))
                continue;
            for (int32_t i = 0; i < mipCount; ++i) {
                const int64_t t = RoundUp(int64_t(Shifted(width, i)), b);
                if (!placeLevel(6 * i + f, t * b * q / 8, t / b))
                    return;
            }
        }
        return;
    }

    // Levels past the end of the full chain are 1 x 1, as max(1, side >> level) gives.
    if (mipCount > TImageSurfaces::kSurfaceCount) {
        Refuse(descriptor);
        return;
    }
    for (int32_t i = 0; i < mipCount; ++i) {
        const int64_t w = std::max<int64_t>(1, Shifted(width, i));
        const int64_t h = std::max<int64_t>(1, Shifted(height, i));
        if (!placeLevel(i, RoundUp(w, b) * b * q / 8, RoundUp(h, b) / b))
            return;
    }
}

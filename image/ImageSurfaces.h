#pragma once
// The decoded-image descriptor: what a source file becomes. Height comes before width. The
// surface table holds one entry per mip level, or 6 x mip + face for cube maps (faces +X, -X,
// +Y, -Y, +Z, -Z). owned is the one buffer the descriptor frees (delete[]); surfaces may also
// point into bytes that the caller owns and must keep alive, such as a DDS file's.
#include "image/PixelFormat.h"

#include <cstdint>

struct TImageSurfaces {
    static constexpr int32_t kSurfaceCount = 90;
    static constexpr int32_t kFlagCubeMap = 2;
    static constexpr int32_t kFlagMarker = 4;

    struct Surface {
        int32_t rowPitch = 0;
        uint8_t* data = nullptr;
    };

    TImageSurfaces() = default;
    TImageSurfaces(const TImageSurfaces&) = delete;
    TImageSurfaces& operator=(const TImageSurfaces&) = delete;
    ~TImageSurfaces() { delete[] owned; }

    // Empties every surface and frees owned.
    void ClearSurfaces();

    int32_t height = 0;
    int32_t width = 0;
    int32_t depth = 1;
    int32_t mipCount = 1;
    PixelFormat format = PixelFormat(0);
    int32_t flags = 0;
    Surface surfaces[kSurfaceCount];
    uint8_t* owned = nullptr;
};

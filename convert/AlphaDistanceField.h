#pragma once
// Signed distance field of an 8-bit alpha plane, stored in 8 bits: 128 on the shape's edge,
// rising toward 255 up to 16 texels inside and falling toward 0 up to 16 texels outside.
// Distances are exact Euclidean distances from the separable squared distance transform of
// sampled functions (lower envelope of parabolas), run once with the plane's inverse as the
// cost (distance to the outside) and once with the plane itself (distance to the inside).
//
// A plane is width x height bytes, row after row with no gap. The output may be the input
// plane itself: every input byte is read before the first output byte is written.
// Sizes are checked in 64-bit arithmetic; all working memory (the two grids, scratch lines and
// parabola arrays) comes from the heap, so large planes never exhaust the stack.
#include "blocks/Blob.h"

#include <cstdint>
#include <functional>

// A writable plane of bytes.
struct AlphaPlaneBytes {
    uint8_t* data;
    uint64_t size;
};

// width x height floats in the plane's layout.
struct DistanceGrid {
    float* data;
    uint64_t count;
};

// One line of n samples of a grid, copied out.
struct DistanceLine {
    float* f;
    int32_t n;
};

// Working arrays of DistanceTransform1D for lines of up to n samples: v holds n parabola
// positions, z n + 1 boundaries.
struct ParabolaScratch {
    int32_t* v;
    float* z;
};

// (x, y) -> alpha byte of the plane, and its inverse (255 - byte).
using AlphaSampler = std::function<uint8_t(int32_t x, int32_t y)>;

struct AlphaPlaneSampler {
    const Blob& plane;
    const int32_t& width;
    uint8_t operator()(int32_t x, int32_t y) const { return plane.data[int64_t(width) * y + x]; }
};

struct InvertedAlphaPlaneSampler {
    const Blob& plane;
    const int32_t& width;
    uint8_t operator()(int32_t x, int32_t y) const { return plane.data[int64_t(width) * y + x] ^ 0xFF; }
};

// Writes the distance field of `in` into `out`. Returns false after ReportError when a side is
// negative, a plane holds fewer than width x height bytes ("Invalid Format"), or the working
// memory cannot be allocated ("Out Of Memory"); `out` is then untouched. Width or height 0 does nothing and succeeds.
bool ComputeAlphaDistanceField(Blob in, AlphaPlaneBytes out, int32_t width, int32_t height);

// Fills the grid with the sampler's costs (1e20 for a byte of 255, else byte / 255) and
// transforms it. False after ReportError when the grid is too small or scratch memory fails.
bool ComputeDistanceGrid(const AlphaSampler& sampler, int32_t width, int32_t height, DistanceGrid grid);

// Squared Euclidean distance transform of the grid in place: every column, then every row.
// False after ReportError when the grid is too small or scratch memory fails.
bool DistanceTransform2D(DistanceGrid grid, int32_t width, int32_t height);

// Squared distance transform of one line into d (n floats); scratch sized for at least n.
void DistanceTransform1D(DistanceLine line, float* d, ParabolaScratch scratch);

/*
 * Builds the byte field from two float grids carved from one heap block. ComputeDistanceGrid fills
 * a grid with costs from a sampler and hands it to DistanceTransform2D, which runs
 * DistanceTransform1D down every column, gathered in tiles, then along every row. One set of
 * result and parabola arrays, sized for the longer side, serves both passes.
 */
#include "convert/AlphaDistanceField.h"

#include "core/Allocator.h"
#include "core/ErrorKind.h"

#include <cmath>
#include <memory>
#include <new>

namespace {

// This is the cost of a texel that is no site and the outer envelope boundary; any squared
// distance within a plane (at most about 9.2e18) stays below it.
constexpr float kInfinite = 1e20f;
constexpr float kHalfTexel = 0.5f;
constexpr float kRange = 32.0f;
constexpr float kMidLevel = 16.0f;
constexpr float kScale = 0.03125f;
constexpr size_t kColumnTile = 16;

// Where the parabola rooted at q overtakes the one rooted at p. The squares are exact integer
// products, so the result depends only on float arithmetic of the same values everywhere.
float Intersection(const float* f, int32_t q, int32_t p)
{
    const float fq = f[q] + float(int64_t(q) * q);
    const float fp = f[p] + float(int64_t(p) * p);
    // q is always past p here, so the divisor is positive; sites of cost 0 at p = 2 and q = 6 meet
    // at (36 - 4) / 8 = 4, halfway.
    return (fq - fp) / float(2 * (int64_t(q) - p));
}

bool GridFits(DistanceGrid grid, int32_t width, int32_t height)
{
    if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) > grid.count) {
        ReportError(Errors::InvalidFormat, "distance grid of %llu floats for %d x %d texels",
                    static_cast<unsigned long long>(grid.count), width, height);
        return false;
    }
    return true;
}

float DistanceFromSquared(float squared)
{
    // A site at squared distance 1 gives 0.5, and one under 0.25 gives 0 after the clamp below;
    // the result is capped at kRange, 32 texels.
    float distance = sqrtf(squared) - kHalfTexel;
    if (std::isinf(distance))
        distance = kRange;
    if (distance < 0.0f)
        distance = 0.0f;
    return distance < kRange ? distance : kRange;
}

} // namespace

void DistanceTransform1D(DistanceLine line, float* d, ParabolaScratch scratch)
{
    const float* f = line.f;
    const int32_t n = line.n;
    if (n <= 0)
        return;
    int32_t* v = scratch.v;
    float* z = scratch.z;
    // v holds the envelope's parabola sites in order and z the boundaries between them, with z[k +
    // 1] kept at +kInfinite, so z takes n + 1 entries.
    int32_t k = 0;
    v[0] = 0;
    z[0] = -kInfinite;
    z[1] = kInfinite;
    for (int32_t q = 1; q < n; ++q) {
        float s = Intersection(f, q, v[k]);
        // A parabola that the new one overtakes at or before its own left boundary is lowest
        // nowhere and is dropped; k > 0 keeps the first.
        while (z[k] >= s && k > 0) {
            --k;
            s = Intersection(f, q, v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = kInfinite;
    }
    k = 0;
    for (int32_t q = 0; q < n; ++q) {
        while (float(q) > z[k + 1])
            ++k;
        const int64_t offset = int64_t(q) - v[k];
        // Example: f = {0, 1e20, 1e20} leaves site 0 lowest over the whole line (site 2's boundary
        // falls at 2.5e19), so d = {0, 1, 4}.
        d[q] = float(offset * offset) + f[v[k]];
    }
}

bool DistanceTransform2D(DistanceGrid grid, int32_t width, int32_t height)
{
    if (!GridFits(grid, width, height))
        return false;
    if (width == 0 || height == 0)
        return true;
    const size_t longest = size_t(width > height ? width : height);
    // Columns go through in tiles of neighbouring columns, so that gathering and scattering
    // them walks memory row by row instead of striding across the whole grid per column.
    const size_t tileWidth = size_t(width) < kColumnTile ? size_t(width) : kColumnTile;
    // Each gathered column lies contiguous at c x height, as DistanceTransform1D needs; a width of
    // 40 gives tiles of 16, 16 and 8 columns.
    std::unique_ptr<float[]> columns(new (std::nothrow) float[tileWidth * size_t(height)]);
    std::unique_ptr<float[]> result(new (std::nothrow) float[longest]);
    std::unique_ptr<int32_t[]> v(new (std::nothrow) int32_t[longest]);
    std::unique_ptr<float[]> z(new (std::nothrow) float[longest + 1]);
    if (!columns || !result || !v || !z) {
        ReportError(Errors::OutOfMemory, "distance transform: cannot allocate lines of %zu samples", longest);
        return false;
    }
    const ParabolaScratch scratch{v.get(), z.get()};
    float* data = grid.data;
    const size_t stride = size_t(width);
    const size_t h = size_t(height);

    for (size_t x0 = 0; x0 < stride; x0 += tileWidth) {
        const size_t tile = stride - x0 < tileWidth ? stride - x0 : tileWidth;
        for (size_t y = 0; y < h; ++y)
            for (size_t c = 0; c < tile; ++c)
                columns[c * h + y] = data[y * stride + x0 + c];
        for (size_t c = 0; c < tile; ++c) {
            float* column = columns.get() + c * h;
            // d goes to a separate buffer because the second pass reads f[v[k]] for sites before q
            // after d[q] is written, so a line cannot be its own output.
            DistanceTransform1D(DistanceLine{column, height}, result.get(), scratch);
            for (size_t y = 0; y < h; ++y)
                column[y] = result[y];
        }
        for (size_t y = 0; y < h; ++y)
            for (size_t c = 0; c < tile; ++c)
                data[y * stride + x0 + c] = columns[c * h + y];
    }
    for (size_t y = 0; y < size_t(height); ++y) {
        float* row = data + y * stride;
        DistanceTransform1D(DistanceLine{row, width}, result.get(), scratch);
        for (size_t x = 0; x < size_t(width); ++x)
            row[x] = result[x];
    }
    return true;
}

bool ComputeDistanceGrid(const AlphaSampler& sampler, int32_t width, int32_t height, DistanceGrid grid)
{
    if (!GridFits(grid, width, height))
        return false;
    for (int32_t y = 0; y < height; ++y) {
        float* row = grid.data + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = sampler(x, y);
            // Any byte below 255 makes a site, whose cost below 1 adds at most 254/255 to the
            // squared distance.
            row[x] = v == 255 ? kInfinite : float(v) / 255.0f;
        }
    }
    return DistanceTransform2D(grid, width, height);
}

bool ComputeAlphaDistanceField(Blob in, AlphaPlaneBytes out, int32_t width, int32_t height)
{
    if (width < 0 || height < 0) {
        ReportError(Errors::InvalidFormat, "distance field of %d x %d texels", width, height);
        return false;
    }
    const uint64_t texels = uint64_t(width) * uint64_t(height);
    if (texels == 0)
        return true;
    if (in.size < texels || out.size < texels) {
        ReportError(Errors::InvalidFormat, "distance field of %d x %d texels over planes of %llu and %llu bytes",
                    width, height, static_cast<unsigned long long>(in.size),
                    static_cast<unsigned long long>(out.size));
        return false;
    }
    uint64_t bytes;
    if (__builtin_mul_overflow(texels, 2 * sizeof(float), &bytes)) {
        ReportError(Errors::InvalidFormat, "distance field of %d x %d texels is too large", width, height);
        return false;
    }
    float* grids = static_cast<float*>(DefaultAlloc(bytes, 16));
    if (!grids) {
        ReportError(Errors::OutOfMemory, "distance field: cannot allocate %llu bytes",
                    static_cast<unsigned long long>(bytes));
        return false;
    }
    const DistanceGrid outsideGrid{grids, texels};
    const DistanceGrid insideGrid{grids + texels, texels};
    // Both grids read all of in before the loop below writes out, which is why out may be the
    // input plane.
    const bool ok = ComputeDistanceGrid(InvertedAlphaPlaneSampler{in, width}, width, height, outsideGrid) &&
                    ComputeDistanceGrid(AlphaPlaneSampler{in, width}, width, height, insideGrid);
    if (ok) {
        for (uint64_t i = 0; i < texels; ++i) {
            const float outside = DistanceFromSquared(outsideGrid.data[i]);
            const float inside = DistanceFromSquared(insideGrid.data[i]);
            // Example: an opaque texel 3 texels from an alpha-0 texel has outside 0 and inside 3 -
            // 0.5 = 2.5, so o = 18.5, t = 0.578125, and the byte is int(147.92) = 147.
            const float o = inside - outside + kMidLevel;
            const float t = o < 0.0f ? 0.0f : (o < kRange ? o : kRange) * kScale;
            out.data[i] = uint8_t(int32_t(t * 255.0f + 0.5f));
        }
    }
    DefaultFree(grids);
    return ok;
}

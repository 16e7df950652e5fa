/*
 * Spreads the colours of an image's opaque pixels into its transparent ones through a pyramid of
 * half-size images. DescribePlane checks each input and captures its level 0 as a Plane.
 * BuildCoarse then uses ColourReader to read float RGB and CoarseEncoder to write one 8-bit RGBA
 * pixel per 2 x 2 group. ExpandAlphaColors calls itself on each coarse level until that level is 1
 * x 1, and Fill copies each coarse level's colours over the pixels that fail the threshold. A
 * reference larger than the image is first reduced with BuildCoarse, taking no colours. Every
 * failure reports an error and returns null.
 */
#include "convert/AlphaExpand.h"

#include "convert/ChannelValue.h"
#include "convert/ConvertUncompressed.h"
#include "core/ErrorKind.h"

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Level 0 of an image as the expansion addresses it.
struct Plane {
    uint8_t* data = nullptr;
    int64_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t alphaOffset = 0;
    PixelFormat format = PixelFormat(0);
    const PixelFormatDesc* desc = nullptr;

    // pitch is 64-bit, so y * pitch is computed without 32-bit overflow on large images.
    uint8_t* Pixel(int64_t x, int64_t y) const { return data + y * pitch + x * bytesPerPixel; }
    // alphaOffset is set by DescribePlane to channelCount - 1.
    uint8_t Alpha(int64_t x, int64_t y) const { return Pixel(x, y)[alphaOffset]; }
    bool IsFourBytesAlphaLast() const { return bytesPerPixel == 4 && alphaOffset == 3; }

    // Alpha with the layout known at compile time for 4-byte pixels whose last byte is alpha,
    // the case the converter runs.
    template <bool kFourBytes>
    uint8_t AlphaOf(int64_t x, int64_t y) const
    {
        // The fixed offsets let the per-pixel loops skip loading bytesPerPixel and alphaOffset.
        if constexpr (kFourBytes)
            return data[y * pitch + x * 4 + 3];
        else
            return Alpha(x, y);
    }
};

bool DescribePlane(VEK::TImage* image, const char* role, Plane& plane)
{
    if (!image) {
        ReportError(Errors::InvalidFormat, "alpha expansion: no %s", role);
        return false;
    }
    const PixelFormatDesc& desc = GetPixelFormatDesc(image->format);
    // Requires one-pixel blocks, a whole number of bytes per pixel and at least one channel, so
    // block-compressed and sub-byte formats are rejected.
    if (desc.blockSize != 1 || desc.bitsPerPixel < 8 || desc.bitsPerPixel % 8 != 0 || desc.channelCount < 1) {
        ReportError(Errors::InvalidFormat, "alpha expansion: %s format %d is not an uncompressed byte format", role,
                    int(image->format));
        return false;
    }
    // Zero width or height is accepted; only negative sizes or an image without levels fail.
    if (image->width < 0 || image->height < 0 || image->GetLevelCount() == 0) {
        ReportError(Errors::InvalidFormat, "alpha expansion: %s of %d x %d with %zu levels", role, image->width,
                    image->height, image->GetLevelCount());
        return false;
    }
    const VEK::TImage::Level& level = image->GetLevel(0);
    plane.bytesPerPixel = desc.bitsPerPixel / 8;
    const int64_t rowBytes = int64_t(image->width) * plane.bytesPerPixel;
    const bool empty = image->width == 0 || image->height == 0;
    // An empty image needs no data. Otherwise the pitch must cover a full row: for example, a
    // width of 10 at 4 bytes needs 40 bytes, so a pitch of 32 is rejected.
    if (!empty && (!level.data || level.rowPitch < rowBytes)) {
        ReportError(Errors::InvalidFormat, "alpha expansion: %s level 0 has row pitch %d for rows of %lld bytes",
                    role, level.rowPitch, static_cast<long long>(rowBytes));
        return false;
    }
    plane.data = level.data;
    plane.pitch = level.rowPitch;
    plane.width = image->width;
    plane.height = image->height;
    plane.alphaOffset = desc.channelCount - 1;
    plane.format = image->format;
    plane.desc = &desc;
    return true;
}

// A new image whose one level is allocated without ending the process on failure.
VEK::TImage* CreateImage(int32_t width, int32_t height, PixelFormat format)
{
    const PixelFormatDesc& desc = GetPixelFormatDesc(format);
    // Rows are packed with no padding. The pitch is checked against INT32_MAX because AddLevel
    // takes a 32-bit pitch.
    const int64_t pitch = int64_t(width) * (desc.bitsPerPixel / 8);
    const int64_t bytes = pitch * height;
    if (pitch > INT32_MAX) {
        ReportError(Errors::InvalidFormat, "alpha expansion: rows of %lld bytes are too long",
                    static_cast<long long>(pitch));
        return nullptr;
    }
    // At least one byte is allocated, so an empty image still gets a non-null level.
    uint8_t* data = new (std::nothrow) uint8_t[size_t(bytes ? bytes : 1)];
    if (!data) {
        ReportError(Errors::OutOfMemory, "alpha expansion: cannot allocate %lld bytes for a %d x %d image",
                    static_cast<long long>(bytes), width, height);
        return nullptr;
    }
    VEK::TImage* image = new VEK::TImage();
    image->width = width;
    image->height = height;
    image->format = format;
    image->AddLevel(data, int32_t(pitch));
    return image;
}

VEK::TImage* CopyImage(const Plane& source, PixelFormat format)
{
    VEK::TImage* copy = CreateImage(source.width, source.height, format);
    if (!copy)
        return nullptr;
    const VEK::TImage::Level& level = copy->GetLevel(0);
    // The copy is made row by row because the source pitch may be larger than the packed pitch of
    // the copy.
    const size_t rowBytes = size_t(source.width) * size_t(source.bytesPerPixel);
    for (int64_t y = 0; y < source.height; ++y)
        std::memcpy(level.data + y * level.rowPitch, source.Pixel(0, y), rowBytes);
    return copy;
}

// Reads the image's pixels as float R, G, B the way a one-pixel ConvertUncompressed into
// fmt_float32_c4 does. The 8-bit RGBA formats (what the converter passes) use per-channel tables
// made by that very conversion; other formats convert the group's rows as they come.
class ColourReader {
public:
    // For the two 8-bit RGBA formats, Init builds per-channel tables and allocates nothing. For
    // other formats it allocates three rows of float RGBA, which is enough for the tallest group
    // (3 rows at an odd edge). The width * 16 check keeps the pitch later passed to
    // ConvertUncompressed within int32.
    bool Init(const Plane& image)
    {
        m_image = image;
        const PixelFormatDesc& self = *image.desc;
        m_tables = image.format == fmt_unorm8_c4 || image.format == fmt_srgb8_c4;
        const PixelFormatDesc& floats = GetPixelFormatDesc(fmt_float32_c4);
        if (m_tables) {
            // Pixel v of the ramp has all four bytes equal to v, so converting the 256 pixels
            // gives the float value of every byte for each channel at once.
            uint8_t ramp[256 * 4];
            for (int v = 0; v < 256; ++v)
                std::memset(ramp + v * 4, v, 4);
            float converted[256 * 4];
            ConvertUncompressed(256, 1, floats, int32_t(sizeof converted), reinterpret_cast<uint8_t*>(converted), self,
                                int32_t(sizeof ramp), ramp);
            for (int v = 0; v < 256; ++v)
                for (int c = 0; c < 3; ++c)
                    m_table[c][v] = converted[v * 4 + c];
            return true;
        }
        const int64_t rowBytes = int64_t(image.width) * 16;
        if (rowBytes > INT32_MAX) {
            ReportError(Errors::InvalidFormat, "alpha expansion: %d pixels are too many for one row",
                        image.width);
            return false;
        }
        // Room for 3 rows of width x 4 floats, with at least one pixel's worth when the width is
        // 0.
        m_rows.reset(new (std::nothrow) float[size_t(image.width ? image.width : 1) * 4 * 3]);
        if (!m_rows) {
            ReportError(Errors::OutOfMemory, "alpha expansion: cannot allocate rows of %d pixels", image.width);
            return false;
        }
        return true;
    }

    // Makes rows y0 .. y0 + count - 1 (at most 3) readable through ReadFromRows.
    void LoadRows(int32_t y0, int32_t count)
    {
        m_y0 = y0;
        if (m_tables || m_image.width == 0)
            return;
        const PixelFormatDesc& floats = GetPixelFormatDesc(fmt_float32_c4);
        const int32_t pitch = m_image.width * 16;
        for (int32_t i = 0; i < count; ++i)
            ConvertUncompressed(m_image.width, 1, floats, pitch,
                                reinterpret_cast<uint8_t*>(m_rows.get() + size_t(i) * m_image.width * 4), *m_image.desc,
                                int32_t(m_image.pitch), m_image.Pixel(0, y0 + i));
    }

    bool UsesTables() const { return m_tables; }

    // The channel bytes are used directly as table indices. This matches the two table formats,
    // where R, G and B are bytes 0..2.
    void ReadFromTables(int32_t x, int32_t y, float rgb[3]) const
    {
        const uint8_t* p = m_image.Pixel(x, y);
        rgb[0] = m_table[0][p[0]];
        rgb[1] = m_table[1][p[1]];
        rgb[2] = m_table[2][p[2]];
    }

    // y must lie in the rows given to the last LoadRows call, because the slot is y - m_y0.
    void ReadFromRows(int32_t x, int32_t y, float rgb[3]) const
    {
        const float* p = m_rows.get() + (size_t(y - m_y0) * m_image.width + x) * 4;
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
    }

private:
    Plane m_image;
    bool m_tables = false;
    // Filled only when m_tables is set; otherwise it is never read.
    float m_table[3][256];
    std::unique_ptr<float[]> m_rows;
    int32_t m_y0 = 0;
};

// Encodes the coarse pixel's float channels exactly as ConvertUncompressed does from
// fmt_float32_c4 into the coarse format's four 8-bit channels, without its per-pixel set-up.
// Alpha is one of 256 values (a byte / 255), so it comes from a table. For the unorm format,
// whose float-to-byte conversion never decreases as the float grows, a colour is placed
// between the smallest floats that reach each byte value, found once from the conversion
// itself; the sRGB format converts every colour.
class CoarseEncoder {
public:
    // m_alpha[b] holds the coarse byte for alpha b / 255, computed once here, so Alpha costs one
    // lookup per pixel.
    explicit CoarseEncoder(int32_t coarseType) : m_type(coarseType), m_unorm(coarseType == int32_t(NumericType::Unorm))
    {
        for (int b = 0; b < 256; ++b)
            m_alpha[b] = Convert(float(b) / 255.0f);
    }

    uint8_t Colour(float value) const
    {
        // The !(value >= 0) test also sends NaN to the full conversion, because the floor table
        // covers only non-negative floats.
        if (!m_unorm || !(value >= 0.0f))
            return Convert(value);
        const float* floor = UnormFloors();
        // Nearly always the answer already; the loops settle the rare miss.
        int32_t b = value < 1.0f ? int32_t(value * 255.0f + 0.5f) : 255;
        while (b < 255 && value >= floor[b + 1])
            ++b;
        while (b > 0 && value < floor[b])
            --b;
        return uint8_t(b);
    }

    uint8_t Alpha(int32_t byte) const { return m_alpha[byte]; }

private:
    uint8_t Convert(float value) const
    {
        uint32_t bits;
        // The float's bit pattern is passed as a 32-bit float channel, converted to 8 bits of the
        // coarse numeric type.
        std::memcpy(&bits, &value, 4);
        return uint8_t(ConvertChannelValue(bits, m_type, 8, int32_t(NumericType::Float), 32));
    }

    // floor[b]: the smallest non-negative float that converts to b or more.
    static const float* UnormFloors()
    {
        // This static local is built once, on the first unorm Colour call. For each byte b from 1,
        // it binary-searches the non-negative float bit patterns, which sort in the same order as
        // their values, for the lowest pattern that converts to b or more. floor[0] stays 0. If no
        // pattern reaches b, lo ends at the infinity pattern.
        static const std::array<float, 256> floors = [] {
            std::array<float, 256> f{};
            const auto convert = [](uint32_t bits) {
                return ConvertChannelValue(bits, int32_t(NumericType::Unorm), 8, int32_t(NumericType::Float), 32) & 0xFF;
            };
            for (uint32_t b = 1; b < 256; ++b) {
                uint32_t lo = 0, hi = 0x7F800000u;  // +0 .. +infinity, ordered as their bits
                while (lo < hi) {
                    const uint32_t mid = lo + (hi - lo) / 2;
                    if (convert(mid) >= b)
                        hi = mid;
                    else
                        lo = mid + 1;
                }
                std::memcpy(&f[b], &lo, 4);
            }
            return f;
        }();
        return floors.data();
    }

    int32_t m_type;
    bool m_unorm;
    uint8_t m_alpha[256];
};

// None is used when reducing a reference, where only alpha matters. Tables and Rows follow
// ColourReader::UsesTables.
enum class Colours { None, Tables, Rows };

// sum and count cover only the opaque pixels, while maxByte covers every pixel of the group.
struct Group {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    int32_t count = 0;
    int32_t maxByte = 0;
};

// One group's largest alpha, opaque count and colour sum, pixels in row order. FixedCols and
// FixedRows (0: use cols and rows) let the common 2 x 2 group run unrolled.
template <Colours kColours, bool kFourBytes, int32_t FixedCols, int32_t FixedRows>
inline void Accumulate(const Plane& ref, const ColourReader& reader, const bool* opaque, int32_t x0, int32_t y0,
                       int32_t cols, int32_t rows, Group& g)
{
    // A non-zero FixedCols or FixedRows makes the loop bounds compile-time constants.
    const int32_t nc = FixedCols ? FixedCols : cols;
    const int32_t nr = FixedRows ? FixedRows : rows;
    for (int32_t y = y0; y < y0 + nr; ++y) {
        for (int32_t x = x0; x < x0 + nc; ++x) {
            const uint8_t a = ref.AlphaOf<kFourBytes>(x, y);
            g.maxByte = a > g.maxByte ? a : g.maxByte;
            // The alpha byte indexes the opaque table, so the threshold is compared once per byte
            // value rather than once per pixel.
            if (opaque[a]) {
                ++g.count;
                if constexpr (kColours != Colours::None) {
                    float rgb[3];
                    if constexpr (kColours == Colours::Tables)
                        reader.ReadFromTables(x, y, rgb);
                    else
                        reader.ReadFromRows(x, y, rgb);
                    g.sum[0] += rgb[0];
                    g.sum[1] += rgb[1];
                    g.sum[2] += rgb[2];
                }
            }
        }
    }
}

template <Colours kColours, bool kFourBytes>
void FillCoarse(const Plane& ref, ColourReader& reader, float threshold, VEK::TImage& coarse)
{
    const int32_t coarseWidth = coarse.width;
    const int32_t coarseHeight = coarse.height;
    // lastX is the start of the last group, clamped at 0. For a width of 7: (6) - 2 = 4, and that
    // group spans 7 - 4 = 3 columns (4, 5, 6). For a width of 1 it spans one column.
    const int32_t lastX = (ref.width & ~1) - 2 > 0 ? (ref.width & ~1) - 2 : 0;
    const int32_t lastY = (ref.height & ~1) - 2 > 0 ? (ref.height & ~1) - 2 : 0;
    bool opaque[256];
    for (int b = 0; b < 256; ++b)
        opaque[b] = float(b) / 255.0f > threshold;
    const CoarseEncoder encoder(int32_t(GetPixelFormatDesc(coarse.format).numericType));
    const VEK::TImage::Level& out = coarse.GetLevel(0);

    for (int32_t gy = 0; gy < coarseHeight; ++gy) {
        const int32_t y0 = gy * 2;
        // The last group row has 3 rows for an odd height and 1 row when the height is 1.
        const int32_t rows = y0 == lastY ? ref.height - lastY : 2;
        // The rows are loaded once per group row, before the columns are walked, because
        // ReadFromRows indexes relative to y0.
        if constexpr (kColours == Colours::Rows)
            reader.LoadRows(y0, rows);
        uint8_t* outRow = out.data + int64_t(gy) * out.rowPitch;
        for (int32_t gx = 0; gx < coarseWidth; ++gx) {
            const int32_t x0 = gx * 2;
            const int32_t cols = x0 == lastX ? ref.width - lastX : 2;
            Group g;
            if (cols == 2 && rows == 2)
                Accumulate<kColours, kFourBytes, 2, 2>(ref, reader, opaque, x0, y0, cols, rows, g);
            else
                Accumulate<kColours, kFourBytes, 0, 0>(ref, reader, opaque, x0, y0, cols, rows, g);
            uint8_t* dst = outRow + gx * 4;
            if constexpr (kColours != Colours::None) {
                // The divisor is at least 1, so a group with no opaque pixels averages to 0. With
                // 3 opaque pixels each channel is sum / 3.
                const float divisor = float(g.count > 1 ? g.count : 1);
                dst[0] = encoder.Colour(g.sum[0] / divisor);
                dst[1] = encoder.Colour(g.sum[1] / divisor);
                dst[2] = encoder.Colour(g.sum[2] / divisor);
            } else {
                // Without colours, only the alpha of the reduced reference is used afterwards.
                dst[0] = dst[1] = dst[2] = encoder.Colour(0.0f);
            }
            // The coarse alpha is the group's largest alpha. A coarse pixel therefore passes the
            // threshold in the next level when any pixel of its group did.
            dst[3] = encoder.Alpha(g.maxByte);
        }
    }
}

// The coarse level of ref: one pixel per group of 2 x 2 reference pixels (3 wide or high at an
// odd edge), holding the average colour of the group's opaque image pixels (when colours are
// taken) and the group's largest alpha.
VEK::TImage* BuildCoarse(const Plane& ref, const Plane* colours, float threshold, PixelFormat coarseFormat)
{
    // The sizes are halved with the fraction dropped, down to a minimum of 1. For example, 7 x 1
    // becomes 3 x 1.
    const int32_t coarseWidth = ref.width >> 1 > 1 ? ref.width >> 1 : 1;
    const int32_t coarseHeight = ref.height >> 1 > 1 ? ref.height >> 1 : 1;
    ColourReader reader;
    // The reader is initialised only when there are colours; FillCoarse<None> never reads it.
    if (colours && !reader.Init(*colours))
        return nullptr;
    VEK::TImage* coarse = CreateImage(coarseWidth, coarseHeight, coarseFormat);
    if (!coarse)
        return nullptr;
    // One of six instantiations is chosen, so the per-pixel loops do not branch on the layout or
    // the colour source.
    const bool fourBytes = ref.IsFourBytesAlphaLast();
    if (!colours)
        (fourBytes ? FillCoarse<Colours::None, true> : FillCoarse<Colours::None, false>)(ref, reader, threshold, *coarse);
    else if (reader.UsesTables())
        (fourBytes ? FillCoarse<Colours::Tables, true> : FillCoarse<Colours::Tables, false>)(ref, reader, threshold,
                                                                                             *coarse);
    else
        (fourBytes ? FillCoarse<Colours::Rows, true> : FillCoarse<Colours::Rows, false>)(ref, reader, threshold,
                                                                                         *coarse);
    return coarse;
}

template <bool kFourBytes>
void FillRows(const Plane& out, const Plane& ref, const VEK::TImage& coarse, const bool* keep)
{
    // At most three bytes are copied from the start of the coarse pixel; the coarse alpha byte is
    // never copied.
    const int32_t n = out.desc->channelCount < 3 ? out.desc->channelCount : 3;
    const VEK::TImage::Level& level = coarse.GetLevel(0);
    const int32_t lastCol = coarse.width - 1;
    const int32_t lastRow = coarse.height - 1;
    for (int32_t y = 0; y < out.height; ++y) {
        // cy is clamped, so the third row of an odd last group maps to the last coarse row. For a
        // height of 7 the coarse height is 3, and y = 6 gives 3, clamped to 2.
        const int32_t cy = y / 2 < lastRow ? y / 2 : lastRow;
        const uint8_t* coarseRow = level.data + int64_t(cy) * level.rowPitch;
        uint8_t* outRow = out.Pixel(0, y);
        for (int32_t x = 0; x < out.width; ++x) {
            // Whether a pixel is kept is decided by the reference's alpha, not by the alpha of
            // out.
            if (keep[ref.AlphaOf<kFourBytes>(x, y)])
                continue;
            const int32_t cx = x / 2 < lastCol ? x / 2 : lastCol;
            if constexpr (kFourBytes)
                std::memcpy(outRow + int64_t(x) * 4, coarseRow + cx * 4, 3);
            else
                std::memcpy(outRow + int64_t(x) * out.bytesPerPixel, coarseRow + cx * 4, size_t(n));
        }
    }
}

// Which alpha bytes keep their pixel's colour when filling.
void KeptAlphas(float threshold, bool keep[256])
{
    // With a threshold of 0.5 the limit is 127.5, so bytes 128..255 are kept.
    const float limit = threshold * 255.0f;
    for (int b = 0; b < 256; ++b)
        keep[b] = float(b) > limit;
}

template <bool kFourBytes>
bool EveryPixelKept(const Plane& ref, const bool* keep)
{
    // Stops at the first pixel that would be filled.
    for (int32_t y = 0; y < ref.height; ++y) {
        for (int32_t x = 0; x < ref.width; ++x) {
            if (!keep[ref.AlphaOf<kFourBytes>(x, y)])
                return false;
        }
    }
    return true;
}

// True when the fill would keep every pixel as it is (an opaque image): the pyramid is not needed.
bool NothingToFill(const Plane& ref, float threshold)
{
    bool keep[256];
    KeptAlphas(threshold, keep);
    return ref.IsFourBytesAlphaLast() ? EveryPixelKept<true>(ref, keep) : EveryPixelKept<false>(ref, keep);
}

void Fill(const Plane& out, const Plane& ref, const VEK::TImage& coarse, float threshold)
{
    bool keep[256];
    KeptAlphas(threshold, keep);
    // The fixed path needs both planes in the 4-byte alpha-last layout, because it reads alpha
    // from ref and writes RGB into out.
    if (out.IsFourBytesAlphaLast() && ref.IsFourBytesAlphaLast())
        FillRows<true>(out, ref, coarse, keep);
    else
        FillRows<false>(out, ref, coarse, keep);
}

} // namespace

// Checks the image, brings the reference to the image's size, and then either returns early
// (nothing to fill) or builds the coarse level, expands it recursively in place, and fills out
// from it.
RefPtr<VEK::TImage> ExpandAlphaColors(RefPtr<VEK::TImage> image, RefPtr<VEK::TImage> alphaRef, float threshold,
                                      bool inPlace)
{
    Plane source;
    if (!DescribePlane(image.Get(), "image", source))
        return nullptr;
    // The format is chosen once here. Every coarse level is one of these two 8-bit RGBA formats,
    // so recursive calls pick the same format again and their readers use tables.
    const PixelFormat coarseFormat =
        source.desc->numericType == NumericType::Srgb ? fmt_srgb8_c4 : fmt_unorm8_c4;

    // A larger reference is halved (largest alpha per group) until it is as wide as the image.
    RefPtr<VEK::TImage> ref = alphaRef ? alphaRef : image;
    Plane refPlane;
    // Each pass halves the reference; for example, a reference 512 wide for an image 128 wide goes
    // 512, 256, 128. Only the width is compared here; the height is checked after the loop.
    for (;;) {
        if (!DescribePlane(ref.Get(), "alpha reference", refPlane))
            return nullptr;
        if (refPlane.width == source.width)
            break;
        RefPtr<VEK::TImage> reduced = BuildCoarse(refPlane, nullptr, threshold, coarseFormat);
        if (!reduced)
            return nullptr;
        // The reduction has reached 1 x 1 without matching the width, so the image is returned
        // unchanged, or copied when inPlace is false.
        if (reduced->width == 1 && reduced->height == 1) {
            // Never as wide as the image: nothing is filled.
            if (inPlace)
                return image;
            return CopyImage(source, image->format);
        }
        ref = reduced;
    }
    if (refPlane.height != source.height) {
        ReportError(Errors::InvalidFormat, "alpha expansion: alpha reference of %d x %d for an image of %d x %d",
                    refPlane.width, refPlane.height, source.width, source.height);
        return nullptr;
    }

    // Outside inPlace mode, out is a packed copy, so its pitch may differ from the source's.
    RefPtr<VEK::TImage> out = inPlace ? image.Get() : CopyImage(source, image->format);
    if (!out)
        return nullptr;
    // This returns out itself, which is the copy when inPlace is false.
    if (NothingToFill(refPlane, threshold))
        return out;
    Plane outPlane;
    // out is described again so that Fill writes with out's own pitch.
    if (!DescribePlane(out.Get(), "image", outPlane))
        return nullptr;

    // Colours are read from source; at this point out holds the same pixel values.
    RefPtr<VEK::TImage> coarse = BuildCoarse(refPlane, &source, threshold, coarseFormat);
    if (!coarse)
        return nullptr;
    // Each coarse level is expanded with itself as the reference until a 1 x 1 level, which is
    // left as it is. The coarse level is filled before this level reads from it.
    if (coarse->width > 1 || coarse->height > 1) {
        if (!ExpandAlphaColors(coarse, nullptr, threshold, true))
            return nullptr;
    }
    Fill(outPlane, refPlane, *coarse, threshold);
    return out;
}

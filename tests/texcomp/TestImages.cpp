// The loaders of the encoders' test images. The images live in the repository, in tests/data/
// (its README names each one's Debian package and licence), so a clone tests on its own. A loader
// that cannot give every texel asked for adds a test failure naming the file and the reason and
// returns an empty crop: no test goes on with texels it never read.
#include "BC6HImages.h"
#include "CorpusCrops.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstring>
#include <filesystem>

namespace {

std::string PathOf(const std::string& name) { return std::string(TEXMILL_TEST_DATA_DIR) + "/" + name; }

// Whether `pixels` (as read from `path`, w x h) holds the region; when not, a failure says why.
bool HoldsRegion(const std::string& path, const void* pixels, int w, int h, int x, int y, int width, int height)
{
    if (!pixels) {
        if (!std::filesystem::exists(path))
            ADD_FAILURE() << "test image missing: " << path;
        else
            ADD_FAILURE() << "test image unreadable: " << path << " (" << stbi_failure_reason() << ")";
        return false;
    }
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > w || y + height > h) {
        ADD_FAILURE() << "test image " << path << " is " << w << "x" << h << ", without the " << width << "x"
                      << height << " texels at (" << x << ", " << y << ")";
        return false;
    }
    return true;
}

// Reads test image `name` with `load` (stbi_load or stbi_loadf, `channels` values a texel) and,
// when it holds the region, hands `row` each of the region's rows in turn; false when it does not.
template <typename T, typename Row>
bool ReadRegion(const std::string& name, T* (*load)(const char*, int*, int*, int*, int), int channels, int x, int y,
                int width, int height, Row row)
{
    const std::string path = PathOf(name);
    int w = 0, h = 0, inFile = 0;
    T* px = load(path.c_str(), &w, &h, &inFile, channels);
    const bool holds = HoldsRegion(path, px, w, h, x, y, width, height);
    if (holds)
        for (int r = 0; r < height; ++r)
            row(r, px + (static_cast<size_t>(y + r) * w + x) * channels);
    stbi_image_free(px);
    return holds;
}

}  // namespace

Crop LoadCrop(const std::string& name, int x, int y, int width, int height)
{
    Crop crop;
    crop.rgba.resize(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 4);
    const bool read = ReadRegion(name, stbi_load, 4, x, y, width, height, [&](int r, const uint8_t* texels) {
        std::memcpy(&crop.rgba[static_cast<size_t>(r) * width * 4], texels, static_cast<size_t>(width) * 4);
    });
    if (!read)
        return Crop{};
    crop.width = width;
    crop.height = height;
    return crop;
}

HdrCrop LoadHdrCrop(const std::string& name, int x, int y, int width, int height)
{
    HdrCrop crop;
    const bool read = ReadRegion(name, stbi_loadf, 3, x, y, width, height, [&](int, const float* texels) {
        for (int c = 0; c < 3 * width; ++c) {
            crop.rgb.push_back(texels[c]);
            crop.halves.push_back(FloatToHalf(texels[c]));
            if (c % 3 == 2)
                crop.halves.push_back(0x3C00);
        }
    });
    if (!read)
        return HdrCrop{};
    crop.width = width;
    crop.height = height;
    return crop;
}

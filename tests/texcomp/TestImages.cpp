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

}  // namespace

Crop LoadCrop(const std::string& name, int x, int y, int width, int height)
{
    Crop crop;
    const std::string path = PathOf(name);
    int w = 0, h = 0, channels = 0;
    uint8_t* px = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (HoldsRegion(path, px, w, h, x, y, width, height)) {
        crop.width = width;
        crop.height = height;
        crop.rgba.resize(static_cast<size_t>(width) * height * 4);
        for (int r = 0; r < height; ++r)
            std::memcpy(&crop.rgba[static_cast<size_t>(r) * width * 4], px + (static_cast<size_t>(y + r) * w + x) * 4,
                        static_cast<size_t>(width) * 4);
    }
    stbi_image_free(px);
    return crop;
}

HdrCrop LoadHdrCrop(const std::string& name, int x, int y, int width, int height)
{
    HdrCrop crop;
    const std::string path = PathOf(name);
    int w = 0, h = 0, channels = 0;
    float* px = stbi_loadf(path.c_str(), &w, &h, &channels, 3);
    if (HoldsRegion(path, px, w, h, x, y, width, height)) {
        crop.width = width;
        crop.height = height;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const float* p = px + (size_t(y + r) * w + x + c) * 3;
                for (int k = 0; k < 3; ++k) {
                    crop.rgb.push_back(p[k]);
                    crop.halves.push_back(FloatToHalf(p[k]));
                }
                crop.halves.push_back(0x3C00);
            }
    }
    stbi_image_free(px);
    return crop;
}

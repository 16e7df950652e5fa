#include "image/RadianceFile.h"

#include <stb_image.h>

#include <algorithm>

bool IsRadianceFile(const uint8_t* bytes, uint64_t size)
{
    // The image decoder's own test, so that a file is taken for Radiance exactly when the
    // decoder would read it as one; it never looks past the signature.
    const int length = static_cast<int>(std::min<uint64_t>(size, kRadianceSignatureBytes));
    return length > 0 && stbi_is_hdr_from_memory(bytes, length) != 0;
}

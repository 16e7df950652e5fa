// Fuzz target: DDS truncation (image/TruncateDds.h) from a file through the mount table to a file.
// Input: byte 0 picks the size (below 32: the file's width shifted right by that many bits,
// else the byte as a signed number, so that sizes which are no level's width and sizes below 1
// come too); the rest is the source file.
// Checks beyond "no crash":
// - a refusal writes no file;
// - a copy is the header and then the tail of the source, byte for byte: the whole file for a
//   size not below the width, else a header whose width is the size;
// - read -> write -> read: when the source lays out as a DDS file, so does the copy, with as many
//   fewer levels as were dropped and each kept level holding the same bytes; truncating the copy
//   to its own width gives the copy again.
#include "fuzz/DdsChecks.h"
#include "fuzz/FuzzFolder.h"
#include "fuzz/FuzzSupport.h"
#include "image/DdsHeader.h"
#include "image/DdsReader.h"
#include "image/TruncateDds.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using FuzzFolder::Folder;
using FuzzFolder::ReadFile;
using FuzzFolder::WriteFile;

uint32_t LoadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Level rows of a laid-out surface, compared byte for byte.
bool SameLevel(const TImageSurfaces& a, int32_t levelA, const TImageSurfaces& b, int32_t levelB)
{
    const PixelFormatDesc& desc = GetPixelFormatDesc(a.format);
    const uint64_t block = uint64_t(desc.blockSize);
    const uint64_t w = FuzzDds::LevelSide(a.width, levelA);
    const uint64_t h = FuzzDds::LevelSide(a.height, levelA);
    if (w != FuzzDds::LevelSide(b.width, levelB) || h != FuzzDds::LevelSide(b.height, levelB))
        return false;
    const uint64_t rowBytes = (w + block - 1) / block * uint64_t(GetBytesPerBlock(desc));
    for (uint64_t row = 0; row < (h + block - 1) / block; ++row)
        if (std::memcmp(a.surfaces[levelA].data + row * uint64_t(a.surfaces[levelA].rowPitch),
                        b.surfaces[levelB].data + row * uint64_t(b.surfaces[levelB].rowPitch), rowBytes) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string& folder = Folder();
    const std::string in = folder + "/in.dds";
    const std::string out = folder + "/out.dds";
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    const uint32_t width = fileSize >= 20 ? LoadU32(file + 16) : 0;
    const int32_t truncateSize = data[0] < 32 ? int32_t(width >> data[0]) : int32_t(int8_t(data[0]));

    WriteFile(in, file, fileSize);
    unlink(out.c_str());
    const char* failure = TruncateDds(in.c_str(), out.c_str(), truncateSize);
    std::vector<uint8_t> copy;
    const bool written = ReadFile(out, copy);
    if (failure) {
        FUZZ_CHECK(!written);
        return 0;
    }
    FUZZ_CHECK(written);
    // A source in a page-compressed container is copied from its content; the byte checks
    // below hold for plain files.
    if (fileSize >= 4 && (std::memcmp(file, "LZ4 ", 4) == 0 || std::memcmp(file, "ZSTD", 4) == 0))
        return 0;
    FUZZ_CHECK(fileSize >= Dds::kHeaderSize && copy.size() >= Dds::kHeaderSize && copy.size() <= fileSize);
    const bool dx10 = (LoadU32(file + 80) & Dds::kPfFourCC) && LoadU32(file + 84) == Dds::kFourCCDx10;
    const uint64_t headerSize = dx10 ? Dds::kHeaderSizeDx10 : Dds::kHeaderSize;
    FUZZ_CHECK(copy.size() >= headerSize);
    FUZZ_CHECK(std::memcmp(copy.data() + headerSize, file + fileSize - (copy.size() - headerSize),
                           copy.size() - headerSize) == 0);
    if (truncateSize >= 1 && uint32_t(truncateSize) >= width) {
        FUZZ_CHECK(copy.size() == fileSize && std::memcmp(copy.data(), file, fileSize) == 0);
    } else {
        FUZZ_CHECK(LoadU32(copy.data() + 16) == uint32_t(truncateSize));
        FUZZ_CHECK(copy.size() < fileSize);
    }

    TImageSurfaces source;
    uint64_t sourceSize = fileSize;
    LayoutDdsSurfaces(file, &sourceSize, &source);
    if (source.surfaces[0].data && !(source.flags & TImageSurfaces::kFlagCubeMap)) {
        TImageSurfaces kept;
        uint64_t keptSize = copy.size();
        LayoutDdsSurfaces(copy.data(), &keptSize, &kept);
        FuzzDds::CheckSurfacesInside(kept, copy.data(), copy.size());
        FUZZ_CHECK(kept.format == source.format);
        int32_t dropped = 0;
        while (dropped < source.mipCount && FuzzDds::LevelSide(source.width, dropped) != uint32_t(kept.width))
            ++dropped;
        FUZZ_CHECK(kept.mipCount == source.mipCount - dropped);
        for (int32_t i = 0; i < kept.mipCount && i + dropped < TImageSurfaces::kSurfaceCount; ++i) {
            FUZZ_CHECK(kept.surfaces[i].data != nullptr);
            FUZZ_CHECK(SameLevel(kept, i, source, i + dropped));
        }
    }

    const uint32_t keptWidth = LoadU32(copy.data() + 16);
    if (keptWidth > uint32_t(INT32_MAX))
        return 0;
    const std::string again = folder + "/again.dds";
    FUZZ_CHECK(TruncateDds(out.c_str(), again.c_str(), keptWidth ? int32_t(keptWidth) : 1) == nullptr);
    std::vector<uint8_t> copyOfCopy;
    FUZZ_CHECK(ReadFile(again, copyOfCopy) && copyOfCopy == copy);
    return 0;
}

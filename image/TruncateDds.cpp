/*
 * Copies a DDS file minus its top mip levels, checking everything before the destination is
 * touched. It reads the magic, the header and, when the pixel format names DX10, the extension,
 * then counts how many top levels are wider than size. With levels to drop, it checks the chain
 * against the file's bytes and rewrites the header's sides, count and pitch or linear size.
 * Everything after the header and the dropped levels is read in one buffer. Only then is the
 * destination opened, and magic, header, extension and bytes are appended.
 */
#include "image/TruncateDds.h"

#include "fs/MountTable.h"
#include "fs/FileWriteStream.h"
#include "image/DdsHeader.h"
#include "image/DdsReader.h"
#include "image/PixelFormat.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <cstdint>

namespace {

constexpr uint32_t kOpenRead = 1;

// Prints the long message without a line end and flushes it at once, then hands back the short
// text as TruncateDds's result.
const char* Refuse(const char* message, const char* text)
{
    std::fputs(message, stdout);
    std::fflush(stdout);
    return text;
}

const char* BadSize()
{
    return Refuse("Invalid <truncated_size> argument; Must be the width of a mip level",
                  "Invalid <truncated_size> argument");
}

const char* TooFewLevels()
{
    return Refuse("Unexpected end of file while looking for mipmaps; Does this dds have mipmaps?",
                  "Unexpected end of file while looking for mipmaps");
}

// Side rounded up to a whole number of blocks, e.g. side 5 in blocks of 4 gives 8; block 1 leaves
// it as it is. Block must be nonzero: blockSize 0 is refused before any LevelBytes call.
uint64_t RoundUp(uint64_t side, uint64_t block)
{
    return (side + block - 1) / block * block;
}

// Bytes of mip level i of a chain; sides up to 2^32 and 128 bits per pixel stay below 2^71, so
// the product is formed in 128 bits.
unsigned __int128 LevelBytes(const Dds::Header& header, uint32_t i, const PixelFormatDesc& desc)
{
    // Each level halves the side, never below 1: width 100 at level 3 gives 12, width 4 at level 3
    // gives 0 and so 1.
    const uint64_t w = header.dwWidth >> i ? header.dwWidth >> i : 1;
    const uint64_t h = header.dwHeight >> i ? header.dwHeight >> i : 1;
    const uint64_t b = uint64_t(desc.blockSize);
    // For example a 10 x 10 level in blocks of 4 at 8 bits per pixel takes 12 x 12 x 8 / 8 = 144
    // bytes.
    return (unsigned __int128)RoundUp(w, b) * RoundUp(h, b) * uint64_t(desc.bitsPerPixel) / 8;
}

} // namespace

const char* TruncateDds(const char* source, const char* destination, int32_t size)
{
    // Refused before the source is opened.
    if (size < 1)
        return Refuse("Invalid <truncated_size> argument; Must be > 0", "Invalid <truncated_size> argument");

    RefPtr<VEK::IBlock> block;
    if (ErrorKind kind = FS::OpenFile(&block, source, kOpenRead))
        return kind;

    uint32_t magic = 0;
    if (ErrorKind kind = block->Read(0, &magic, sizeof(magic)))
        return kind;
    if (magic != Dds::kMagic)
        return Refuse("Invalid dds magic; Is this file dds?", "Invalid dds magic");

    Dds::Header header;
    if (ErrorKind kind = block->Read(4, &header, sizeof(header)))
        return kind;
    Dds::HeaderDx10 extension{};
    // The extension is read only for a FourCC format naming DX10; it sits right after the plain
    // header.
    const bool dx10 = (header.ddspf.dwFlags & Dds::kPfFourCC) && header.ddspf.dwFourCC == Dds::kFourCCDx10;
    if (dx10) {
        if (ErrorKind kind = block->Read(Dds::kHeaderSize, &extension, sizeof(extension)))
            return kind;
    }
    const uint64_t headerSize = dx10 ? Dds::kHeaderSizeDx10 : Dds::kHeaderSize;
    const PixelFormat format = dx10 ? PixelFormatFromDxgi(extension.dxgiFormat) : DdsPixelFormatToFormat(header.ddspf);
    const PixelFormatDesc& desc = GetPixelFormatDesc(format);

    // Levels wider than size go; a size not below the width copies the file as it is.
    uint32_t dropped = 0;
    // Counts the shifts until the width is no longer above size: width 1024, size 256 gives 2. The
    // cap of 32 keeps the shift within a 32-bit value; size at or above the width leaves 0.
    while (dropped < 32 && uint32_t(size) < (header.dwWidth >> dropped))
        ++dropped;

    uint64_t fileSize = 0;
    if (ErrorKind kind = block->QuerySize(&fileSize))
        return kind;
    if (fileSize < headerSize)
        return TooFewLevels();
    const uint64_t rest = fileSize - headerSize;
    uint64_t skip = 0;
    Dds::Header copy = header;
    if (dropped > 0) {
        // Without the mip count flag the file counts as one level, so any drop is refused.
        const uint32_t mipCount = (header.dwFlags & Dds::kFlagMipMapCount) ? header.dwMipMapCount : 1;
        if (dropped >= mipCount)
            return TooFewLevels();
        // Size must hit a level exactly: width 1000, size 300 stops at 250 and is refused.
        if ((header.dwWidth >> dropped) != uint32_t(size))
            return BadSize();
        if (desc.blockSize == 0)
            return Refuse("Unsupported dds pixel format; Its mipmap sizes are unknown", "Unsupported dds pixel format");
        const bool cube = (header.dwCaps2 & Dds::kCaps2CubeMap) || (dx10 && (extension.miscFlag & Dds::kMiscTextureCube));
        const bool volume = (header.dwCaps2 & Dds::kCaps2Volume) || ((header.dwFlags & Dds::kFlagDepth) && header.dwDepth > 1) ||
                            (dx10 && extension.resourceDimension == Dds::kResourceDimensionTexture3D);
        const bool array = dx10 && extension.arraySize > 1;
        if (cube || volume || array)
            return Refuse("Unsupported dds layout; Only a single 2D texture can be truncated", "Unsupported dds layout");
        // A zero height or a count beyond what the largest side allows is refused, which also
        // bounds the level loop below.
        if (header.dwHeight == 0 || mipCount > Dds::MaxMipCount(header.dwWidth > header.dwHeight ? header.dwWidth : header.dwHeight))
            return Refuse("Invalid dds header; Its mipmap count does not fit its size", "Invalid dds header");

        // The dropped levels and the kept chain, by their exact sizes: the copy's header must
        // describe bytes that are all there.
        unsigned __int128 droppedBytes = 0;
        unsigned __int128 keptBytes = 0;
        // Bytes past the end of the chain are allowed; they are copied along with the kept levels.
        for (uint32_t i = 0; i < mipCount; ++i)
            (i < dropped ? droppedBytes : keptBytes) += LevelBytes(header, i, desc);
        if (droppedBytes + keptBytes > rest)
            return TooFewLevels();
        // Fits 64 bits, since the sum was checked against rest.
        skip = uint64_t(droppedBytes);

        copy.dwWidth = header.dwWidth >> dropped;
        // The width needs no floor: it equals size, at least 1.
        copy.dwHeight = header.dwHeight >> dropped ? header.dwHeight >> dropped : 1;
        // mipCount equals dwMipMapCount here, since a file without the flag was refused above.
        copy.dwMipMapCount = header.dwMipMapCount - dropped;
        // A row pitch for uncompressed formats, e.g. width 250 at 24 bits gives (6000 + 7) / 8 =
        // 750. Block formats get the new top level's size; otherwise the old value shrinks by a
        // quarter per dropped level.
        if ((header.dwFlags & Dds::kFlagPitch) && desc.blockSize == 1)
            copy.dwPitchOrLinearSize = uint32_t((uint64_t(copy.dwWidth) * uint64_t(desc.bitsPerPixel) + 7) / 8);
        else if ((header.dwFlags & Dds::kFlagLinearSize) || desc.blockSize > 1)
            copy.dwPitchOrLinearSize = uint32_t(LevelBytes(header, dropped, desc));
        else
            copy.dwPitchOrLinearSize = header.dwPitchOrLinearSize >> (2 * dropped);
    }

    const uint64_t count = rest - skip;
    // The kept bytes can be as large as the file: a failed allocation is an error, not a crash.
    std::unique_ptr<uint8_t[]> buffer(count <= SIZE_MAX ? new (std::nothrow) uint8_t[count ? size_t(count) : 1] : nullptr);
    if (!buffer)
        return ReportError(Errors::OutOfMemory, "no room for the %llu bytes of %s", (unsigned long long)count, source);
    if (ErrorKind kind = block->Read(headerSize + skip, buffer.get(), count))
        return kind;

    RefPtr<VEK::BlockPersistStreamWrite> stream;
    // Opened only after every check and the source read have passed.
    if (ErrorKind kind = OpenFileForWrite(&stream, destination))
        return kind;
    // The last buffered bytes reach the file at the flush; a failure must not pass for success,
    // nor leave a partial copy behind.
    ErrorKind kind = stream->AppendBytes(&magic, sizeof(magic));
    // Each step runs only while the ones before succeeded, so the first failure is the one
    // returned.
    if (!kind)
        kind = stream->AppendBytes(&copy, sizeof(copy));
    if (!kind && dx10)
        kind = stream->AppendBytes(&extension, sizeof(extension));
    if (!kind)
        kind = stream->AppendBytes(buffer.get(), count);
    if (!kind)
        kind = stream->Flush(false);
    if (!kind)
        kind = CheckFileWriteInPlace(stream.Get());
    if (kind)
        DiscardFileWrite(&stream);
    return kind;
}

// GIF: the decoder reads the first image of a file, and before it reads anything past the
// header it allocates the whole logical screen (nine bytes a texel). The image's LZW codes are
// drawn into its frame in order; where the data ends (its sub-blocks' terminator, an end code,
// or the end of the file, past which the decoder reads zeros as data) the frame's remaining
// texels keep the screen's transparent black. So the first image must reach the decoder whole:
// the check follows the decoder's reading of the blocks before it (extensions, the image
// descriptor and its colour table, all inside the file) and walks its LZW codes as the decoder
// does, adding up the length of each code's string without drawing it, and refuses a file
// whose codes from the file's own bytes do not cover every texel of the frame. It goes on to
// the end of the image's data, so that a file the decoder would fail on there is refused before
// the decoder allocates its screen. A small frame on a large screen is what the file says and
// goes to the decoder.
#include "image/DecoderInputFormats.h"

#include <array>

namespace DecoderInput {

namespace {

constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint32_t kMaxRootBits = 12;
constexpr uint32_t kMaxCodes = 8192;  // the decoder's table; one more entry fails it
constexpr uint32_t kWidestCodeStep = 0x0FFF;

// Skips the sub-blocks from the cursor up to and including their terminator (a zero length;
// the end of the file reads as one).
void SkipSubBlocks(DecoderCursor& c)
{
    for (uint32_t length = c.Get8(); length != 0; length = c.Get8())
        c.Skip(length);
}

// The frame's image data: false where the decoder fails on it, else *covered tells whether the
// strings of the codes read from the file's own bytes add up to `texels`.
bool WalkLzw(DecoderCursor& c, uint64_t texels, bool* covered)
{
    const uint32_t rootBits = c.Get8();
    if (rootBits > kMaxRootBits)
        return false;
    const uint32_t clear = 1u << rootBits;
    // The length of each code's string; the decoder keeps the strings themselves.
    std::array<uint32_t, kMaxCodes> lengths;
    for (uint32_t code = 0; code < clear; ++code)
        lengths[code] = 1;
    uint32_t codeBits = rootBits + 1;
    uint32_t codeMask = (1u << codeBits) - 1;
    uint32_t available = clear + 2;
    int64_t previous = -1;
    bool first = true;  // the data must start with a clear code
    uint32_t bits = 0;
    uint32_t validBits = 0;
    uint32_t blockLeft = 0;
    uint64_t drawn = 0;
    uint64_t realBits = 0;  // bits in `bits` that came from the file, ahead of any zeros past its end
    *covered = texels == 0;
    for (;;) {
        if (validBits < codeBits) {
            if (blockLeft == 0) {
                blockLeft = c.Get8();  // 0 past the end
                if (blockLeft == 0)
                    return true;
            }
            --blockLeft;
            if (!c.AtEnd())
                realBits += 8;
            bits |= uint32_t(c.Get8()) << validBits;
            validBits += 8;
            continue;
        }
        const uint32_t code = bits & codeMask;
        bits >>= codeBits;
        validBits -= codeBits;
        const bool real = realBits >= codeBits;
        realBits = real ? realBits - codeBits : 0;
        if (code == clear) {
            codeBits = rootBits + 1;
            codeMask = (1u << codeBits) - 1;
            available = clear + 2;
            previous = -1;
            first = false;
        } else if (code == clear + 1) {
            return true;  // the decoder skips the rest of the data
        } else if (code <= available) {
            if (first)
                return false;
            if (previous >= 0) {
                if (available + 1 > kMaxCodes)
                    return false;
                lengths[available++] = lengths[previous] + 1;
            } else if (code == available) {
                return false;
            }
            drawn += lengths[code];
            if (real && drawn >= texels)
                *covered = true;
            if ((available & codeMask) == 0 && available <= kWidestCodeStep) {
                ++codeBits;
                codeMask = (1u << codeBits) - 1;
            }
            previous = code;
        } else {
            return false;
        }
    }
}

} // namespace

bool CheckGif(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    c.Skip(6);  // "GIF87a" or "GIF89a"
    const uint32_t screenWidth = c.Get16Le();
    const uint32_t screenHeight = c.Get16Le();
    const uint32_t flags = c.Get8();
    c.Skip(2);  // background index, aspect ratio
    const bool globalTable = flags & 0x80;
    if (globalTable)
        c.Skip(3 * (int64_t(2) << (flags & 7)));
    for (;;) {
        const uint32_t tag = c.Get8();
        if (tag == kExtension) {
            if (c.Get8() == kGraphicControl) {
                const uint32_t length = c.Get8();
                if (length != 4) {
                    c.Skip(length);  // and the decoder goes on to the next block from there
                    continue;
                }
                c.Skip(4);
            }
            SkipSubBlocks(c);
            continue;
        }
        if (tag != kImageDescriptor)
            return false;  // the trailer or anything else: the decoder makes no image of it
        const uint32_t x = c.Get16Le();
        const uint32_t y = c.Get16Le();
        const uint32_t width = c.Get16Le();
        const uint32_t height = c.Get16Le();
        if (x + width > screenWidth || y + height > screenHeight)
            return false;
        const uint32_t localFlags = c.Get8();
        if (localFlags & 0x80)
            c.Skip(3 * (int64_t(2) << (localFlags & 7)));
        else if (!globalTable)
            return false;
        // Everything up to the image data must lie inside the file: past its end the decoder
        // takes zeros for colours and for the data's code size.
        if (c.AtEnd())
            return false;
        bool covered = false;
        return WalkLzw(c, uint64_t(width) * height, &covered) && covered;
    }
}

} // namespace DecoderInput

// Radiance HDR files. The decoder reads flat pixels four bytes at a time into a buffer it leaves
// as it was when the file ends early, and reads run-length scanlines byte by byte, taking a 0
// for every byte past the end: a zero count there never advances, so it would wait forever.
// The check takes the decoder's steps through the header and every scanline and refuses a file
// that ends before the decoder is done with it; each step reads at least one byte, so it ends.
#include "image/DecoderInputFormats.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace DecoderInput {

namespace {

constexpr uint32_t kTokenLimit = 1024;  // the decoder's line buffer
constexpr long kMaxSide = 1 << 24;

// One header line as the decoder reads it: up to the newline or the end of the file, cut at
// its buffer's length (the rest of a long line is skipped).
std::string Token(DecoderCursor& c)
{
    std::string token;
    char ch = char(c.Get8());
    while (!c.AtEnd() && ch != '\n') {
        token += ch;
        if (token.size() == kTokenLimit - 1) {
            while (!c.AtEnd() && c.Get8() != '\n') {
            }
            break;
        }
        ch = char(c.Get8());
    }
    return token;
}

} // namespace

bool CheckHdr(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    Token(c);  // "#?RADIANCE" or "#?RGBE", as recognised
    bool rgbe = false;
    // The decoder compares its lines as C strings: a line ends at its first NUL.
    for (std::string token = Token(c); token.c_str()[0] != 0; token = Token(c))
        rgbe = rgbe || std::strcmp(token.c_str(), "FORMAT=32-bit_rle_rgbe") == 0;
    if (!rgbe)
        return true;  // the decoder refuses it
    const std::string layout = Token(c);
    if (std::strncmp(layout.c_str(), "-Y ", 3) != 0)
        return true;
    char* rest = nullptr;
    const long height = std::strtol(layout.c_str() + 3, &rest, 10);
    while (*rest == ' ')
        ++rest;
    if (std::strncmp(rest, "+X ", 3) != 0)
        return true;
    const long width = std::strtol(rest + 3, nullptr, 10);
    // The decoder keeps both in an int; beyond its limits, or not positive, it reads nothing.
    if (int32_t(width) <= 0 || int32_t(height) <= 0 || int32_t(width) > kMaxSide || int32_t(height) > kMaxSide)
        return true;
    const uint64_t w = uint64_t(int32_t(width));
    const uint64_t h = uint64_t(int32_t(height));

    if (w < 8 || w >= 32768)
        return c.Holds(w * h * 4);
    for (uint64_t row = 0; row < h; ++row) {
        if (!c.Holds(3))
            return false;
        const uint32_t c1 = c.Get8();
        const uint32_t c2 = c.Get8();
        uint32_t length = c.Get8();
        if (c1 != 2 || c2 != 2 || (length & 0x80)) {
            // Not run-length: the decoder starts again from the second pixel and reads the
            // whole image flat, after this pixel's last byte.
            return c.Holds(1 + (w * h - 1) * 4);
        }
        if (!c.Holds(1))
            return false;
        length = length << 8 | c.Get8();
        if (length != w)
            return true;
        for (int component = 0; component < 4; ++component) {
            for (uint64_t x = 0; x < w;) {
                if (!c.Holds(1))
                    return false;
                uint64_t count = c.Get8();
                if (count > 128) {
                    if (!c.Holds(1))
                        return false;
                    c.Get8();
                    count -= 128;
                } else {
                    if (!c.Holds(count))
                        return false;
                    c.Skip(int64_t(count));
                }
                if (count > w - x)
                    return true;  // the decoder refuses the run
                x += count;
            }
        }
    }
    return true;
}

} // namespace DecoderInput

#include "image/RadianceScanlines.h"

#include <cstdlib>
#include <cstring>

namespace {

// The decoder's reader over memory: a read past the end gives 0 and does not move.
class Reader {
public:
    Reader(const uint8_t* bytes, uint64_t size) : m_at(bytes), m_end(bytes + size) {}

    bool AtEnd() const { return m_at >= m_end; }
    uint64_t Left() const { return uint64_t(m_end - m_at); }
    uint8_t Get() { return m_at < m_end ? *m_at++ : 0; }
    void Skip(uint64_t count) { m_at += count; }  // count <= Left()

    // One header line as the decoder cuts it: up to its line end, at most kLine - 1 characters
    // kept and the rest of a longer line skipped. line has kLine characters.
    static constexpr int kLine = 1024;
    void Token(char* line)
    {
        int length = 0;
        char c = char(Get());
        while (!AtEnd() && c != '\n') {
            line[length++] = c;
            if (length == kLine - 1) {
                while (!AtEnd() && Get() != '\n') {
                }
                break;
            }
            c = char(Get());
        }
        line[length] = 0;
    }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

// The header up to and including the resolution line; false where the decoder refuses it.
bool ReadHeader(Reader& reader, int64_t& width, int64_t& height)
{
    char line[Reader::kLine];
    reader.Token(line);
    if (std::strcmp(line, "#?RADIANCE") != 0 && std::strcmp(line, "#?RGBE") != 0)
        return false;
    bool rgbe = false;
    for (;;) {
        reader.Token(line);
        if (line[0] == 0)
            break;
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe") == 0)
            rgbe = true;
    }
    if (!rgbe)
        return false;
    reader.Token(line);
    if (std::strncmp(line, "-Y ", 3) != 0)
        return false;
    char* token = line + 3;
    height = int(std::strtol(token, &token, 10));  // the decoder keeps an int
    while (*token == ' ')
        ++token;
    if (std::strncmp(token, "+X ", 3) != 0)
        return false;
    width = int(std::strtol(token + 3, nullptr, 10));
    return width > 0 && height > 0;
}

// One channel of a run-length scanline: runs (count above 128, then the value) and literal
// spans (count, then that many values), each count at least 1 and within the scanline.
bool ReadChannel(Reader& reader, int64_t width)
{
    int64_t filled = 0;
    while (filled < width) {
        if (reader.AtEnd())
            return false;
        int64_t count = reader.Get();
        uint64_t payload = uint64_t(count);
        if (count > 128) {
            count -= 128;
            payload = 1;
        }
        if (count == 0 || count > width - filled || reader.Left() < payload)
            return false;
        reader.Skip(payload);
        filled += count;
    }
    return true;
}

} // namespace

bool RadianceScanlinesComplete(const uint8_t* bytes, uint64_t size)
{
    Reader reader(bytes, size);
    int64_t width = 0, height = 0;
    if (!ReadHeader(reader, width, height))
        return false;
    // Both sides are below 2^31, so texel and byte counts fit 64 bits.
    const uint64_t texels = uint64_t(width) * uint64_t(height);
    if (width < 8 || width >= 32768)
        return reader.Left() / 4 >= texels;  // flat texels of 4 bytes
    for (int64_t y = 0; y < height; ++y) {
        if (reader.Left() < 4)
            return false;
        const uint8_t c1 = reader.Get(), c2 = reader.Get(), high = reader.Get();
        if (c1 != 2 || c2 != 2 || (high & 0x80)) {
            // A scanline that does not start like a run-length one is the first flat texel;
            // the decoder then reads the whole image flat from its second texel on.
            reader.Skip(1);
            return reader.Left() / 4 >= texels - 1;
        }
        if ((int64_t(high) << 8 | reader.Get()) != width)
            return false;
        for (int channel = 0; channel < 4; ++channel)
            if (!ReadChannel(reader, width))
                return false;
    }
    return true;
}

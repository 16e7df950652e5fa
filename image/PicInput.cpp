// Softimage PIC: a list of channel packets, then every row as one run of data per packet
// (uncompressed, pure run-length or mixed). The decoder allocates the whole image before it reads
// a row, and when a row runs out of bytes it fails in a way that cannot be recovered from (it
// converts the buffer it has just freed). So the check walks every packet of every row the way
// the decoder does, without the image, and refuses the file unless the walk reaches the end of
// the last row. The packets together must also set red, green and blue: the decoder fills a
// channel no packet names with white, a colour the file never gave.
#include "image/DecoderInputFormats.h"

#include <bit>
#include <climits>

namespace DecoderInput {

namespace {

constexpr uint32_t kMaxPackets = 10;        // the decoder refuses more
constexpr uint64_t kMaxImageBytes = INT_MAX; // and larger images (4 bytes a texel while it reads)
constexpr uint32_t kColourChannels = 0xE0;   // the red, green and blue bits of a packet's channel mask

enum PacketType : uint8_t { Uncompressed = 0, PureRunLength = 1, MixedRunLength = 2 };

struct Packet {
    uint8_t type;
    uint32_t valueBytes;  // bytes of one value: one per channel the packet names
};

// Values of a packet: the decoder stops before each byte that is not there.
bool ReadValue(DecoderCursor& c, uint64_t valueBytes)
{
    if (!c.Holds(valueBytes))
        return false;
    c.Skip(valueBytes);
    return true;
}

// A run's count byte: the decoder stops when the file ends with it.
bool ReadCount(DecoderCursor& c, uint32_t* count)
{
    *count = c.Get8();
    return !c.AtEnd();
}

bool WalkRow(DecoderCursor& c, const Packet& packet, uint32_t width)
{
    switch (packet.type) {
    case Uncompressed:
        return ReadValue(c, uint64_t(width) * packet.valueBytes);
    case PureRunLength:
        for (uint32_t left = width; left > 0;) {
            uint32_t count;
            if (!ReadCount(c, &count) || !ReadValue(c, packet.valueBytes))
                return false;
            left -= count < left ? count : left;
        }
        return true;
    case MixedRunLength:
        for (uint32_t left = width; left > 0;) {
            uint32_t count;
            if (!ReadCount(c, &count))
                return false;
            if (count >= 128) {
                count = count == 128 ? c.Get16Be() : count - 127;
                if (count > left || !ReadValue(c, packet.valueBytes))
                    return false;
            } else {
                ++count;
                if (count > left || !ReadValue(c, uint64_t(count) * packet.valueBytes))
                    return false;
            }
            left -= count;
        }
        return true;
    default:
        return false;
    }
}

} // namespace

bool CheckPic(const uint8_t* bytes, uint64_t size)
{
    DecoderCursor c(bytes, size);
    c.Skip(92);  // magic, version, comment, "PICT"
    const uint32_t width = c.Get16Be();
    const uint32_t height = c.Get16Be();
    if (c.AtEnd() || uint64_t(width) * height * 4 > kMaxImageBytes)
        return false;
    c.Skip(8);  // ratio, fields, padding

    Packet packets[kMaxPackets];
    uint32_t count = 0;
    uint32_t channels = 0;
    for (bool chained = true; chained;) {
        if (count == kMaxPackets)
            return false;
        chained = c.Get8() != 0;
        const uint32_t bits = c.Get8();
        const uint8_t type = c.Get8();
        const uint8_t mask = c.Get8();
        if (c.AtEnd() || bits != 8)
            return false;
        packets[count++] = {type, uint32_t(std::popcount(uint32_t(mask & 0xF0)))};
        channels |= mask;
    }
    if ((channels & kColourChannels) != kColourChannels)
        return false;
    // Every row takes at least one byte (a packet naming a colour reads a value or a count per
    // row), so the walk ends within the file's size.
    for (uint32_t y = 0; y < height && width > 0; ++y)
        for (uint32_t p = 0; p < count; ++p)
            if (!WalkRow(c, packets[p], width))
                return false;
    return true;
}

} // namespace DecoderInput

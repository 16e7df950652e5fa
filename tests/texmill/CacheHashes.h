#pragma once
// The cache's keys as the converter's runs name them, worked out independently of the
// converter: content hashes as text, and a run's process hash from its settings and source.
#include "blocks/HashStream.h"

#include <string>

namespace TexmillTest {

// XXH3-128 of bytes as 32 uppercase hexadecimal characters, bytes in memory order.
inline std::string Hex(const std::string& bytes)
{
    const Hash128 h = VEK::HashBytes(bytes.data(), bytes.size());
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : h.bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The key of a run's record: version 7, the settings text, the source's content hash, then
// the text naming how the source is decoded (nothing for the ordinary image road).
inline std::string ProcessHex(const std::string& settings, const std::string& source, const std::string& road = "")
{
    return Hex(std::string("\x07\x00\x00\x00", 4) + settings + FromHex(Hex(source)) + road);
}

} // namespace TexmillTest

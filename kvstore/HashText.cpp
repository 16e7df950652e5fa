/*
 * Converts hashes to and from their hexadecimal text form.
 */
#include "kvstore/HashText.h"

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string HashToHex(const Hash128& hash)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * sizeof(hash.bytes), '0');
    for (size_t i = 0; i < sizeof(hash.bytes); ++i) {
        // Example: byte 0x3C gives '3' from its high nibble and 'C' from its low one.
        text[2 * i] = kDigits[hash.bytes[i] >> 4];
        text[2 * i + 1] = kDigits[hash.bytes[i] & 15];
    }
    return text;
}

Hash128 HexToHash(const std::string& text)
{
    Hash128 hash{};
    if (text.size() < 2 * sizeof(hash.bytes))
        return Hash128{};
    for (size_t i = 0; i < sizeof(hash.bytes); ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        // One bad digit, such as 'G' or a space, rejects the whole text, so a partly read hash is
        // never returned.
        if (high < 0 || low < 0)
            return Hash128{};
        hash.bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return hash;
}

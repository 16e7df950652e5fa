/*
 * Converts between UTF-8 and UTF-16 without validating the input. Utf8ToUtf16 decodes each lead
 * byte and its continuation bytes into one 16-bit unit, and Utf16ToUtf8 encodes each unit as one
 * to three bytes.
 */
#include "core/Utf.h"

namespace Errors {
const char Utf8BufferOverflow[] = "UTF8 buffer overflow";
}

namespace {

constexpr uint64_t kWholeText = ~uint64_t{0};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

ErrorKind Utf8ToUtf16(const char* src, uint16_t* dst, uint16_t* dstEnd, uint64_t count)
{
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const bool wholeText = count == kWholeText;
    if (wholeText) {
        // Code points are counted as non-continuation bytes, plus 1 for the terminator: "aé" (61
        // C3 A9) gives 3.
        count = 1;
        for (const unsigned char* p = s; *p; ++p)
            if (!IsContinuation(*p))
                ++count;
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (dst == dstEnd)
            return Errors::Utf8BufferOverflow;
        const unsigned char lead = *s++;
        if (lead < 0x80) {
            *dst++ = lead;
            // The terminator ends every conversion: on malformed input the whole-text count can
            // exceed what the sequences hold, and a count larger than the text must not carry
            // the conversion into the bytes after it.
            if (lead == 0)
                return nullptr;
            continue;
        }
        int n = 0;
        // n is the number of leading 1 bits. 0xFF gives 8 and decodes to 0, and a stray
        // continuation byte (n = 1) decodes alone to its low 6 bits.
        while (n < 8 && (lead & (0x80u >> n)))
            ++n;
        uint32_t value = n < 8 ? lead & (0x7Fu >> n) : 0;
        for (int k = 1; k < n && *s; ++k)
            value = (value << 6) | (*s++ & 0x3Fu);
        *dst++ = static_cast<uint16_t>(value);
    }
    return nullptr;
}

ErrorKind Utf16ToUtf8(uint64_t count, const uint16_t* src, char* dst, char* dstEnd)
{
    for (uint64_t i = 0; i <= count; ++i) {
        const uint32_t u = src[i];
        // Every 16-bit unit fits in 3 bytes, so no 4-byte sequence is ever written.
        const int bytes = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (dstEnd - dst < bytes)
            return Errors::Utf8BufferOverflow;
        if (bytes == 1) {
            *dst++ = static_cast<char>(u);
        } else if (bytes == 2) {
            *dst++ = static_cast<char>(0xC0 | (u >> 6));
            *dst++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *dst++ = static_cast<char>(0xE0 | (u >> 12));
            *dst++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return nullptr;
}

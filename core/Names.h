#pragma once
// Interned names: texts stored once in a process-wide table and handled as 32-bit values.
// Bits 0-15 hold the page index, bits 16-31 the byte offset of the text in that page;
// 0 means no name. Equal texts always get the same handle; the table only grows.
#include <cstdint>

using NameHandle = uint32_t;

// Writes the handle of text to *out and returns out. Null, empty and texts of 65535 bytes or
// more give 0.
NameHandle* InternName(NameHandle* out, const char* text);

// Convenience form of the above.
inline NameHandle InternName(const char* text)
{
    NameHandle h;
    return *InternName(&h, text);
}

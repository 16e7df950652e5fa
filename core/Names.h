#pragma once
// Interned names: texts stored once in a process-wide table and handled as 32-bit values.
// Bits 0-15 hold the page index, bits 16-31 the byte offset of the text in that page;
// 0 means no name. Equal texts always get the same handle; the table only grows, in pages of
// 64 KiB, at most 512 of them (a text that would need a page beyond them gets 0).
// Safe for concurrent use: lookups share a reader-writer lock, insertions hold it exclusively.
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

// The hash by which the table indexes a text: h = 5381, then h = h * 33 XOR each byte taken as
// a signed byte, in unsigned 32-bit arithmetic, up to the terminator.
uint32_t NameHash(const char* text);

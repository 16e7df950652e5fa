#pragma once
// Conversions between UTF-8 and UTF-16 for the log and the thread names. Only the Basic
// Multilingual Plane is represented: a code point above U+FFFF keeps its low 16 bits, and each
// surrogate half is encoded on its own. File-system paths have conversions of their own.
#include "core/ErrorKind.h"

#include <cstdint>

namespace Errors {
extern const char Utf8BufferOverflow[];  // "UTF8 buffer overflow"
}

// Converts count code points of src into dst, or, when count is all ones, all of src including
// its terminator. Returns Errors::Utf8BufferOverflow (without recording details) when dst
// reaches dstEnd first; what was written stays, unterminated. A sequence never reads past a
// zero byte, and the converted terminator ends the conversion whatever count says, so neither
// malformed input nor a count larger than the text carries it beyond the terminator.
ErrorKind Utf8ToUtf16(const char* src, uint16_t* dst, uint16_t* dstEnd, uint64_t count);

// Converts count + 1 units of src (the text and, normally, its terminator) into dst. Returns
// Errors::Utf8BufferOverflow when a unit's bytes would pass dstEnd, leaving the bytes already
// written; the output is terminated only by the converted terminator unit.
ErrorKind Utf16ToUtf8(uint64_t count, const uint16_t* src, char* dst, char* dstEnd);

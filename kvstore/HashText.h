#pragma once
// The text form of a Hash128: 32 uppercase hexadecimal characters, two per byte, bytes in
// memory order, high nibble first. It names node records and content objects in the stores.
// The all-zero hash stands for "no hash" everywhere: a missing or unreadable file hashes to it.
#include "blocks/HashStream.h"

#include <cstring>
#include <string>

std::string HashToHex(const Hash128& hash);

// Reads the first 32 characters of text as 16 bytes, either letter case. A text shorter than
// 32 characters or holding anything but hexadecimal digits among its first 32 gives the zero
// hash; characters after the 32nd are not looked at.
Hash128 HexToHash(const std::string& text);

inline bool SameHash(const Hash128& a, const Hash128& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

inline bool IsZeroHash(const Hash128& hash)
{
    return SameHash(hash, Hash128{});
}

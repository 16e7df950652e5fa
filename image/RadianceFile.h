#pragma once
// Whether bytes start like a Radiance RGBE file ("#?RADIANCE\n" or "#?RGBE\n"), the one common
// format whose pixels carry more range than 8 bits. Only the first bytes are looked at; a
// buffer too short for a signature is not one.
#include <cstdint>

bool IsRadianceFile(const uint8_t* bytes, uint64_t size);

// Bytes a caller must offer to have every signature looked at.
constexpr uint64_t kRadianceSignatureBytes = 11;

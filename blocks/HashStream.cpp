#include "blocks/HashStream.h"

namespace VEK {

HashXXH3_128::HashXXH3_128() : digest{}
{
    XXH3_128bits_reset(&state);
}

void HashXXH3_128::Update(const void* data, uint64_t size)
{
    // The only failure xxHash reports is a null state, which cannot happen here.
    (void)XXH3_128bits_update(&state, data, static_cast<size_t>(size));
}

Blob HashXXH3_128::Final()
{
    const XXH128_hash_t h = XXH3_128bits_digest(&state);
    // Little-endian halves, low first, whatever the host's byte order.
    for (int i = 0; i < 8; ++i) {
        digest.bytes[i] = static_cast<uint8_t>(h.low64 >> (8 * i));
        digest.bytes[8 + i] = static_cast<uint8_t>(h.high64 >> (8 * i));
    }
    return Blob{digest.bytes, sizeof(digest.bytes)};
}

Hash128 HashBytes(const void* data, uint64_t size)
{
    HashXXH3_128 hasher;
    hasher.Update(data, size);
    hasher.Final();
    return hasher.digest;
}

} // namespace VEK

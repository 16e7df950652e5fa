#pragma once
// Streaming content hashes. Feeders push bytes through the HashStream interface; Final returns
// a view of the digest that stays valid as long as the hasher. Final does not reset the state:
// more Updates continue the same stream. HashXXH3_128 is XXH3 128-bit, seed 0, default secret.
#include "blocks/Blob.h"

#ifndef XXH_STATIC_LINKING_ONLY
#define XXH_STATIC_LINKING_ONLY  // the state is held by value
#endif
#include <xxhash.h>

#include <cstdint>

// The 16-byte XXH3-128 value as held in memory: the low 64-bit half, then the high half, each
// little-endian. All zero means "no hash".
struct Hash128 {
    uint8_t bytes[16];
};
static_assert(sizeof(Hash128) == 16);

namespace VEK {

// Lives on its users' stack frames; deliberately no virtual destructor.
struct HashStream {
    virtual void Update(const void* data, uint64_t size) = 0;
    virtual Blob Final() = 0;
};

struct HashXXH3_128 : HashStream {
    HashXXH3_128();
    void Update(const void* data, uint64_t size) override;
    Blob Final() override;

    alignas(64) XXH3_state_t state;
    Hash128 digest;
};

// XXH3-128 of size bytes at data, in one call.
Hash128 HashBytes(const void* data, uint64_t size);

} // namespace VEK

#pragma once
// A view of bytes owned by someone else: a data pointer and a 64-bit size. Hash values and the
// key-value store's values are passed this way.
#include <cstdint>

struct Blob {
    const uint8_t* data;
    uint64_t size;
};

#pragma once
// Giving memory's pages back to the system while keeping the memory: the whole pages inside a
// range of the caller's writable memory lose their contents, the system takes back the physical
// memory behind them, and the next touch of one finds it filled with zeros. Bytes of the range
// that share a page with bytes outside it are left as they are. The range stays the caller's to
// use or free.
#include <cstdint>

namespace Platform {

void DiscardPages(void* bytes, uint64_t size);

} // namespace Platform

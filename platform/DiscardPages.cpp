#include "platform/DiscardPages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Platform {

void DiscardPages(void* bytes, uint64_t size)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + size) & ~(page - 1);
    // Private memory hands its pages back as asked; a refusal only leaves them in place.
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

} // namespace Platform

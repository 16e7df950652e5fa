// Discarded pages: the whole pages inside the range read as zeros and stay writable; bytes that
// share a page with bytes outside the range, and every byte outside it, keep their values.
#include "platform/DiscardPages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

TEST(DiscardPages, WholePagesInsideTheRangeReadAsZerosAndTheRestIsKept)
{
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t pages = 5;
    const struct {
        const char* name;
        uint64_t from;  // bytes from the start of the memory
        uint64_t size;
        uint64_t zerosFrom;
        uint64_t zerosTo;
    } cases[] = {
        {"two whole pages", page, 2 * page, page, 3 * page},
        {"from inside a page to inside another", page / 2, 3 * page, page, 3 * page},
        {"one page and a byte on each side", page - 1, page + 2, page, 2 * page},
        {"inside one page", page + 10, 100, 0, 0},
        {"across a page boundary, no whole page", page - 8, 16, 0, 0},
        {"empty", 2 * page, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* mapped = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* bytes = static_cast<uint8_t*>(mapped);
        std::memset(bytes, 0xA5, pages * page);
        Platform::DiscardPages(bytes + c.from, c.size);
        uint64_t wrong = 0;
        for (uint64_t i = 0; i < pages * page; ++i)
            wrong += bytes[i] != (i >= c.zerosFrom && i < c.zerosTo ? 0 : 0xA5) ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
        std::memset(bytes + c.from, 0x5A, c.size);
        for (uint64_t i = c.from; i < c.from + c.size; ++i)
            wrong += bytes[i] != 0x5A ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
        ::munmap(mapped, pages * page);
    }
}

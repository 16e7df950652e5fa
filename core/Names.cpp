// The process-wide name table: 64 KiB pages of terminated texts and an index of handles hashed
// by their texts. Lookups share the lock; insertions hold it exclusively.
#include "core/Names.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "core/RobinHoodTable.h"

namespace {

constexpr uint32_t kPageSize = 65536;
constexpr uint32_t kMaxPages = 512;

struct NameTable;
NameTable& Table();

const char* TextOf(NameHandle handle);

struct NameIndexHash {
    uint64_t operator()(const char* text) const { return NameHash(text); }
    uint64_t operator()(NameHandle handle) const { return NameHash(TextOf(handle)); }
};

struct NameIndexEq {
    bool operator()(NameHandle a, NameHandle b) const { return a == b; }
    bool operator()(NameHandle a, const char* text) const { return std::strcmp(TextOf(a), text) == 0; }
};

struct NameTable {
    uint16_t pageCount = 0;
    char* pages[kMaxPages] = {};
    uint32_t currentOffset = 0;
    std::shared_mutex* lock = nullptr;
    RobinHoodTable<NameHandle, NameIndexHash, NameIndexEq>* index = nullptr;

    NameTable()
    {
        lock = new std::shared_mutex();
        pages[0] = new char[kPageSize];
        pageCount = 1;
        pages[0][0] = 0;  // offset 0 of the first page is never a text, so handle 0 names nothing
        currentOffset = 1;
        index = new RobinHoodTable<NameHandle, NameIndexHash, NameIndexEq>();
    }
};

// Created by the first interning, thread-safely, and never destroyed: handles stay valid until
// the process ends.
NameTable& Table()
{
    static NameTable* s_table = new NameTable();
    return *s_table;
}

const char* TextOf(NameHandle handle)
{
    return Table().pages[handle & 0xFFFF] + (handle >> 16);
}

} // namespace

uint32_t NameHash(const char* text)
{
    uint32_t h = 5381;
    for (const char* p = text; *p; ++p)
        h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

NameHandle* InternName(NameHandle* out, const char* text)
{
    *out = 0;
    NameTable& table = Table();
    if (!text || !*text)
        return out;

    {
        std::shared_lock<std::shared_mutex> shared(*table.lock);
        auto* slot = table.index->Find(text);
        if (slot != table.index->End()) {
            *out = slot->Element();
            return out;
        }
    }

    size_t length = std::strlen(text);
    if (length + 1 >= kPageSize)
        return out;

    std::unique_lock<std::shared_mutex> exclusive(*table.lock);
    auto* slot = table.index->Find(text);
    if (slot != table.index->End()) {
        *out = slot->Element();
        return out;
    }
    if (table.currentOffset + length + 1 > kPageSize) {
        // The page table is full: refuse instead of writing past it.
        if (table.pageCount >= kMaxPages)
            return out;
        table.pages[table.pageCount] = new char[kPageSize];
        ++table.pageCount;
        table.currentOffset = 0;
    }
    NameHandle handle = static_cast<NameHandle>(table.pageCount - 1) | (table.currentOffset << 16);
    std::memcpy(table.pages[table.pageCount - 1] + table.currentOffset, text, length + 1);
    table.currentOffset += static_cast<uint32_t>(length + 1);
    table.index->Insert(handle);
    *out = handle;
    return out;
}

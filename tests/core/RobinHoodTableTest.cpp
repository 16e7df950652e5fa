#include "core/RobinHoodTable.h"

#include "core/Allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct IdentityHash {
    uint64_t operator()(uint64_t k) const { return k; }
};

using U64Table = RobinHoodTable<uint64_t, IdentityHash>;

// Every element sits at its home slot plus its distance, below the probe limit; the count is
// the number of occupied slots and the end mark is intact.
template <class Table, class HashFn>
void ExpectConsistent(const Table& table, HashFn hash)
{
    uint64_t occupied = 0;
    for (auto* slot = table.Begin(); slot != table.End(); ++slot) {
        if (slot->IsEmpty())
            continue;
        ++occupied;
        uint64_t index = static_cast<uint64_t>(slot - table.Begin());
        uint64_t home = table.HomeSlot(hash(slot->Element()));
        EXPECT_EQ(index, home + static_cast<uint64_t>(slot->distance));
        EXPECT_LT(slot->distance, table.ProbeLimit());
    }
    EXPECT_EQ(occupied, table.Count());
    EXPECT_EQ(table.End()->distance, 0);
    if (!table.IsSharedEmpty()) {
        EXPECT_LE(table.Count(), table.SlotCount() / 2);
    }
}

// Small keys whose identity hash has the given home slot in a table of 2^log2n slots.
std::vector<uint64_t> KeysWithHome(uint64_t home, int log2n, size_t count, uint64_t start = 1)
{
    std::vector<uint64_t> keys;
    for (uint64_t k = start; keys.size() < count; ++k)
        if (((k * 0x9E3779B97F4A7C15ull) >> (64 - log2n)) == home)
            keys.push_back(k);
    return keys;
}

TEST(RobinHoodTableTest, NewTableFindsNothingAndUsesSharedArray)
{
    U64Table table;
    EXPECT_TRUE(table.IsSharedEmpty());
    EXPECT_EQ(table.SlotCount(), 0u);
    EXPECT_EQ(table.Shift(), 63);
    EXPECT_EQ(table.ProbeLimit(), 3);
    EXPECT_EQ(table.End(), table.Begin() + 3);
    EXPECT_EQ(table.Find(uint64_t{7}), table.End());
    EXPECT_EQ(table.Find(uint64_t{0}), table.End());

    U64Table other;
    EXPECT_EQ(other.Begin(), table.Begin());  // one shared array per element type
    table.Clear();
    EXPECT_TRUE(table.IsSharedEmpty());
}

// While alive, stands in for the process allocator and counts the blocks that pass through it.
class CountingAllocator final : public VEK::IAllocator {
public:
    CountingAllocator() : m_inner(VEK::ReplaceProcessAllocatorForTest(this)) {}
    ~CountingAllocator() override { VEK::ReplaceProcessAllocatorForTest(m_inner); }
    void* Alloc(uint64_t size, uint64_t alignment) override
    {
        ++allocs;
        return m_inner->Alloc(size, alignment);
    }
    void Free(void* block) override
    {
        if (block)
            ++frees;
        m_inner->Free(block);
    }
    uint64_t GetSize(const void* block) override { return m_inner->GetSize(block); }
    void* Realloc(void* block, uint64_t size) override { return m_inner->Realloc(block, size); }
    void OnThreadStart() override {}
    void OnThreadExit() override {}

    int allocs = 0;
    int frees = 0;

private:
    VEK::IAllocator* m_inner;
};

// Empty tables live on the shared array: making, searching, clearing and destroying one costs
// no allocation and no free. The first insertion allocates the one array its destruction frees.
TEST(RobinHoodTableTest, TableThatNeverGrewAllocatesAndFreesNothing)
{
    U64Table::SharedEmptySlots();  // the shared array is built once per process, outside the count
    int allocs = 0, frees = 0, insertAllocs = 0, insertFrees = 0;
    {
        CountingAllocator counting;
        {
            U64Table table;
            (void)table.Find(uint64_t{7});
            table.Clear();
            table.Rehash(0);
        }
        allocs = counting.allocs;
        frees = counting.frees;
        {
            U64Table table;
            table.Insert(uint64_t{7});
            table.Insert(uint64_t{8});
        }
        insertAllocs = counting.allocs - allocs;
        insertFrees = counting.frees - frees;
    }
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(insertAllocs, 1);
    EXPECT_EQ(insertFrees, 1);
}

TEST(RobinHoodTableTest, FirstInsertMakesFourSlotsAndProbeRun)
{
    U64Table table;
    auto [slot, inserted] = table.Insert(uint64_t{42});
    EXPECT_TRUE(inserted);
    EXPECT_EQ(slot->Element(), 42u);
    EXPECT_FALSE(table.IsSharedEmpty());
    EXPECT_EQ(table.SlotCount(), 4u);
    EXPECT_EQ(table.ProbeLimit(), 4);
    EXPECT_EQ(table.Shift(), 62);
    // 4 slots plus the probe run: 8 slots in all, the last one being the end mark.
    EXPECT_EQ(table.End() - table.Begin(), 7);
    EXPECT_EQ(table.Find(uint64_t{42}), slot);
}

TEST(RobinHoodTableTest, GrowsWhenPassingHalfLoad)
{
    U64Table table;
    table.Insert(uint64_t{1});
    table.Insert(uint64_t{2});
    EXPECT_EQ(table.SlotCount(), 4u);
    table.Insert(uint64_t{3});  // 3 > 4 * 0.5
    EXPECT_EQ(table.SlotCount(), 8u);

    for (uint64_t k = 4; k <= 1000; ++k) {
        table.Insert(k);
        uint64_t expected = 4;
        while (k > expected / 2)
            expected *= 2;
        ASSERT_EQ(table.SlotCount(), expected) << "after " << k;
    }
    ExpectConsistent(table, IdentityHash());
    EXPECT_EQ(table.ProbeLimit(), 11);  // log2(2048)
}

TEST(RobinHoodTableTest, EqualElementIsNotInsertedAgain)
{
    RobinHoodSet<std::string> set;
    auto first = set.Insert(std::string("alpha"));
    set.Insert(std::string("beta"));
    auto again = set.Insert(std::string("alpha"));
    EXPECT_TRUE(first.second);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first, set.Find(std::string("alpha")));
    EXPECT_EQ(again.first->Element(), "alpha");
    EXPECT_EQ(set.Count(), 2u);
}

TEST(RobinHoodTableTest, SameHomeSlotGrowsInsteadOfPassingProbeLimit)
{
    U64Table table;
    table.Rehash(64);
    ASSERT_EQ(table.SlotCount(), 64u);
    ASSERT_EQ(table.ProbeLimit(), 6);
    auto keys = KeysWithHome(5, 6, 7);
    for (size_t i = 0; i < keys.size(); ++i) {
        table.Insert(keys[i]);
        ExpectConsistent(table, IdentityHash());
        if (i < 6) {
            EXPECT_EQ(table.SlotCount(), 64u) << i;
        }
    }
    EXPECT_GT(table.SlotCount(), 64u);  // the seventh would have been 6 slots from home
    for (uint64_t k : keys)
        EXPECT_NE(table.Find(k), table.End());
}

// The carried element of a displacement reaches the probe limit: key's insertion must grow the
// table without losing any element, whether or not the chain exchanged on its way.
TEST(RobinHoodTableTest, DisplacementReachingProbeLimitKeepsEveryElement)
{
    struct Case {
        const char* name;
        std::vector<uint64_t> homes;  // homes of the elements placed first, in order
        uint64_t keyHome;
    };
    const Case cases[] = {
        // slots 0-2 home 0, slots 3-6 home 3: key (home 2) takes slot 3, the carried element
        // meets distances 1, 2, 3 and reaches the limit 4.
        {"plain chain", {0, 0, 0, 3, 3, 3, 3}, 2},
        // slot 4 holds an element at its home: the carried element exchanges with it, and the
        // new carried element (home 4, after key's slot) then reaches the limit.
        {"chain with exchange", {2, 3, 4, 4, 4, 4}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        U64Table table;
        table.Rehash(16);
        ASSERT_EQ(table.ProbeLimit(), 4);
        std::vector<uint64_t> inserted;
        std::vector<uint64_t> next(16, 1);
        auto keyFor = [&](uint64_t home) {
            uint64_t k = KeysWithHome(home, 4, 1, next[home])[0];
            next[home] = k + 1;
            return k;
        };
        for (uint64_t home : c.homes) {
            uint64_t k = keyFor(home);
            table.Insert(k);
            inserted.push_back(k);
        }
        ASSERT_EQ(table.SlotCount(), 16u);
        uint64_t key = keyFor(c.keyHome);
        auto [slot, isNew] = table.Insert(key);
        inserted.push_back(key);
        EXPECT_TRUE(isNew);
        EXPECT_EQ(slot->Element(), key);
        EXPECT_EQ(table.SlotCount(), 32u);
        EXPECT_EQ(table.Count(), inserted.size());
        for (uint64_t k : inserted)
            EXPECT_NE(table.Find(k), table.End()) << k;
        ExpectConsistent(table, IdentityHash());
    }
}

TEST(RobinHoodTableTest, RandomInsertionsAreAllFoundAgain)
{
    // A weak hash (few distinct values per bucket range) makes long runs and many displacements.
    struct WeakHash {
        uint64_t operator()(uint64_t k) const { return k % 997; }
    };
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 20; ++round) {
        RobinHoodTable<uint64_t, WeakHash> table;
        std::set<uint64_t> reference;
        for (int i = 0; i < 400; ++i) {
            uint64_t k = rng() % 3000;
            auto [slot, isNew] = table.Insert(k);
            EXPECT_EQ(isNew, reference.insert(k).second);
            EXPECT_EQ(slot->Element(), k);
        }
        ExpectConsistent(table, WeakHash());
        EXPECT_EQ(table.Count(), reference.size());
        for (uint64_t k : reference)
            EXPECT_NE(table.Find(k), table.End());
        EXPECT_EQ(table.Find(uint64_t{5000}), table.End());
    }
}

TEST(RobinHoodTableTest, ClearKeepsTheArrayAndDestroysElements)
{
    RobinHoodSet<std::string> set;
    for (int i = 0; i < 20; ++i)
        set.Insert(std::string(40, static_cast<char>('a' + i)));  // heap strings: leaks would show
    uint64_t slots = set.SlotCount();
    auto* array = set.Begin();
    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_EQ(set.SlotCount(), slots);
    EXPECT_EQ(set.Begin(), array);
    EXPECT_EQ(set.Find(std::string(40, 'a')), set.End());
    EXPECT_TRUE(set.Insert(std::string(40, 'a')).second);
    EXPECT_EQ(set.Count(), 1u);
}

TEST(RobinHoodTableTest, RehashToZeroReturnsToSharedArray)
{
    U64Table table;
    table.Insert(uint64_t{9});
    table.Rehash(0);  // one element still needs room
    EXPECT_FALSE(table.IsSharedEmpty());
    EXPECT_NE(table.Find(uint64_t{9}), table.End());
    table.Clear();
    table.Rehash(0);
    EXPECT_TRUE(table.IsSharedEmpty());
    EXPECT_EQ(table.ProbeLimit(), 3);
    table.Rehash(5);  // rounds up to a power of two
    EXPECT_EQ(table.SlotCount(), 8u);
}

TEST(RobinHoodTableTest, MapFindsOrAddsEntries)
{
    RobinHoodMap<std::string, int> map;
    map.Insert(std::string("one")).first->Element().value = 1;
    map.Insert(std::string("two")).first->Element().value = 2;
    auto again = map.Insert(std::string("one"));
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first->Element().value, 1);
    auto* two = map.Find(std::string("two"));
    ASSERT_NE(two, map.End());
    EXPECT_EQ(two->Element().value, 2);
    EXPECT_EQ(map.Find(std::string("three")), map.End());
}

} // namespace

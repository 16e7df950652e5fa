// Hash table insert/lookup and name interning, with std::unordered_set as a reference point.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Names.h"
#include "core/RobinHoodTable.h"

namespace {

// One xor-shift, one multiply and another xor-shift spread the key's bits. Both the table and
// std::unordered_set use this same functor, so hashing costs the same on each side.
struct Mix64 {
    uint64_t operator()(uint64_t k) const
    {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        return k;
    }
};

// Fixed seeds make every run use the same keys. Seed 1 feeds both insert benchmarks and seed 2
// both hit benchmarks, so each pair works on identical data.
std::vector<uint64_t> RandomKeys(size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> keys(count);
    for (auto& k : keys)
        k = rng();
    return keys;
}

void BM_TableInsert(benchmark::State& state)
{
    auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) {
        // A new table each iteration puts every resize from empty to full inside the timing.
        RobinHoodTable<uint64_t, Mix64> table;
        for (uint64_t k : keys)
            table.Insert(k);
        // Passing the count through DoNotOptimize keeps the compiler from discarding the inserts.
        // Items processed are keys inserted, so the rate is per key.
        benchmark::DoNotOptimize(table.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedSetInsert(benchmark::State& state)
{
    auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) {
        std::unordered_set<uint64_t, Mix64> set;
        for (uint64_t k : keys)
            set.insert(k);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TableFindHit(benchmark::State& state)
{
    auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 2);
    RobinHoodTable<uint64_t, Mix64> table;
    for (uint64_t k : keys)
        table.Insert(k);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(keys[i]));
        // The index cycles through the keys so each lookup targets an inserted key, whatever the
        // iteration count.
        if (++i == keys.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TableFindMiss(benchmark::State& state)
{
    auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 3);
    // Seed 4 gives a different stream than seed 3, so these lookups target keys that weren't
    // inserted unless a value happens to repeat.
    auto misses = RandomKeys(static_cast<size_t>(state.range(0)), 4);
    RobinHoodTable<uint64_t, Mix64> table;
    for (uint64_t k : keys)
        table.Insert(k);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(misses[i]));
        if (++i == misses.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UnorderedSetFindHit(benchmark::State& state)
{
    auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 2);
    std::unordered_set<uint64_t, Mix64> set(keys.begin(), keys.end());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.find(keys[i]));
        if (++i == keys.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

std::vector<std::string> Texts(size_t count, const char* prefix)
{
    std::vector<std::string> texts;
    // For example, Texts(2, "new1") gives "new1/Attribute0" and "new1/Attribute1".
    for (size_t i = 0; i < count; ++i)
        texts.push_back(std::string(prefix) + "/Attribute" + std::to_string(i));
    return texts;
}

// Lookups of texts already interned (the shared-lock path).
void BM_InternExisting(benchmark::State& state)
{
    // The function-local static is built once per process, before the first timed loop. Every
    // lookup in the loop therefore finds an already interned text.
    static const auto texts = [] {
        auto t = Texts(1000, "existing");
        for (auto& s : t)
            InternName(s.c_str());
        return t;
    }();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(InternName(texts[i].c_str()));
        if (++i == texts.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// New texts (the exclusive-lock path: second lookup, copy, index insertion).
void BM_InternNew(benchmark::State& state)
{
    // Each call gets a fresh prefix such as "new1" or "new2", so its texts haven't been interned
    // by an earlier call. The texts are built before the timed loop.
    static int s_round = 0;
    auto texts = Texts(static_cast<size_t>(state.max_iterations), ("new" + std::to_string(++s_round)).c_str());
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(InternName(texts[i++].c_str()));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// The arguments are key counts of 1024, 65,536 and 1,048,576.
BENCHMARK(BM_TableInsert)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_UnorderedSetInsert)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_TableFindHit)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_TableFindMiss)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_UnorderedSetFindHit)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_InternExisting);
BENCHMARK(BM_InternNew)->Iterations(200000);

// This expands to a main that parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();

#pragma once
// Open-addressing hash set and map with Robin Hood placement, in one array.
// - Home slot of a hash h: (h * 0x9E3779B97F4A7C15) >> shift (Fibonacci hashing; narrower hashes
//   are zero-extended). Linear probing; an element never sits probe limit or more slots from home:
//   the insertion that would put it there grows the table instead.
// - A table of n slots (a power of two) holds at most n / 2 elements; its array holds
//   n + probe limit slots, the last of which is the end mark (distance 0, no element), so probes
//   never wrap around. Probe limit = max(4, log2 n).
// - An empty table points at a shared four-slot array per element type and allocates nothing
//   until its first insertion, which makes 4 slots. Clear keeps the array; there is no removal.
// - Hash(key) and Eq(element, key) may take lookup keys of other types than the element
//   (heterogeneous lookup); Insert(key) constructs the element from the key when it is new.
// - No lock: callers serialise access or keep a table per thread.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

// One slot: distance from the element's home slot (-1 empty), then room for the element.
template <class T>
struct RobinHoodSlot {
    int8_t distance;
    alignas(T) unsigned char storage[sizeof(T)];

    bool IsEmpty() const { return distance < 0; }
    T& Element() { return *std::launder(reinterpret_cast<T*>(storage)); }
    const T& Element() const { return *std::launder(reinterpret_cast<const T*>(storage)); }
};

// The shared array of every empty table of element type T: three empty slots and the end mark.
template <class T>
class RobinHoodEmptySlots {
public:
    RobinHoodEmptySlots()
    {
        m_slots[0].distance = -1;
        m_slots[1].distance = -1;
        m_slots[2].distance = -1;
        m_slots[3].distance = 0;
    }
    ~RobinHoodEmptySlots() { DestroySharedEmptySlots(); }
    RobinHoodEmptySlots(const RobinHoodEmptySlots&) = delete;
    RobinHoodEmptySlots& operator=(const RobinHoodEmptySlots&) = delete;

    RobinHoodSlot<T>* Slots() { return m_slots; }

    // Exit-time release. Nothing is ever stored in these slots, so there is nothing to destroy;
    // the slots stay readable for tables that outlive this object (never-freed tables).
    void DestroySharedEmptySlots()
    {
        for (auto& slot : m_slots)
            if (!slot.IsEmpty() && &slot != &m_slots[3])
                slot.Element().~T();
    }

private:
    RobinHoodSlot<T> m_slots[4];
};

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<>>
class RobinHoodTable {
public:
    using Slot = RobinHoodSlot<T>;
    using Element = T;

    static constexpr uint64_t kFibonacciMultiplier = 0x9E3779B97F4A7C15ull;
    static constexpr float kMaxLoad = 0.5f;

    RobinHoodTable() { UseSharedEmpty(); }
    explicit RobinHoodTable(Hash hash, Eq eq = Eq()) : m_hash(std::move(hash)), m_eq(std::move(eq))
    {
        UseSharedEmpty();
    }
    ~RobinHoodTable()
    {
        DestroyElements();
        FreeArray(m_pSlots, m_uSlotMask, m_iProbeLimit);
    }
    RobinHoodTable(const RobinHoodTable&) = delete;
    RobinHoodTable& operator=(const RobinHoodTable&) = delete;

    // The slot holding an element equal to key, or End().
    template <class K>
    Slot* Find(const K& key) const
    {
        Slot* slot = m_pSlots + HomeSlot(m_hash(key));
        for (int d = 0; slot->distance >= d; ++d, ++slot) {
            if (m_eq(static_cast<const T&>(slot->Element()), key))
                return slot;
        }
        return End();
    }

    // Find-or-insert. inserted is false when an equal element was present; slot is then its slot.
    template <class K>
    std::pair<Slot*, bool> Insert(K&& key)
    {
        uint64_t home = HomeSlot(m_hash(key));
        Slot* slot = m_pSlots + home;
        int d = 0;
        for (; slot->distance >= d; ++d, ++slot) {
            if (m_eq(static_cast<const T&>(slot->Element()), key))
                return {slot, false};
        }
        return EmplaceNew(d, slot, std::forward<K>(key));
    }

    // Destroys every element and marks every slot empty; the array stays allocated.
    void Clear()
    {
        DestroyElements();
        m_uCount = 0;
    }

    // Doubles the slot count (the first growth makes 4 slots).
    void Grow() { Rehash(std::max<uint64_t>(4, 2 * SlotCount())); }

    // Resizes to at least slotCount slots (and room for the elements at the maximum load),
    // rounded up to a power of two; 0 with no elements returns to the shared empty array.
    void Rehash(uint64_t slotCount)
    {
        uint64_t needed = static_cast<uint64_t>(std::ceil(static_cast<double>(m_uCount) / kMaxLoad));
        uint64_t n = std::max(slotCount, needed);
        if (n == 0) {
            FreeArray(m_pSlots, m_uSlotMask, m_iProbeLimit);
            UseSharedEmpty();
            return;
        }
        int log2n = 1;
        while ((uint64_t{1} << log2n) < n)
            ++log2n;
        n = uint64_t{1} << log2n;
        if (n == SlotCount())
            return;

        Slot* oldSlots = m_pSlots;
        uint64_t oldMask = m_uSlotMask;
        int8_t oldLimit = m_iProbeLimit;

        int8_t limit = static_cast<int8_t>(std::max(4, log2n));
        uint64_t total = n + static_cast<uint64_t>(limit);
        Slot* slots = AllocateSlots(total);
        for (uint64_t i = 0; i + 1 < total; ++i)
            slots[i].distance = -1;
        slots[total - 1].distance = 0;

        m_pSlots = slots;
        m_uSlotMask = n - 1;
        m_iShift = static_cast<int8_t>(64 - log2n);
        m_iProbeLimit = limit;
        m_uCount = 0;

        uint64_t oldLast = oldMask + static_cast<uint64_t>(oldLimit);  // the old end mark
        for (uint64_t i = 0; i < oldLast; ++i) {
            Slot& old = oldSlots[i];
            if (old.IsEmpty())
                continue;
            T element(std::move(old.Element()));
            old.Element().~T();
            old.distance = -1;
            Insert(std::move(element));
        }
        FreeArray(oldSlots, oldMask, oldLimit);
    }

    uint64_t Count() const { return m_uCount; }
    bool Empty() const { return m_uCount == 0; }
    // Usable slots: 0 for the shared empty array, else a power of two.
    uint64_t SlotCount() const { return IsSharedEmpty() ? 0 : m_uSlotMask + 1; }
    int ProbeLimit() const { return m_iProbeLimit; }
    int Shift() const { return m_iShift; }
    bool IsSharedEmpty() const { return m_pSlots == SharedEmptySlots(); }
    // The end mark, which Find returns for a missing key; slots before it may hold elements.
    Slot* End() const { return m_pSlots + m_uSlotMask + static_cast<uint64_t>(m_iProbeLimit); }
    Slot* Begin() const { return m_pSlots; }
    // The home slot index of a hash in the current array.
    uint64_t HomeSlot(uint64_t hash) const { return (hash * kFibonacciMultiplier) >> m_iShift; }

    // Calls f(element) for every element in slot order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (Slot* slot = m_pSlots; slot != End(); ++slot)
            if (!slot->IsEmpty())
                f(static_cast<const T&>(slot->Element()));
    }

    // The shared array of empty tables of this element type, created once per process.
    static Slot* SharedEmptySlots()
    {
        static RobinHoodEmptySlots<T> s_empty;
        return s_empty.Slots();
    }

private:
    template <class K>
    std::pair<Slot*, bool> EmplaceNew(int d, Slot* slot, K&& key)
    {
        if (m_uSlotMask == 0 || d == m_iProbeLimit ||
            static_cast<double>(m_uCount + 1) > static_cast<double>(m_uSlotMask + 1) * kMaxLoad) {
            Grow();
            return Insert(std::forward<K>(key));
        }
        if (slot->IsEmpty()) {
            ::new (static_cast<void*>(slot->storage)) T(std::forward<K>(key));
            slot->distance = static_cast<int8_t>(d);
            ++m_uCount;
            return {slot, true};
        }

        // Key takes the slot of an element nearer its home; that element moves on, and so on
        // until one lands in an empty slot.
        Slot* keySlot = slot;
        T carried(std::move(slot->Element()));
        slot->Element().~T();
        ::new (static_cast<void*>(slot->storage)) T(std::forward<K>(key));
        int carriedDistance = slot->distance + 1;
        slot->distance = static_cast<int8_t>(d);
        ++slot;
        while (carriedDistance < m_iProbeLimit) {
            if (slot->IsEmpty()) {
                ::new (static_cast<void*>(slot->storage)) T(std::move(carried));
                slot->distance = static_cast<int8_t>(carriedDistance);
                ++m_uCount;
                return {keySlot, true};
            }
            if (slot->distance < carriedDistance) {
                std::swap(carried, slot->Element());
                int was = slot->distance;
                slot->distance = static_cast<int8_t>(carriedDistance);
                carriedDistance = was;
            }
            ++carriedDistance;
            ++slot;
        }

        // The carried element would pass the probe limit: it takes key's slot back (so no
        // element is lost and the end mark is never reached), the table grows, and key is
        // inserted afresh. The slot is only read as occupied by the rehash that follows.
        T again(std::move(keySlot->Element()));
        keySlot->Element() = std::move(carried);
        keySlot->distance = 0;
        Grow();
        return Insert(std::move(again));
    }

    void UseSharedEmpty()
    {
        m_pSlots = SharedEmptySlots();
        m_uSlotMask = 0;
        m_iShift = 63;
        m_iProbeLimit = 3;
        m_uCount = 0;
    }

    void DestroyElements()
    {
        if (IsSharedEmpty())
            return;
        for (Slot* slot = m_pSlots; slot != End(); ++slot) {
            if (!slot->IsEmpty()) {
                slot->Element().~T();
                slot->distance = -1;
            }
        }
    }

    static Slot* AllocateSlots(uint64_t count)
    {
        if constexpr (alignof(Slot) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return static_cast<Slot*>(::operator new(count * sizeof(Slot), std::align_val_t(alignof(Slot))));
        else
            return static_cast<Slot*>(::operator new(count * sizeof(Slot)));
    }

    static void FreeArray(Slot* slots, uint64_t mask, int8_t limit)
    {
        if (slots == SharedEmptySlots())
            return;
        (void)mask;
        (void)limit;
        if constexpr (alignof(Slot) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(slots, std::align_val_t(alignof(Slot)));
        else
            ::operator delete(slots);
    }

    Slot* m_pSlots = nullptr;
    uint64_t m_uSlotMask = 0;
    int8_t m_iShift = 63;
    int8_t m_iProbeLimit = 3;
    float m_fMaxLoad = kMaxLoad;
    uint64_t m_uCount = 0;
    [[no_unique_address]] Hash m_hash;
    [[no_unique_address]] Eq m_eq;
};

// Set: the element is the key.
template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<>>
using RobinHoodSet = RobinHoodTable<K, Hash, Eq>;

// Map entry: built from a key (value default-constructed) when Insert adds it.
template <class K, class V>
struct RobinHoodEntry {
    K key;
    V value;

    RobinHoodEntry(const K& k) : key(k), value() {}
    RobinHoodEntry(K&& k) : key(std::move(k)), value() {}
    RobinHoodEntry(const K& k, const V& v) : key(k), value(v) {}
};

// Map adapters: hash and compare an entry by its key, and a lookup key as itself.
template <class K, class V, class Hash>
struct RobinHoodKeyHash {
    [[no_unique_address]] Hash hash;
    uint64_t operator()(const RobinHoodEntry<K, V>& e) const { return hash(e.key); }
    template <class Q, class = std::enable_if_t<!std::is_same_v<std::decay_t<Q>, RobinHoodEntry<K, V>>>>
    uint64_t operator()(const Q& key) const { return hash(key); }
};

template <class K, class V, class Eq>
struct RobinHoodKeyEq {
    [[no_unique_address]] Eq eq;
    bool operator()(const RobinHoodEntry<K, V>& e, const RobinHoodEntry<K, V>& o) const { return eq(e.key, o.key); }
    template <class Q, class = std::enable_if_t<!std::is_same_v<std::decay_t<Q>, RobinHoodEntry<K, V>>>>
    bool operator()(const RobinHoodEntry<K, V>& e, const Q& key) const { return eq(e.key, key); }
};

// Map: Insert(key) finds or adds the entry of key; set its value through the returned slot.
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<>>
using RobinHoodMap = RobinHoodTable<RobinHoodEntry<K, V>, RobinHoodKeyHash<K, V, Hash>, RobinHoodKeyEq<K, V, Eq>>;

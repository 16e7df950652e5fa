/*
 * Tests intrusive reference counting: an object starts with a count of 0, each RefPtr pointing at
 * it adds one, and moves hand the reference over without touching the count. Releasing the last
 * reference destroys the object through its virtual destructor. Tracked counts its destructions
 * into a caller-owned int, so each test can check exactly when destruction happens, including
 * under concurrent copying.
 */
#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Tracked : VEK::RefCounted {
    explicit Tracked(int* destroyed) : m_destroyed(destroyed) {}
    // Increments the caller's counter, which outlives the object, so the test can read it after
    // destruction.
    ~Tracked() override { ++*m_destroyed; }
    int* m_destroyed;
};

// Adds nothing; holding it through a RefCounted pointer shows that destruction reaches the most
// derived destructor.
struct Derived : Tracked {
    using Tracked::Tracked;
};

} // namespace

TEST(RefCounted, StartsWithoutAReference)
{
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    EXPECT_EQ(object->GetRefCount(), 0);
    {
        RefPtr<Tracked> holder(object);
        EXPECT_EQ(object->GetRefCount(), 1);
        RefPtr<Tracked> copy(holder);
        EXPECT_EQ(object->GetRefCount(), 2);
        // Moving leaves the count at 2 and empties copy; leaving the scope releases holder and
        // moved, 2 down to 0, and destroys exactly once.
        RefPtr<Tracked> moved(std::move(copy));
        EXPECT_EQ(object->GetRefCount(), 2);
        EXPECT_EQ(copy.Get(), nullptr);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, AssignmentTakesTheNewReferenceFirst)
{
    int destroyed = 0;
    RefPtr<Tracked> holder(new Tracked(&destroyed));
    // Assigning the sole reference to its own holder must not destroy the object.
    holder = holder.Get();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(holder->GetRefCount(), 1);
    holder = holder;
    EXPECT_EQ(destroyed, 0);

    RefPtr<Tracked> other(new Tracked(&destroyed));
    // The first object loses its only reference and is destroyed, while other now has two holders.
    holder = other;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(other->GetRefCount(), 2);
    holder = static_cast<Tracked*>(nullptr);
    EXPECT_EQ(other->GetRefCount(), 1);
    other.Reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(RefCounted, DestroyRunsTheDerivedDestructor)
{
    int destroyed = 0;
    {
        RefPtr<VEK::RefCounted> base(new Derived(&destroyed));
        RefPtr<Derived> same(static_cast<Derived*>(base.Get()));
        RefPtr<Tracked> converted(same);
        // Three RefPtr of different static types share the one counter in the object.
        EXPECT_EQ(base->GetRefCount(), 3);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, SafeReleaseOfNullDoesNothing)
{
    Tracked* none = nullptr;
    SafeRelease(&none);
    EXPECT_EQ(none, nullptr);
}

TEST(RefCounted, SafeReleaseOfLastReferenceDestroysAndKeepsTheHolder)
{
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    // The explicit AddRef gives a count of 1, so SafeRelease drops it to 0 and destroys.
    object->AddRef();
    Tracked* holder = object;
    SafeRelease(&holder);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(holder, object);  // still points at the freed object; never used again
}

TEST(RefCounted, ConcurrentReferencesDestroyExactlyOnce)
{
    int destroyed = 0;
    {
        RefPtr<Tracked> root(new Tracked(&destroyed));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([root] {
                for (int i = 0; i < 5000; ++i) {
                    RefPtr<Tracked> local(root);
                    RefPtr<Tracked> another = local;
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(root->GetRefCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

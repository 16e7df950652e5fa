/*
 * Tests the recursive CriticalSection: the spin count it keeps, re-entry by its owner while other
 * threads fail TryLock, a scoped lock over null, and exclusion among four threads.
 */
#include "core/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CriticalSection, OwnerMayEnterAgainOthersWait)
{
    CriticalSection section(2000);
    EXPECT_EQ(section.GetSpinCount(), 2000u);
    section.Lock();
    {
        CriticalSectionLock again(&section);  // recursive entry
        bool otherGotIt = true;
        // Another thread must fail TryLock while the owner holds the section twice.
        std::thread([&] { otherGotIt = section.TryLock(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
    section.Unlock();
    bool otherGotIt = false;
    std::thread([&] {
        otherGotIt = section.TryLock();
        // The section is unlocked only if TryLock took it.
        if (otherGotIt)
            section.Unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSection, NullScopedLockHoldsNothing)
{
    CriticalSectionLock nothing(nullptr);
}

TEST(CriticalSection, ScopedLocksExcludeEachOther)
{
    CriticalSection section;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CriticalSectionLock lock(&section);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    // Four threads each add 10000, so any lost update would leave the total below 40000.
    EXPECT_EQ(counter, 40000);
}

#include "fs/RecursiveRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

// Waits (without a time limit of its own) until the lock reports count waiting writers.
void WaitForWaitingWriters(RecursiveRWLock& lock, int32_t count)
{
    while (lock.GetWaitingWriters() != count)
        std::this_thread::yield();
}

// Runs body on a thread and reports whether it finished; a deadlock shows as a failure
// instead of a hung test. The lock must outlive a thread left stuck, so callers leak it.
bool FinishesOnItsThread(std::function<void()> body)
{
    auto done = std::async(std::launch::async, std::move(body));
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        new auto(std::move(done));  // never joined: a stuck thread is left to the process's end
        return false;
    }
    return true;
}

TEST(RecursiveRWLock, NestedReadsLeaveTheLockFree)
{
    RecursiveRWLock lock;
    lock.LockRead();
    lock.LockRead();
    lock.UnlockRead();
    lock.UnlockRead();
    std::thread other([&] {
        lock.LockWrite();
        lock.UnlockWrite();
    });
    other.join();
}

TEST(RecursiveRWLock, WriterMayReadAndWriteAgain)
{
    RecursiveRWLock lock;
    lock.LockWrite();
    lock.LockRead();
    lock.LockWrite();
    lock.LockRead();
    lock.UnlockWrite();
    lock.UnlockWrite();
    lock.UnlockRead();
    lock.UnlockRead();
    std::thread other([&] {
        lock.LockWrite();
        lock.UnlockWrite();
        lock.LockRead();
        lock.UnlockRead();
    });
    other.join();
}

TEST(RecursiveRWLock, OnlyReaderTakesTheWriteLockAtOnce)
{
    RecursiveRWLock lock;
    lock.LockRead();
    lock.LockRead();
    lock.LockWrite();
    lock.UnlockWrite();
    lock.UnlockRead();
    lock.UnlockRead();
}

TEST(RecursiveRWLock, WaitingWriterHoldsBackNewReadersButNotNestedOnes)
{
    RecursiveRWLock lock;
    std::atomic<int> step{0};
    std::atomic<int> writerReleasedAt{-1};
    std::atomic<int> thirdReadAt{-1};

    lock.LockRead();  // thread 1 reads
    std::thread writer([&] {
        lock.LockWrite();
        writerReleasedAt = step.fetch_add(1);
        lock.UnlockWrite();
    });
    WaitForWaitingWriters(lock, 1);

    std::thread third([&] {
        lock.LockRead();
        thirdReadAt = step.fetch_add(1);
        lock.UnlockRead();
    });

    // Thread 1 nests a read at once although a writer waits.
    lock.LockRead();
    lock.UnlockRead();
    EXPECT_EQ(thirdReadAt.load(), -1);
    lock.UnlockRead();

    writer.join();
    third.join();
    EXPECT_EQ(writerReleasedAt.load(), 0);
    EXPECT_EQ(thirdReadAt.load(), 1);
}

TEST(RecursiveRWLock, UpgradingReaderWakesWhenTheOtherReaderLeaves)
{
    auto* lock = new RecursiveRWLock;
    std::atomic<bool> otherReads{false};
    std::atomic<bool> release{false};
    std::thread other([&] {
        lock->LockRead();
        otherReads = true;
        while (!release)
            std::this_thread::yield();
        lock->UnlockRead();
    });
    while (!otherReads)
        std::this_thread::yield();

    const bool finished = FinishesOnItsThread([&] {
        lock->LockRead();
        std::thread leaver([&] {
            WaitForWaitingWriters(*lock, 1);
            release = true;
        });
        lock->LockWrite();  // waits for the other reader, then must be woken by its leaving
        lock->UnlockWrite();
        lock->UnlockRead();
        leaver.join();
    });
    other.join();
    EXPECT_TRUE(finished);
    if (finished)
        delete lock;
}

TEST(RecursiveRWLock, ReadersUpgradeAndWritersCompeteWithoutDeadlock)
{
    auto* lock = new RecursiveRWLock;
    std::atomic<int> writersInside{0};
    std::atomic<int> readersInside{0};
    std::atomic<bool> broken{false};
    int shared = 0;
    constexpr int kRounds = 2000;

    auto writerBody = [&] {
        for (int i = 0; i < kRounds; ++i) {
            RecursiveRWLock::WriteGuard guard(*lock);
            if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
                broken = true;
            ++shared;
            writersInside.fetch_sub(1);
        }
    };
    auto readerBody = [&] {
        for (int i = 0; i < kRounds; ++i) {
            RecursiveRWLock::ReadGuard outer(*lock);
            readersInside.fetch_add(1);
            {
                RecursiveRWLock::ReadGuard nested(*lock);
                if (writersInside.load() != 0)
                    broken = true;
            }
            readersInside.fetch_sub(1);
        }
    };
    // The one thread that upgrades: it reads, then writes without letting its reads go.
    auto upgraderBody = [&] {
        for (int i = 0; i < kRounds; ++i) {
            RecursiveRWLock::ReadGuard read(*lock);
            RecursiveRWLock::WriteGuard write(*lock);
            if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
                broken = true;
            ++shared;
            writersInside.fetch_sub(1);
        }
    };

    const bool finished = FinishesOnItsThread([&] {
        std::vector<std::thread> threads;
        threads.emplace_back(upgraderBody);
        threads.emplace_back(writerBody);
        threads.emplace_back(writerBody);
        threads.emplace_back(readerBody);
        threads.emplace_back(readerBody);
        for (std::thread& t : threads)
            t.join();
    });
    ASSERT_TRUE(finished);
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(shared, 3 * kRounds);
    delete lock;
}

} // namespace

/*
 * Exercises the task scheduler through tasks that record the order and thread they ran on. Submit
 * queues a task behind its predecessors, which are named through an Enumerate callback. Nothing
 * runs until some thread calls Wait, which runs queued work on that thread until the awaited task
 * is done or the scheduler is shut down. The tests cover predecessor counting, queue order,
 * repeated submission, self-deleting tasks, OnComplete keeping a task finished, shutdown and
 * several waiting threads.
 */
#include "core/TaskScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records its id and the thread it ran on.
class RecordingTask : public VEK::Task {
public:
    // The order vector is not owned and is shared by all tasks of a test, so it must outlive them.
    RecordingTask(int id, std::vector<int>* order) : m_id(id), m_order(order) {}
    void Execute() override
    {
        // push_back here is unsynchronised, so tests using this class have their tasks run on one
        // waiting thread.
        m_order->push_back(m_id);
        m_thread = std::this_thread::get_id();
        ++m_runs;
    }
    int m_id;
    std::vector<int>* m_order;
    std::thread::id m_thread;
    int m_runs = 0;
};

// Its first entry is already nullptr, so the task gets no predecessors.
TaskScheduler::Enumerate None()
{
    return [](int) -> VEK::Task* { return nullptr; };
}

// The list is copied into the lambda so it stays valid after the caller's vector is gone. Any
// index past the end yields nullptr, which ends the list.
TaskScheduler::Enumerate List(std::vector<VEK::Task*> tasks)
{
    return [tasks](int i) -> VEK::Task* { return i < static_cast<int>(tasks.size()) ? tasks[i] : nullptr; };
}

TEST(TaskTest, ProcessSchedulersHaveTheirNames)
{
    EXPECT_STREQ(RenderTaskScheduler().GetName(), "Render Task");
    EXPECT_STREQ(GameTaskScheduler().GetName(), "Game Task");
    EXPECT_STREQ(IOTaskScheduler().GetName(), "IO Task");
    EXPECT_STREQ(AudioTaskScheduler().GetName(), "Audio Task");
    EXPECT_TRUE(RenderTaskScheduler().IsRunning());
    // The process schedulers are single instances, so each call returns the same object.
    EXPECT_EQ(&RenderTaskScheduler(), &RenderTaskScheduler());
}

TEST(TaskTest, TaskWithoutPredecessorsRunsOnWaitingThread)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    RecordingTask task(1, &order);
    scheduler.Submit(&task, None());
    EXPECT_FALSE(task.IsIdle());
    EXPECT_TRUE(order.empty());  // nothing runs until someone waits
    EXPECT_TRUE(scheduler.Wait(&task));
    EXPECT_TRUE(task.IsIdle());
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(task.m_thread, std::this_thread::get_id());
    // The kWaited flag is not left set once the wait has finished.
    EXPECT_EQ(task.GetFlags() & VEK::Task::kWaited, 0);
}

TEST(TaskTest, TaskWaitsForBothPredecessorsAndQueuesBehind)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    RecordingTask p1(1, &order), p2(2, &order), t(3, &order), other(4, &order);
    scheduler.Submit(&p1, None());
    scheduler.Submit(&p2, None());
    scheduler.Submit(&t, List({&p1, &p2}));
    // Both predecessors are still queued, so each adds one to the pending count.
    EXPECT_EQ(t.GetPendingCount(), 2);
    scheduler.Submit(&other, None());
    EXPECT_TRUE(scheduler.Wait(&t));
    // When p2 finishes, t's count drops to zero and t goes to the back of the queue. By then other
    // was already queued while t still waited, which gives 1, 2, 4, 3.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
}

TEST(TaskTest, IdleAndFinishedPredecessorsAreIgnored)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    RecordingTask idle(1, &order), done(2, &order), t(3, &order);
    scheduler.Submit(&done, None());
    scheduler.Wait(&done);
    // A predecessor that was never submitted, or has already been waited for, is idle and adds
    // nothing to the count.
    scheduler.Submit(&t, List({&idle, &done}));
    EXPECT_EQ(t.GetPendingCount(), 0);
    EXPECT_TRUE(scheduler.Wait(&t));
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
}

TEST(TaskTest, ChildrenRunBeforeParentInQueueOrder)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    std::vector<std::unique_ptr<RecordingTask>> children;
    std::vector<VEK::Task*> list;
    for (int i = 0; i < 32; ++i) {
        children.push_back(std::make_unique<RecordingTask>(i, &order));
        list.push_back(children.back().get());
    }
    RecordingTask parent(100, &order);
    // With the third argument true, the listed tasks are queued ahead of the parent, although they
    // were never submitted on their own.
    scheduler.Submit(&parent, List(list), true);
    EXPECT_EQ(parent.GetPendingCount(), 32);
    EXPECT_TRUE(scheduler.Wait(&parent));
    std::vector<int> expected;
    for (int i = 0; i < 32; ++i)
        expected.push_back(i);
    expected.push_back(100);
    EXPECT_EQ(order, expected);
    for (auto& child : children)
        EXPECT_TRUE(child->IsIdle());
}

TEST(TaskTest, SubmittingTwiceQueuesOnce)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    RecordingTask task(1, &order);
    scheduler.Submit(&task, None());
    // A task that is already queued is not queued a second time.
    scheduler.Submit(&task, None());
    EXPECT_TRUE(scheduler.Wait(&task));
    EXPECT_EQ(task.m_runs, 1);
    scheduler.Submit(&task, None());  // idle again: runs again
    EXPECT_TRUE(scheduler.Wait(&task));
    EXPECT_EQ(task.m_runs, 2);
}

TEST(TaskTest, WaitForUnsubmittedTaskReturnsAtOnce)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    RecordingTask queued(1, &order), never(2, &order);
    scheduler.Submit(&queued, None());
    // Waiting for an idle task returns true at once, without running what is queued.
    EXPECT_TRUE(scheduler.Wait(&never));
    EXPECT_TRUE(order.empty());
    scheduler.Wait(&queued);
}

// A predecessor named by two tasks releases both: the second does not replace the first.
TEST(TaskTest, EveryTaskWaitingForOnePredecessorRuns)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    RecordingTask p(1, &order), a(2, &order), b(3, &order), twice(4, &order);
    scheduler.Submit(&p, None());
    scheduler.Submit(&a, List({&p}));
    scheduler.Submit(&b, List({&p}));
    scheduler.Submit(&twice, List({&p, &p}));  // named twice, counted twice, released twice
    EXPECT_TRUE(scheduler.Wait(&a));
    EXPECT_TRUE(scheduler.Wait(&b));
    EXPECT_TRUE(scheduler.Wait(&twice));
    // All three successors become ready when p finishes, and they run in the order they were
    // submitted.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(TaskTest, TreeOfThousandTasksCompletes)
{
    // Node i waits for its children 3i+1 .. 3i+3; leaves are submitted first.
    constexpr int kNodes = 1000;
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    std::vector<std::unique_ptr<RecordingTask>> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes.push_back(std::make_unique<RecordingTask>(i, &order));
    // Nodes are submitted from the highest index down, so each node's children are already queued
    // and counted when it is submitted. Submitting upward would find them idle and ignore them.
    for (int i = kNodes - 1; i >= 0; --i) {
        std::vector<VEK::Task*> children;
        // For example, node 332 gets 997, 998 and 999, while node 333 would start at 1000, gets
        // none and is a leaf.
        for (int c = 3 * i + 1; c <= 3 * i + 3 && c < kNodes; ++c)
            children.push_back(nodes[c].get());
        scheduler.Submit(nodes[i].get(), List(children));
    }
    EXPECT_TRUE(scheduler.Wait(nodes[0].get()));
    ASSERT_EQ(order.size(), static_cast<size_t>(kNodes));
    std::vector<int> position(kNodes);
    // position maps a task id to the step at which it ran.
    for (int k = 0; k < kNodes; ++k)
        position[order[k]] = k;
    // The parent of node i is (i - 1) / 3, so for i = 4, 5 and 6 that is node 1.
    for (int i = 1; i < kNodes; ++i)
        EXPECT_LT(position[i], position[(i - 1) / 3]) << i;
    for (auto& node : nodes) {
        EXPECT_TRUE(node->IsIdle());
        EXPECT_EQ(node->m_thread, std::this_thread::get_id());
    }
}

TEST(TaskTest, SelfDestroyingChildrenAreDeleted)
{
    // This is static so the local struct, which cannot capture, can count its destructions.
    static std::atomic<int> s_destroyed{0};
    struct Doomed : VEK::Task {
        ~Doomed() override { ++s_destroyed; }
    };
    TaskScheduler scheduler("Test");
    std::vector<VEK::Task*> children;
    for (int i = 0; i < 5; ++i) {
        children.push_back(new Doomed);
        // The scheduler deletes tasks with this flag once they are done, so they are made with new
        // and never deleted here.
        children.back()->SetFlags(VEK::Task::kDestroyWhenDone);
    }
    std::vector<int> order;
    RecordingTask parent(1, &order);
    scheduler.Submit(&parent, List(children), true);
    EXPECT_TRUE(scheduler.Wait(&parent));
    EXPECT_EQ(s_destroyed.load(), 5);
}

TEST(TaskTest, OnCompleteMayKeepTaskFinished)
{
    struct Keep : VEK::Task {
        bool OnComplete() override { return false; }
    };
    TaskScheduler scheduler("Test");
    Keep keep;
    std::vector<int> order;
    RecordingTask after(2, &order);
    scheduler.Submit(&keep, None());
    scheduler.Submit(&after, List({&keep}));
    // after is still released, since a task kept finished counts as done for its successors.
    EXPECT_TRUE(scheduler.Wait(&after));
    EXPECT_FALSE(keep.IsIdle());  // finished, not released
    scheduler.Submit(&keep, None());  // a finished task may be submitted again
    scheduler.Shutdown();
}

TEST(TaskTest, AfterShutdownWaitReportsUnfinishedWithoutRunning)
{
    TaskScheduler scheduler("Test");
    std::vector<int> order;
    RecordingTask task(1, &order);
    scheduler.Submit(&task, None());
    scheduler.Shutdown();
    EXPECT_FALSE(scheduler.IsRunning());
    // After Shutdown, Wait returns false for a task that is still queued and does not run it.
    EXPECT_FALSE(scheduler.Wait(&task));
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(task.IsIdle());
    scheduler.Shutdown();  // a second shutdown (the destructor's) changes nothing
}

TEST(TaskTest, ShutdownReleasesAThreadWaitingForWorkThatNeverComes)
{
    TaskScheduler scheduler("Test");
    TaskScheduler elsewhere("Elsewhere");
    std::vector<int> order;
    RecordingTask blocker(1, &order), task(2, &order);
    elsewhere.Submit(&blocker, None());  // queued on a scheduler nobody waits on
    // The predecessor lives on another scheduler that nobody drives, so task can never become
    // ready.
    scheduler.Submit(&task, List({&blocker}));
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = scheduler.Wait(&task) ? 1 : 0; });
    // This gives the waiter time to block inside Wait. If Shutdown came first, Wait would return
    // false at once, with the same result.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    scheduler.Shutdown();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(order.empty());
}

TEST(TaskTest, EmptyEnumerateEndsTheProcess)
{
    // An empty std::function as Enumerate ends the process, and the empty pattern accepts any
    // death message.
    EXPECT_DEATH(
        {
            TaskScheduler scheduler("Test");
            VEK::Task task;
            scheduler.Submit(&task, TaskScheduler::Enumerate());
        },
        "");
}

TEST(TaskTest, SeveralThreadsWaitOnOneScheduler)
{
    constexpr int kThreads = 4;
    constexpr int kChain = 200;
    struct Counting : VEK::Task {
        std::atomic<int>* counter = nullptr;
        // The counter is atomic because the four waiting threads may run tasks at the same time.
        void Execute() override { ++*counter; }
    };
    TaskScheduler scheduler("Test");
    std::atomic<int> counter{0};
    // The outer vector is never resized, so the tasks of an assigned chain keep their addresses
    // while later chains are built.
    std::vector<std::vector<Counting>> chains(kThreads);
    for (auto& chain : chains) {
        chain = std::vector<Counting>(kChain);
        for (int i = 0; i < kChain; ++i) {
            chain[i].counter = &counter;
            if (i == 0)
                scheduler.Submit(&chain[i], None());
            else
                scheduler.Submit(&chain[i], List({&chain[i - 1]}));
        }
    }
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    // Each thread waits for the last task of its own chain, which needs all 199 before it to have
    // run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { finished += scheduler.Wait(&chains[t].back()) ? 1 : 0; });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(finished.load(), kThreads);
    // Every task of every chain ran exactly once, whichever thread ran it.
    EXPECT_EQ(counter.load(), kThreads * kChain);
}

} // namespace

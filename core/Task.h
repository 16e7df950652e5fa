#pragma once
// A unit of work for a TaskScheduler: it runs once every task it waits for (its predecessors,
// or its children) has finished, and then releases the tasks that wait for it (its
// continuations). Its link field tells its state:
//   null: idle (never submitted, or finished and released);
//   the scheduler's marker: submitted, waiting for its pending count or last in the queue;
//   another task: queued, followed by that task;
//   the done marker: finished, not yet released (OnComplete returned false).
// Every field is changed only under its scheduler's lock.
#include <cstdint>
#include <vector>

class TaskScheduler;

namespace VEK {

class Task {
public:
    // Flag bits.
    static constexpr int32_t kWaited = 1;           // a thread waits for this task
    static constexpr int32_t kDestroyWhenDone = 2;  // Destroy instead of OnComplete when finished

    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task() = default;

    // The work; runs on a waiting thread, outside the scheduler's lock.
    virtual void Execute() {}
    // Called under the scheduler's lock when the task is submitted.
    virtual void OnSubmit() {}
    // Called under the lock when the task has run; true lets it become idle. It may submit
    // the task again.
    virtual bool OnComplete() { return true; }
    // Deletes the task (tasks flagged kDestroyWhenDone).
    virtual void Destroy() { delete this; }

    bool IsIdle() const { return m_pLink == nullptr; }
    int32_t GetPendingCount() const { return m_iPendingCount; }
    int32_t GetFlags() const { return m_iFlags; }
    // Only while the task is idle.
    void SetFlags(int32_t flags) { m_iFlags = flags; }

private:
    friend class ::TaskScheduler;

    Task* m_pLink = nullptr;
    // The task that waits for this one; further ones (a task named as predecessor by several
    // tasks) wait in m_further, so none of them is forgotten.
    Task* m_pContinuation = nullptr;
    int32_t m_iPendingCount = 0;
    int32_t m_iFlags = 0;
    std::vector<Task*> m_further;
};

} // namespace VEK

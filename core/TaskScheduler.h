#pragma once
// A named first-in-first-out queue of ready tasks. It starts no threads: a thread that waits
// for a task runs the queued tasks itself, in queue order, and sleeps in 1 ms slices while the
// queue is empty. After Shutdown nothing runs any more and every Wait returns false.
// The four process-wide schedulers are built on first use; at exit they shut down in the
// reverse order of their construction.
#include <condition_variable>
#include <cstdint>
#include <functional>

#include "core/CriticalSection.h"
#include "core/Task.h"

class TaskScheduler {
public:
    // Names the tasks of a submission: called with 0, 1, 2, ... until it returns null.
    using Enumerate = std::function<VEK::Task*(int)>;

    explicit TaskScheduler(const char* name);
    ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // Submits task. By default enumerate names its predecessors: the unfinished ones hold it
    // back until they complete, idle ones are ignored. With asChildren, enumerate names idle
    // tasks that are queued now and must all finish before task runs. A task that is already
    // submitted is left as it is. An empty enumerate ends the process.
    void Submit(VEK::Task* task, Enumerate enumerate, bool asChildren = false) noexcept;

    // Runs queued tasks until task is idle (true) or the scheduler has shut down (false; task
    // has then not finished). A task that was never submitted gives true at once. A task
    // flagged kDestroyWhenDone cannot be waited for (it gives false at once).
    bool Wait(VEK::Task* task);

    // Drops the queued tasks without running them and stops every Wait. Idempotent.
    void Shutdown();

    const char* GetName() const { return m_pName; }
    bool IsRunning() const { return m_uRunning != 0; }

    // Shared by all schedulers: the link of a finished task not yet released.
    static VEK::Task* DoneMarker();

private:
    void Complete(VEK::Task* task);
    void Append(VEK::Task* task);
    void Release(VEK::Task* continuation);
    void WakeAfterSubmit(int32_t count);

    VEK::Task* m_pHead = nullptr;
    VEK::Task* m_pTail = nullptr;
    VEK::Task m_marker;
    std::condition_variable_any m_work;
    std::condition_variable_any m_done;
    uint8_t m_uRunning = 0;
    const char* m_pName;
    CriticalSection m_lock{2000};
    int32_t m_iWorkerCount = 0;
    uint32_t m_uWorkerValues[32] = {};
};

// The process-wide schedulers, constructed on first use.
TaskScheduler& RenderTaskScheduler();  // "Render Task"
TaskScheduler& GameTaskScheduler();    // "Game Task"
TaskScheduler& IOTaskScheduler();      // "IO Task"
TaskScheduler& AudioTaskScheduler();   // "Audio Task"

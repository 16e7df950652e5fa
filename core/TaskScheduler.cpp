/*
 * Runs dependent tasks without threads of its own. Submit links a task to its predecessors or
 * children and queues it once nothing is pending. Wait, called from any thread, pops the head,
 * runs it outside the lock and completes it under the lock on its next turn. Complete hands the
 * task to Destroy or OnComplete, then releases its continuations. The queue is a singly linked
 * list through each task's link field, whose tail links to m_marker.
 */
#include "core/TaskScheduler.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// Only its address is used: it serves as the done marker shared by every scheduler.
VEK::Task g_doneMarker;

} // namespace

VEK::Task* TaskScheduler::DoneMarker()
{
    return &g_doneMarker;
}

TaskScheduler::TaskScheduler(const char* name) : m_uRunning(1), m_pName(name) {}

TaskScheduler::~TaskScheduler()
{
    Shutdown();
}

void TaskScheduler::Append(VEK::Task* task)
{
    if (m_pTail)
        m_pTail->m_pLink = task;
    else
        m_pHead = task;
    m_pTail = task;
}

void TaskScheduler::Release(VEK::Task* continuation)
{
    // A count already at zero is left alone. A predecessor named twice counts 2 and releases
    // twice, once as continuation and once through m_further, so the task is queued after the
    // second release.
    if (continuation->m_iPendingCount > 0 && --continuation->m_iPendingCount == 0)
        Append(continuation);
}

void TaskScheduler::Submit(VEK::Task* task, Enumerate enumerate, bool asChildren) noexcept
{
    int32_t count = 0;
    {
        // The mutex is recursive because Complete runs OnComplete under it, and OnComplete may
        // call Submit, which locks again.
        std::lock_guard<std::recursive_mutex> lock(m_lock.Native());
        if (task->m_pLink != nullptr && task->m_pLink != DoneMarker())
            return;

        if (asChildren) {
            for (int i = 0;; ++i) {
                VEK::Task* child = enumerate(i);
                if (!child)
                    break;
                // A task is never its own child, and a child named twice is already submitted the
                // second time, so it is skipped.
                if ((child->m_pLink != nullptr && child->m_pLink != DoneMarker()) || child == task)
                    continue;
                child->m_pContinuation = task;
                child->m_further.clear();
                child->m_pLink = &m_marker;
                child->m_iPendingCount = 0;
                child->OnSubmit();
                Append(child);
                ++count;
            }
        } else {
            for (int i = 0;; ++i) {
                VEK::Task* predecessor = enumerate(i);
                if (!predecessor)
                    break;
                if (predecessor->m_pLink == nullptr || predecessor->m_pLink == DoneMarker())
                    continue;
                // A predecessor that already releases another task keeps that one too: a
                // replaced continuation would never run and its waiters would wait forever.
                if (predecessor->m_pContinuation)
                    predecessor->m_further.push_back(task);
                else
                    predecessor->m_pContinuation = task;
                ++count;
            }
        }

        task->m_pContinuation = nullptr;
        task->m_further.clear();
        task->m_pLink = &m_marker;
        task->m_iPendingCount = count;
        task->OnSubmit();
        // With nothing unfinished to wait for, the task is queued at once; otherwise the Release
        // that brings its count to zero queues it.
        if (count == 0)
            Append(task);
    }
    WakeAfterSubmit(count);
}

void TaskScheduler::WakeAfterSubmit(int32_t count)
{
    int32_t n = std::max(count, 1);
    // While m_iWorkerCount is 0, n is never below it, so all waiters on m_work are woken. The
    // m_done notify rouses threads sleeping in Wait.
    if (n < m_iWorkerCount) {
        for (int32_t i = 0; i < n; ++i)
            m_work.notify_one();
    } else {
        m_work.notify_all();
    }
    m_done.notify_all();
}

void TaskScheduler::Complete(VEK::Task* task)
{
    // Continuations are taken out before Destroy can delete the task or OnComplete can resubmit it
    // and reset these fields. The clear() leaves the moved-from vector empty.
    VEK::Task* continuation = task->m_pContinuation;
    std::vector<VEK::Task*> further = std::move(task->m_further);
    task->m_further.clear();
    task->m_pLink = DoneMarker();
    task->m_pContinuation = nullptr;
    task->m_iPendingCount = 0;

    if (task->m_iFlags & VEK::Task::kDestroyWhenDone) {
        task->Destroy();
    } else if (task->OnComplete() && task->m_pLink == DoneMarker()) {
        task->m_pLink = nullptr;
        bool waited = (task->m_iFlags & VEK::Task::kWaited) != 0;
        task->m_iFlags &= ~VEK::Task::kWaited;
        if (waited)
            m_done.notify_all();
    }

    if (continuation)
        Release(continuation);
    for (VEK::Task* waiting : further)
        Release(waiting);
}

bool TaskScheduler::Wait(VEK::Task* task)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock.Native());
    if (task->m_pLink == nullptr)
        return true;
    if (task->m_iFlags & VEK::Task::kDestroyWhenDone)
        return false;
    task->m_iFlags |= VEK::Task::kWaited;

    VEK::Task* executed = nullptr;
    for (;;) {
        if (executed) {
            Complete(executed);
            executed = nullptr;
        }
        // The previous task is completed before this check, so a Wait whose own task just ran
        // returns true without running another.
        if (!m_uRunning || task->m_pLink == nullptr)
            break;

        VEK::Task* next = m_pHead;
        if (next == &m_marker)
            next = nullptr;
        if (next) {
            if (next == m_pTail)
                m_pHead = m_pTail = nullptr;
            else
                m_pHead = next->m_pLink;
        }
        if (!next) {
            m_done.wait_for(lock, std::chrono::milliseconds(1));
            continue;
        }
        lock.unlock();
        next->Execute();
        lock.lock();
        executed = next;
    }
    return task->m_pLink == nullptr;
}

void TaskScheduler::Shutdown()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock.Native());
        // Dropped tasks keep their submitted state: a later Wait reports them unfinished.
        m_pHead = nullptr;
        m_pTail = nullptr;
        std::fill(std::begin(m_uWorkerValues), std::end(m_uWorkerValues), 0u);
        m_uRunning = 0;
    }
    m_work.notify_all();
    m_done.notify_all();
}

TaskScheduler& RenderTaskScheduler()
{
    // Each scheduler is a function-local static, built on first call and destroyed at exit, when
    // its destructor calls Shutdown.
    static TaskScheduler s_scheduler("Render Task");
    return s_scheduler;
}

TaskScheduler& GameTaskScheduler()
{
    static TaskScheduler s_scheduler("Game Task");
    return s_scheduler;
}

TaskScheduler& IOTaskScheduler()
{
    static TaskScheduler s_scheduler("IO Task");
    return s_scheduler;
}

TaskScheduler& AudioTaskScheduler()
{
    static TaskScheduler s_scheduler("Audio Task");
    return s_scheduler;
}

/*
 * Runs queued functions on a fixed set of threads. execute() adds to the queue, and a worker takes
 * a function out and counts itself busy under one lock, so that waitForIdle() can't miss a job
 * between the two. shutdown() turns new functions away, lets the workers empty the queue and then
 * joins them.
 */
#include "support/WorkerPool.h"

#include "support/LastingThreads.h"

#include <pthread.h>

namespace tamblor {

WorkerPool::WorkerPool(Scheduler* scheduler, unsigned threadCount, std::string label)
    : Executor(scheduler)
    , m_label(std::move(label))
{
    // Without a worker, queued functions would never run and waitForIdle() would never return.
    if (threadCount == 0)
        threadCount = 1;
    for (unsigned i = 0; i < threadCount; ++i) {
        m_threads.emplace_back([this] { workerLoop(); });
        // Linux takes thread names of at most 15 characters and refuses longer ones.
        pthread_setname_np(m_threads.back().native_handle(), m_label.substr(0, 15).c_str());
    }
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

void WorkerPool::execute(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        // Once stopping, the function is dropped without a word to the caller.
        if (m_stopping)
            return;
        m_queue.push_back(std::move(fn));
    }
    m_wake.notify_one();
}

void WorkerPool::waitForIdle()
{
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && m_busy == 0; });
    }
    waitUntilNotBusy();
}

std::size_t WorkerPool::outstanding()
{
    std::lock_guard lock(m_mutex);
    return m_queue.size() + m_busy + busyCount();
}

// Must not be called from a worker, which would then have to join itself.
void WorkerPool::shutdown()
{
    beginStopping();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
    waitUntilNotBusy();
}

void WorkerPool::workerLoop()
{
    // The thread lasts until shutdown(), which waits for the work queued before it.
    LastingThreads::markCurrent();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping and drained
            job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
        }
        job();
        // Destroys what the job captured before the worker stops counting as busy, so that it is
        // gone when waitForIdle() returns.
        job = nullptr;
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
            if (m_queue.empty() && m_busy == 0)
                m_idle.notify_all();
        }
    }
}

} // namespace tamblor

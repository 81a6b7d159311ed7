/*
 * Starts one thread for each function and keeps it in a locked list until it is joined. A thread
 * sets its flag as its last step, so execute() can join finished ones without waiting for running
 * jobs. shutdown() signals stopping, closes the list to new jobs, then joins the rest.
 */
#include "support/JobThreads.h"

#include "support/LastingThreads.h"

#include <algorithm>

#include <pthread.h>

namespace tamblor {

JobThreads::JobThreads(Scheduler* scheduler, std::string label, Children children)
    : Executor(scheduler)
    , m_label(std::move(label))
    , m_children(children)
{
}

JobThreads::~JobThreads()
{
    shutdown();
}

void JobThreads::execute(std::function<void()> fn)
{
    std::vector<Job> finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        const auto done
            = std::stable_partition(m_jobs.begin(), m_jobs.end(), [](const Job& job) { return !job.finished->load(); });
        std::move(done, m_jobs.end(), std::back_inserter(finished));
        m_jobs.erase(done, m_jobs.end());
        auto flag = std::make_shared<std::atomic<bool>>(false);
        m_jobs.push_back(Job{std::thread([fn = std::move(fn), flag, children = m_children]() mutable {
                                 if (children == Children::endedByTheJob)
                                     LastingThreads::markCurrent();
                                 fn();
                                 // Destroys the captures before the flag is set, so a slow
                                 // destructor cannot hold up the join in a later execute().
                                 fn = nullptr;
                                 *flag = true;
                             }),
            flag});
        // Linux refuses thread names longer than 15 characters plus the final zero.
        pthread_setname_np(m_jobs.back().thread.native_handle(), m_label.substr(0, 15).c_str());
    }
    for (Job& job : finished)
        job.thread.join(); // already returned: at most the last instructions of its thread
}

void JobThreads::shutdown()
{
    beginStopping();
    std::vector<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Swapped out so the joins run without the lock; a second call finds nothing to join.
        jobs.swap(m_jobs);
    }
    for (Job& job : jobs)
        job.thread.join();
    waitUntilNotBusy();
}

std::size_t JobThreads::running()
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job& job) { return !job.finished->load(); }));
}

} // namespace tamblor

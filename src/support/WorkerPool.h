#pragma once

#include "support/Executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamblor {

// A fixed set of worker threads for slow steps (transcription, language-model calls, file
// work). Jobs run in submission order as threads come free.
class WorkerPool final : public Executor {
public:
    WorkerPool(Scheduler* scheduler, unsigned threadCount, std::string label);
    ~WorkerPool() override;

    void execute(std::function<void()> fn) override;
    // Waits until every submitted function has run and no work waits elsewhere on the pool's
    // behalf (keepBusy()); then refuses nothing (the pool stays usable).
    void waitForIdle();
    // Functions queued or running right now, and work waiting elsewhere on the pool's behalf.
    std::size_t outstanding();
    // Fires stopping() (so work that holds a thread, or waits on the pool's behalf, ends),
    // finishes the queued work, joins the threads and waits for the work that waits elsewhere;
    // later submissions are dropped.
    void shutdown();

private:
    void workerLoop();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    unsigned m_busy = 0;
    bool m_stopping = false;
};

} // namespace tamblor

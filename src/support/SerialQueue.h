#pragma once

#include "support/WorkerPool.h"

namespace tamblor {

// One thread that runs its functions strictly in order: a component's own queue
// ("corvela.log", "corvela.mic.samples", ...).
class SerialQueue final : public Executor {
public:
    SerialQueue(Scheduler* scheduler, std::string label)
        : Executor(scheduler)
        , m_pool(scheduler, 1, std::move(label))
    {
    }

    ~SerialQueue() override { shutdown(); }

    void execute(std::function<void()> fn) override { m_pool.execute(std::move(fn)); }
    void waitForIdle()
    {
        m_pool.waitForIdle();
        waitUntilNotBusy();
    }
    // As WorkerPool::shutdown(): fires stopping(), finishes the queued work, joins the thread and
    // waits for work that waits elsewhere on the queue's behalf.
    void shutdown()
    {
        beginStopping();
        m_pool.shutdown();
        waitUntilNotBusy();
    }

private:
    WorkerPool m_pool;
};

} // namespace tamblor

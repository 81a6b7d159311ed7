#pragma once

#include "support/Executor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamblor {

// An executor that gives each function a thread of its own, for work that holds its thread for
// as long as something else lasts (a recording's live words, an HTTP transfer): such work never
// takes a thread of the shared worker pool, which stays free for the short steps of a dictation.
// Finished threads are joined as new jobs arrive; shutdown() fires stopping(), after which every
// job must end soon, and joins them all.
class JobThreads final : public Executor {
public:
    // Whether the jobs start child processes. A child gets its parent-death signal when the
    // thread that started it ends, so only jobs that end their children before they return may
    // (a recording's live words); their threads count as lasting (LastingThreads).
    enum class Children { none, endedByTheJob };

    JobThreads(Scheduler* scheduler, std::string label, Children children);
    ~JobThreads() override;

    // Dropped once shutting down.
    void execute(std::function<void()> fn) override;
    void shutdown();
    // Jobs that have not returned yet.
    std::size_t running();

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::string m_label;
    Children m_children;
    std::mutex m_mutex; // guards the fields below
    std::vector<Job> m_jobs;
    bool m_stopping = false;
};

} // namespace tamblor

#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace tamblor {

// One queued job of the dictation controller: the way to cancel it, and its end, which the next
// job in the queue waits for. The end comes however the job stops: done, failed or cancelled.
// Copies share one job. Main thread only, except token() and cancel().
class JobHandle final {
public:
    explicit JobHandle(Scheduler& scheduler);

    CancellationToken token() const;
    void cancel();
    bool isCancelled() const;

    // Marks the job ended; everyone waiting for it resumes through the scheduler.
    void finish();
    bool isFinished() const;

    class EndAwaiter;
    // co_await handle.waitForEnd(token): resumes on the main thread once the job has ended, or
    // throws Cancelled as soon as `token` (the waiting job's own) fires.
    EndAwaiter waitForEnd(CancellationToken token) const;

    bool operator==(const JobHandle& other) const { return m_state == other.m_state; }

private:
    struct State {
        explicit State(Scheduler& s)
            : scheduler(s)
        {
        }
        Scheduler& scheduler;
        CancellationSource source;
        bool finished = false;
        std::vector<std::function<void()>> waiters;
    };
    std::shared_ptr<State> m_state;
};

class JobHandle::EndAwaiter final {
public:
    EndAwaiter(std::shared_ptr<State> job, CancellationToken token)
        : m_job(std::move(job))
        , m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return m_job->finished || m_token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume();

private:
    // Resumed exactly once: by the job's end or by the token, whichever comes first.
    struct Wait {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool cancelled = false;
        CancellationRegistration registration;

        void resume(bool byCancellation);
    };
    std::shared_ptr<State> m_job;
    CancellationToken m_token;
    std::shared_ptr<Wait> m_wait;
};

} // namespace tamblor

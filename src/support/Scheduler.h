#pragma once

#include "support/Cancellation.h"

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace tamblor {

// The main thread's run loop and clock. Every timer, delay and "now" in the program goes
// through it: QtScheduler in the application, VirtualScheduler (a clock the test advances)
// in tests. post() may be called from any thread; everything it runs runs on the main thread.
class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = std::chrono::nanoseconds;
    using WallTime = std::chrono::system_clock::time_point;
    using TimerId = std::uint64_t;

    virtual ~Scheduler() = default;

    // Runs fn on the main thread after the work already posted (FIFO).
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn on the main thread once `after` has passed on the monotonic clock.
    virtual TimerId schedule(Duration after, std::function<void()> fn) = 0;
    // Drops a timer that has not fired yet; unknown or fired ids are ignored.
    virtual void cancelTimer(TimerId id) = 0;
    // Monotonic time.
    virtual TimePoint now() const = 0;
    // Wall-clock time (dates in files, day keys).
    virtual WallTime wallNow() const = 0;
    virtual bool isMainThread() const = 0;

    // Awaitable delay: resumes with true after `after`, or with false when the token fires
    // first. Either way it resumes through post(), never inside cancel().
    class SleepAwaiter;
    SleepAwaiter sleep(Duration after, CancellationToken token = {});

    // Awaitable hop onto the main thread (resumes through post()).
    class ResumeAwaiter;
    ResumeAwaiter resumeOnMain();

    double secondsSince(TimePoint start) const { return std::chrono::duration<double>(now() - start).count(); }
};

class Scheduler::SleepAwaiter final {
public:
    SleepAwaiter(Scheduler& scheduler, Duration after, CancellationToken token)
        : m_scheduler(scheduler)
        , m_after(after)
        , m_token(std::move(token))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() noexcept { return m_state && m_state->result; }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool done = false;
        bool result = false;
        TimerId timer = 0;
        CancellationRegistration registration;
    };
    Scheduler& m_scheduler;
    Duration m_after;
    CancellationToken m_token;
    std::shared_ptr<State> m_state;
};

class Scheduler::ResumeAwaiter final {
public:
    explicit ResumeAwaiter(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_scheduler.post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Scheduler& m_scheduler;
};

inline Scheduler::SleepAwaiter Scheduler::sleep(Duration after, CancellationToken token)
{
    return SleepAwaiter(*this, after, std::move(token));
}

inline Scheduler::ResumeAwaiter Scheduler::resumeOnMain()
{
    return ResumeAwaiter(*this);
}

} // namespace tamblor

#pragma once

#include "support/Cancellation.h"
#include "support/Task.h"

#include <chrono>
#include <cstdint>
#include <functional>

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

    // Waits `after` on the monotonic clock: true when the time has passed, false when the token
    // fired first. Either way the job resumes through post(), never inside cancel().
    Task<bool> sleep(Duration after, CancellationToken token = {});

    double secondsSince(TimePoint start) const { return std::chrono::duration<double>(now() - start).count(); }
};

} // namespace tamblor

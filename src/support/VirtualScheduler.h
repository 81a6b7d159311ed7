#pragma once

#include "support/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tamblor {

// A scheduler driven by the test: time stands still until advance() moves it, and posted work
// runs only inside runPending()/advance()/waitUntil(). post() is thread-safe, so worker
// threads can hand results back exactly as they do to the Qt main loop.
class VirtualScheduler final : public Scheduler {
public:
    VirtualScheduler();

    void post(std::function<void()> fn) override;
    TimerId schedule(Duration after, std::function<void()> fn) override;
    void cancelTimer(TimerId id) override;
    TimePoint now() const override;
    WallTime wallNow() const override;
    bool isMainThread() const override { return std::this_thread::get_id() == m_mainThread; }

    // Runs posted work (and work that it posts) until none is left. Returns how many ran.
    std::size_t runPending();
    // Moves the clock forward by `by`, firing due timers in time order and running posted work
    // after each one.
    void advance(Duration by);
    // Moves the clock to the next timer and fires it; false when there is none.
    bool advanceToNextTimer();
    // Runs posted work, waiting in real time (up to `realLimit`) for other threads to post,
    // until predicate() holds. For awaiting worker threads and child processes in tests.
    bool waitUntil(const std::function<bool()>& predicate,
        std::chrono::milliseconds realLimit = std::chrono::seconds(20));
    // Pending timers, for assertions.
    std::size_t timerCount() const;
    void setWallNow(WallTime wall);

private:
    // Fires the earliest timer when it is due by notAfter (any time when empty); false when none.
    bool fireNextTimer(std::optional<TimePoint> notAfter);

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_queue;
    // (due time, sequence) -> (id, function)
    std::map<std::pair<TimePoint, std::uint64_t>, std::pair<TimerId, std::function<void()>>> m_timers;
    std::uint64_t m_sequence = 0;
    TimerId m_nextTimer = 1;
    TimePoint m_now;
    TimePoint m_wallBaseMonotonic;
    WallTime m_wallBase;
    std::thread::id m_mainThread;
};

} // namespace tamblor

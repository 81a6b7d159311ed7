#pragma once

#include "support/Scheduler.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tamblor {

// Notices when the main thread is too busy to react: a timer on a thread of its own posts a probe
// to the main thread every 0.25 s (the first 2 s after the start); a probe that waited more than
// 0.25 s logs "Main thread was busy for 1.23s". Probes queued behind a long stall each log their
// own wait.
//
// The app shell owns one, declared after its scheduler: it is stopped and its thread joined
// before the scheduler goes, so no probe is ever posted into a scheduler that is gone.
class MainThreadWatch final {
public:
    using Uptime = std::function<Scheduler::TimePoint()>;

    // Probes measured with the given monotonic clock (tests drive their own).
    explicit MainThreadWatch(
        Scheduler& main,
        Uptime uptime = [] { return Scheduler::Clock::now(); });
    ~MainThreadWatch();
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

    // Starts the timer thread; a second call does nothing.
    void start();
    // Stops the timer and joins its thread; nothing is posted afterwards. The destructor does it too.
    void stop();
    // What each timer tick does: posts a probe carrying the time of the tick.
    void tick();

private:
    void runTimer();

    Scheduler& m_main;
    Uptime m_uptime;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tamblor

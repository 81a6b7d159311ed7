#pragma once

#include "support/Scheduler.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tamblor {

class MainLoopActivity;

// Notices when the main thread is too busy to react: a thread of its own posts probes to the main
// thread, and a probe that waited more than 0.25 s logs "Main thread was busy for 1.23s". One line
// per stall: the probes that queued up behind it log nothing more.
//
// When the main loop tells when it waits for events (MainLoopActivity), the watch costs nothing
// while the program is idle: its thread sleeps until the loop wakes, looks again 0.25 s later and
// goes back to sleep when the loop has been waiting meanwhile. A loop still busy then gets a probe
// carrying the moment it woke (so a stall of 0.3 s logs "busy for 0.30s"), and one more every
// 0.25 s while it stays busy, each carrying the look before it. Without such a loop the thread
// posts a probe every 0.25 s. Either way nothing is watched in the first 2 s after the start.
//
// The app shell owns one, declared after its scheduler: it is stopped and its thread joined
// before the scheduler goes, so no probe is ever posted into a scheduler that is gone.
class MainThreadWatch final {
public:
    using Uptime = std::function<Scheduler::TimePoint()>;

    // Probes measured with the given monotonic clock (tests drive their own); the loop's waits
    // come from `activity` when given (it must outlive the watch).
    explicit MainThreadWatch(
        Scheduler& main,
        MainLoopActivity* activity = nullptr,
        Uptime uptime = [] { return Scheduler::Clock::now(); },
        Scheduler::Duration startDelay = std::chrono::seconds(2));
    ~MainThreadWatch();
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

    // Starts the thread (and, on the main thread, the reports of the loop's waits); a second call
    // does nothing.
    void start();
    // Stops the thread and joins it; nothing is posted afterwards. The destructor does it too.
    void stop();
    // What start() does before it starts the thread: the 2 s begin now, and the loop's reports.
    void watchFromNow();
    // Posts a probe carrying the given moment.
    void probe(Scheduler::TimePoint since);
    // One look of the watch's thread at the main thread: posts the probe that is due, if any, and
    // says when to look next; none while the loop waits for events (look again once it wakes).
    std::optional<Scheduler::TimePoint> look();
    // The loop's report, on the main thread: it is about to wait for events (true) or woke (false).
    void loopWaits(bool waiting);

private:
    void runThread();

    Scheduler& m_main;
    MainLoopActivity* m_activity;
    Uptime m_uptime;
    const Scheduler::Duration m_startDelay;
    // When the last stall logged had ended; the main thread's own.
    std::shared_ptr<std::optional<Scheduler::TimePoint>> m_reportedUntil
        = std::make_shared<std::optional<Scheduler::TimePoint>>();

    // Shared with the main thread's reports.
    std::atomic<bool> m_observing{false}; // the loop reports its waits
    std::atomic<bool> m_waiting{false}; // the loop waits for events now
    std::atomic<Scheduler::TimePoint::rep> m_busySince{0}; // when the loop last woke
    std::atomic<bool> m_asleep{false}; // the thread sleeps until the loop wakes

    // The watch's thread's own.
    Scheduler::TimePoint m_watchFrom{};
    std::optional<Scheduler::TimePoint> m_probedStretch; // the busy stretch already probed

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tamblor

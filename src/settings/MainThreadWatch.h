#pragma once

#include "support/Scheduler.h"

#include <functional>

namespace tamblor {

// Notices when the main thread is too busy to react: a timer on a thread of its own posts a probe to
// the main thread every 0.25 s (the first 2 s after the start); a probe that waited more than 0.25 s
// logs "Main thread was busy for 1.23s". Probes queued behind a long stall each log their own wait.
class MainThreadWatch final {
public:
    using Uptime = std::function<Scheduler::TimePoint()>;

    // Starts the process-wide watchdog on the scheduler's main thread; a second call does nothing. It
    // runs until the process exits.
    static void start(Scheduler& main);

    // One watchdog's probes, measured with the given monotonic clock (tests drive their own).
    MainThreadWatch(Scheduler& main, Uptime uptime);
    // What each timer tick does: posts a probe carrying the time of the tick.
    void tick();

private:
    Scheduler& m_main;
    Uptime m_uptime;
};

} // namespace tamblor

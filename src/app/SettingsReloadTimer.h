#pragma once

#include "support/Scheduler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamblor {

class IdleGate;

// The debounced settings reload. schedule() (re)starts the wait, so a burst of file events
// reloads once, after the last of them. When the wait is over: nothing when only changes count and
// the settings files are as they were at the last load; otherwise the reload runs as soon as
// dictation is at rest (at once when it is). At most one reload is pending. Main thread only.
class SettingsReloadTimer final {
public:
    using Fingerprint = std::function<std::vector<std::string>()>;

    // `current` takes a fresh fingerprint; `loaded` answers the one taken at the last load.
    SettingsReloadTimer(Scheduler& scheduler, Fingerprint current, Fingerprint loaded, std::function<void()> reload);
    ~SettingsReloadTimer();
    SettingsReloadTimer(const SettingsReloadTimer&) = delete;
    SettingsReloadTimer& operator=(const SettingsReloadTimer&) = delete;

    // Without a gate dictation counts as always at rest.
    void setIdleGate(IdleGate* gate) { m_gate = gate; }

    void schedule(Scheduler::Duration after, bool onlyIfChanged);
    void cancel();
    bool isPending() const { return m_timer != 0 || m_waitingForIdle; }

private:
    void fire(bool onlyIfChanged);

    Scheduler& m_scheduler;
    Fingerprint m_current;
    Fingerprint m_loaded;
    std::function<void()> m_reload;
    IdleGate* m_gate = nullptr;
    Scheduler::TimerId m_timer = 0;
    bool m_waitingForIdle = false;
    // Identifies the pending reload; callbacks of a replaced one find it changed and do nothing.
    std::shared_ptr<std::uint64_t> m_generation = std::make_shared<std::uint64_t>(0);
};

} // namespace tamblor

/*
 * Runs the reload callback after a wait and holds it back further while the idle gate is busy. The
 * timer started by schedule() leads to fire(), which reloads, drops the request or queues itself
 * at the gate. Both kinds of callback carry the generation they were made under, and cancel()
 * advances it.
 */
#include "app/SettingsReloadTimer.h"

#include "app/IdleGate.h"
#include "support/MainThread.h"

namespace tamblor {

SettingsReloadTimer::SettingsReloadTimer(Scheduler& scheduler,
    Fingerprint current,
    Fingerprint loaded,
    std::function<void()> reload)
    : m_scheduler(scheduler)
    , m_current(std::move(current))
    , m_loaded(std::move(loaded))
    , m_reload(std::move(reload))
{
}

SettingsReloadTimer::~SettingsReloadTimer()
{
    cancel();
}

void SettingsReloadTimer::cancel()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_timer != 0)
        m_scheduler.cancelTimer(m_timer);
    m_timer = 0;
    m_waitingForIdle = false;
    // A callback queued at the gate isn't withdrawn here, only outdated: it carries, say, 4 and
    // finds 5.
    ++*m_generation;
}

void SettingsReloadTimer::schedule(Scheduler::Duration after, bool onlyIfChanged)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    cancel();
    const std::uint64_t generation = *m_generation;
    std::weak_ptr<std::uint64_t> current = m_generation;
    m_timer = m_scheduler.schedule(after, [this, current, generation, onlyIfChanged] {
        // This test comes before any use of the object: once the timer object is destroyed, the
        // counter is gone and lock() gives null.
        const auto live = current.lock();
        if (!live || *live != generation)
            return;
        m_timer = 0;
        fire(onlyIfChanged);
    });
}

void SettingsReloadTimer::fire(bool onlyIfChanged)
{
    if (onlyIfChanged && m_current() == m_loaded())
        return;
    if (!m_gate || m_gate->isIdle()) {
        m_reload();
        return;
    }
    // A dictation is under way: look again once it is over (the files may change back meanwhile).
    m_waitingForIdle = true;
    const std::uint64_t generation = *m_generation;
    std::weak_ptr<std::uint64_t> current = m_generation;
    m_gate->whenIdle([this, current, generation, onlyIfChanged] {
        const auto live = current.lock();
        if (!live || *live != generation)
            return;
        m_waitingForIdle = false;
        fire(onlyIfChanged);
    });
}

} // namespace tamblor

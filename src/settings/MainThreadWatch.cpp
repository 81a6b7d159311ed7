#include "settings/MainThreadWatch.h"

#include "platform/MainLoopActivity.h"
#include "settings/Log.h"

#include <fmt/format.h>

#include <pthread.h>

namespace tamblor {

namespace {

constexpr auto interval = std::chrono::milliseconds(250);
constexpr double busyLimit = 0.25;

} // namespace

MainThreadWatch::MainThreadWatch(Scheduler& main,
    MainLoopActivity* activity,
    Uptime uptime,
    Scheduler::Duration startDelay)
    : m_main(main)
    , m_activity(activity)
    , m_uptime(std::move(uptime))
    , m_startDelay(startDelay)
{
}

MainThreadWatch::~MainThreadWatch()
{
    stop();
}

void MainThreadWatch::probe(Scheduler::TimePoint since)
{
    m_main.post([since, uptime = m_uptime, reportedUntil = m_reportedUntil] {
        // The probes sent while the thread was stuck run one after another once it is free: the
        // first, which waited longest, tells the stall; those sent before it ran tell nothing more.
        if (reportedUntil->has_value() && since < **reportedUntil)
            return;
        const Scheduler::TimePoint now = uptime();
        const double waited = std::chrono::duration<double>(now - since).count();
        if (waited > busyLimit) {
            Log::info(fmt::format("Main thread was busy for {:.2f}s", waited));
            *reportedUntil = now;
        }
    });
}

void MainThreadWatch::loopWaits(bool waiting)
{
    if (waiting) {
        m_waiting.store(true);
        return;
    }
    m_busySince.store(m_uptime().time_since_epoch().count());
    m_waiting.store(false);
    // The thread decides to sleep only after saying so and finding the loop still waiting: of
    // that and this, one sees the other, so a wake is never missed.
    if (m_asleep.exchange(false)) {
        { // the thread is inside its wait, or will see m_asleep cleared before it waits
            std::lock_guard lock(m_mutex);
        }
        m_wake.notify_one();
    }
}

std::optional<Scheduler::TimePoint> MainThreadWatch::look()
{
    const Scheduler::TimePoint now = m_uptime();
    if (!m_observing.load()) { // a probe every 0.25 s
        if (now < m_watchFrom)
            return m_watchFrom;
        probe(now);
        return now + interval;
    }
    if (m_waiting.load())
        return std::nullopt;
    const Scheduler::TimePoint woke{Scheduler::Duration(m_busySince.load())};
    const Scheduler::TimePoint stretch = std::max(woke, m_watchFrom);
    if (m_probedStretch == stretch) { // still busy since the last look, which saw it busy too
        probe(now - interval);
        return now + interval;
    }
    if (now - stretch < interval)
        return stretch + interval;
    m_probedStretch = stretch;
    probe(stretch);
    return now + interval;
}

void MainThreadWatch::watchFromNow()
{
    m_watchFrom = m_uptime() + m_startDelay;
    m_busySince.store(m_uptime().time_since_epoch().count());
    if (m_activity && !m_observing)
        m_observing = m_activity->observe([this](bool waiting) { loopWaits(waiting); });
}

void MainThreadWatch::start()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return;
    m_started = true;
    watchFromNow();
    m_thread = std::thread([this] { runThread(); });
    ::pthread_setname_np(m_thread.native_handle(), "mainthreadwatch");
}

void MainThreadWatch::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_observing.exchange(false))
        m_activity->observe({});
}

// The thread waits on the real monotonic clock, apart from the main thread it watches.
void MainThreadWatch::runThread()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        lock.unlock();
        const auto next = look();
        lock.lock();
        if (next) {
            const auto after = std::max(*next - m_uptime(), Scheduler::Duration::zero());
            m_wake.wait_until(lock, Scheduler::Clock::now() + after, [this] { return m_stopping; });
            continue;
        }
        m_asleep.store(true);
        if (!m_waiting.load()) { // the loop woke meanwhile
            m_asleep.store(false);
            continue;
        }
        m_wake.wait(lock, [this] { return m_stopping || !m_asleep.load(); });
    }
}

} // namespace tamblor

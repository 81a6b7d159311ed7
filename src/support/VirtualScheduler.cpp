/*
 * Keeps posted functions in a queue and timers in a map sorted by due time, and runs both on the
 * thread that drives the clock. One mutex guards the queue, the timers and both clocks. It is
 * released before a function runs, so that the function can post, schedule or cancel without a
 * deadlock. Posted work runs before the clock moves and again after each timer.
 */
#include "support/VirtualScheduler.h"

#include <algorithm>

namespace tamblor {

VirtualScheduler::VirtualScheduler()
    : m_now(TimePoint(std::chrono::hours(1000)))
    , m_wallBaseMonotonic(m_now)
    , m_wallBase(std::chrono::sys_days(std::chrono::year(2026) / 6 / 15) + std::chrono::hours(12))
    , m_mainThread(std::this_thread::get_id())
{
}

void VirtualScheduler::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    m_posted.notify_all();
}

Scheduler::TimerId VirtualScheduler::schedule(Duration after, std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    if (after < Duration::zero())
        after = Duration::zero();
    TimerId id = m_nextTimer++;
    // The sequence number keeps the keys unique and makes timers due at the same moment fire in
    // the order they were scheduled.
    m_timers.emplace(std::make_pair(m_now + after, m_sequence++), std::make_pair(id, std::move(fn)));
    return id;
}

void VirtualScheduler::cancelTimer(TimerId id)
{
    std::lock_guard lock(m_mutex);
    // The map is sorted by due time, so finding an id takes a scan. The id of a timer that has
    // already fired matches nothing.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.first == id) {
            m_timers.erase(it);
            return;
        }
    }
}

Scheduler::TimePoint VirtualScheduler::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

Scheduler::WallTime VirtualScheduler::wallNow() const
{
    std::lock_guard lock(m_mutex);
    // Wall time is its base plus the virtual time since that base was set: setWallNow(12:00) and
    // then advance(5 minutes) read 12:05.
    return m_wallBase + std::chrono::duration_cast<WallTime::duration>(m_now - m_wallBaseMonotonic);
}

// Moves only the wall clock: now() and the due times of the timers stay as they are.
void VirtualScheduler::setWallNow(WallTime wall)
{
    std::lock_guard lock(m_mutex);
    m_wallBase = wall;
    m_wallBaseMonotonic = m_now;
}

std::size_t VirtualScheduler::runPending()
{
    std::size_t count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return count;
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
        ++count;
    }
}

bool VirtualScheduler::fireNextTimer(std::optional<TimePoint> notAfter)
{
    std::function<void()> fn;
    {
        std::lock_guard lock(m_mutex);
        if (m_timers.empty() || (notAfter && m_timers.begin()->first.first > *notAfter))
            return false;
        auto it = m_timers.begin();
        if (it->first.first > m_now)
            m_now = it->first.first;
        fn = std::move(it->second.second);
        // Erased before it is called, so the function no longer counts as pending while it runs.
        m_timers.erase(it);
    }
    fn();
    runPending();
    return true;
}

bool VirtualScheduler::advanceToNextTimer()
{
    runPending();
    return fireNextTimer(std::nullopt);
}

void VirtualScheduler::advance(Duration by)
{
    TimePoint target;
    {
        std::lock_guard lock(m_mutex);
        target = m_now + by;
    }
    runPending();
    // The target stays fixed while timers add others. For an advance by 10 ms, a timer due at 3 ms
    // that schedules another 4 ms later has that one fired at 7 ms too, and each sees its own due
    // time as now().
    while (fireNextTimer(target)) {}
    {
        std::lock_guard lock(m_mutex);
        // A function that ran may have advanced the clock past the target itself; time must not go
        // back.
        if (target > m_now)
            m_now = target;
    }
    runPending();
}

bool VirtualScheduler::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realLimit)
{
    auto deadline = std::chrono::steady_clock::now() + realLimit;
    for (;;) {
        runPending();
        if (predicate())
            return true;
        std::unique_lock lock(m_mutex);
        // Checked under the lock that the wait below gives up, so a post can't slip in between and
        // go unnoticed.
        if (m_queue.empty()) {
            // The predicate may watch another thread that never posts (a worker held inside a
            // query): look again every few milliseconds rather than only when work arrives.
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                // The predicate may call the scheduler, which takes this mutex. It gets one last
                // look after the deadline.
                lock.unlock();
                return predicate();
            }
            m_posted.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(2)));
        }
    }
}

std::size_t VirtualScheduler::timerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

} // namespace tamblor

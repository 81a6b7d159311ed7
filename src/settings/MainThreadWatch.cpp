#include "settings/MainThreadWatch.h"

#include "settings/Log.h"

#include <fmt/format.h>

#include <pthread.h>

namespace tamblor {

namespace {

constexpr auto firstTick = std::chrono::seconds(2);
constexpr auto interval = std::chrono::milliseconds(250);
constexpr double busyLimit = 0.25;

} // namespace

MainThreadWatch::MainThreadWatch(Scheduler& main, Uptime uptime)
    : m_main(main)
    , m_uptime(std::move(uptime))
{
}

MainThreadWatch::~MainThreadWatch()
{
    stop();
}

void MainThreadWatch::tick()
{
    const Scheduler::TimePoint sent = m_uptime();
    m_main.post([sent, uptime = m_uptime] {
        const double waited = std::chrono::duration<double>(uptime() - sent).count();
        if (waited > busyLimit)
            Log::info(fmt::format("Main thread was busy for {:.2f}s", waited));
    });
}

void MainThreadWatch::start()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] { runTimer(); });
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
}

// The timer runs on the real monotonic clock, apart from the main thread it watches.
void MainThreadWatch::runTimer()
{
    std::unique_lock lock(m_mutex);
    auto next = Scheduler::Clock::now() + firstTick;
    for (;;) {
        if (m_wake.wait_until(lock, next, [this] { return m_stopping; }))
            return;
        lock.unlock();
        tick();
        lock.lock();
        next += interval;
        const auto now = Scheduler::Clock::now();
        if (next < now)
            next = now; // after a suspend, no burst of catch-up ticks
    }
}

} // namespace tamblor

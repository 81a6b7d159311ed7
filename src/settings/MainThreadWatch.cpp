#include "settings/MainThreadWatch.h"

#include "settings/Log.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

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

void MainThreadWatch::tick()
{
    const Scheduler::TimePoint sent = m_uptime();
    m_main.post([sent, uptime = m_uptime] {
        const double waited = std::chrono::duration<double>(uptime() - sent).count();
        if (waited > busyLimit)
            Log::info(fmt::format("Main thread was busy for {:.2f}s", waited));
    });
}

void MainThreadWatch::start(Scheduler& main)
{
    static std::once_flag started;
    std::call_once(started, [&main] {
        auto watch = std::make_shared<MainThreadWatch>(main, [] { return Scheduler::Clock::now(); });
        // The timer keeps running for the life of the process, like the main thread it watches.
        std::thread timer([watch] {
            auto next = Scheduler::Clock::now() + firstTick;
            for (;;) {
                std::this_thread::sleep_until(next);
                watch->tick();
                next += interval;
                const auto now = Scheduler::Clock::now();
                if (next < now)
                    next = now; // after a suspend, no burst of catch-up ticks
            }
        });
        ::pthread_setname_np(timer.native_handle(), "mainthreadwatch");
        timer.detach();
    });
}

} // namespace tamblor

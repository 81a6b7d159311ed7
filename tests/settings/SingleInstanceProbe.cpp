// A stand-in for the application in the single-instance tests: takes over like the application does,
// prints "ready" and how often its main loop ran meanwhile, and then runs until another copy asks it
// to quit (exit status 0).
// Usage: single_instance_probe VERSION
#include "platform/linux/ProcFsProcesses.h"
#include "platform/linux/UnixInstanceRegistry.h"
#include "settings/Log.h"
#include "settings/SingleInstance.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

using namespace tamblor;

// Counts the passes of a 10 ms timer until the take-over is done: the main loop keeps running.
struct Ticks {
    int count = 0;
    bool done = false;
};

void tick(Scheduler& scheduler, std::shared_ptr<Ticks> ticks)
{
    if (ticks->done)
        return;
    ++ticks->count;
    scheduler.schedule(std::chrono::milliseconds(10), [&scheduler, ticks] { tick(scheduler, ticks); });
}

Task<void> start(Scheduler& scheduler,
    Executor& executor,
    InstanceRegistry& registry,
    Processes& processes,
    std::shared_ptr<Ticks> ticks)
{
    co_await SingleInstance::takeOver(scheduler, executor, registry, processes);
    ticks->done = true;
    Log::detail::waitForWrites(); // what it logged on the way is in the file before it says so
    std::printf("ready\nmain loop ran %d times while taking over\n", ticks->count);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QtScheduler scheduler;
    WorkerPool pool(&scheduler, 1, "instance");
    UnixInstanceRegistry registry(UnixInstanceRegistry::defaultFolder(), argc > 1 ? argv[1] : "?");
    ProcFsProcesses processes;
    registry.setQuitHandler([&scheduler] { scheduler.post([] { QCoreApplication::quit(); }); });
    auto ticks = std::make_shared<Ticks>();
    tick(scheduler, ticks);
    start(scheduler, pool, registry, processes, ticks).detach();
    return app.exec();
}

// A stand-in for the application in the single-instance tests: takes over like the application does,
// prints "ready" and then runs until another copy asks it to quit (exit status 0).
// Usage: single_instance_probe VERSION
#include "platform/linux/ProcFsProcesses.h"
#include "platform/linux/UnixInstanceRegistry.h"
#include "settings/SingleInstance.h"
#include "support/QtScheduler.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace tamblor;
    QCoreApplication app(argc, argv);
    QtScheduler scheduler;
    UnixInstanceRegistry registry(UnixInstanceRegistry::defaultFolder(), argc > 1 ? argv[1] : "?");
    ProcFsProcesses processes;
    registry.setQuitHandler([&scheduler] { scheduler.post([] { QCoreApplication::quit(); }); });
    [](Scheduler& s, InstanceRegistry& r, Processes& p) -> Task<void> {
        co_await SingleInstance::takeOver(s, r, p);
        std::puts("ready");
        std::fflush(stdout);
    }(scheduler, registry, processes)
                                                               .detach();
    return app.exec();
}

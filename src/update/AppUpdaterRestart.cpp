// The self-updater's last step: starting the new copy, and putting this one back when the new one
// doesn't say that it has started.
#include "update/AppUpdater.h"

#include "platform/UserDefaults.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/Files.h"
#include "support/ProgramLayout.h"
#include "support/WatchedChild.h"
#include "update/ReadinessPipe.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

extern char** environ;

namespace tamblor {
namespace {

// After the new copy's process group was sent SIGKILL: how long its end may take before this copy
// goes back in all the same.
constexpr std::chrono::seconds stoppedCopyLimit{5};

// Starts the program in a session of its own with this process's environment, nothing of ours but
// the write end of the readiness pipe as its descriptor 3, and /dev/null as its standard streams.
// It outlives this process. Stopping it stops its process group, and so does its end: a process it
// started that still holds the pipe goes with it. Throws ProcessLaunchError.
std::shared_ptr<WatchedChild> startNewCopy(const std::filesystem::path& program, const ReadinessPipe& readiness)
{
    std::vector<std::string> environment{ReadinessPipe::environmentEntry()};
    const std::string ours = std::string(ReadinessPipe::variable) + "=";
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with(ours))
            environment.emplace_back(*entry);
    return WatchedChild::start(program.string(), {}, WatchedChild::Output::discarded,
        {.detached = true,
            .environment = std::move(environment),
            .descriptor3 = readiness.childEnd(),
            .endsItsGroup = true});
}

// Whoever comes first puts this copy back: the update's own way once the new copy has failed, or
// the quit that comes while it starts. Main thread only.
struct PutBack {
    bool claimed = false;
    bool claim() { return !std::exchange(claimed, true); }
};

} // namespace

Task<void> AppUpdater::restart(std::shared_ptr<AppUpdater> self, BundleSwap::Paths swapped, std::string version)
{
    const Setup& setup = self->m_setup;
    const InstallHooks hooks = setup.hooks;
    auto putBack = std::make_shared<PutBack>();
    // A quit meanwhile leaves the new version installed for the next start.
    if (self->untilNoDictation)
        co_await self->untilNoDictation(setup.stop);
    // The new copy takes the tray, the keys and the registration as the running copy.
    if (self->standAside)
        self->standAside();
    std::shared_ptr<ReadinessPipe> readiness;
    std::shared_ptr<WatchedChild> copy;
    try {
        readiness = ReadinessPipe::make();
        copy = startNewCopy(swapped.installFolder / ProgramLayout::start(), *readiness);
    } catch (const std::exception& error) {
        Log::error(std::string("Update installed, but the new copy didn't open: ") + error.what());
    }
    if (copy) {
        readiness->closeChildEnd();
        // A quit before the new copy has said that it started ends it and puts this copy back
        // before the program ends: on the worker pool, whose shutdown waits for it.
        Executor& pool = setup.pool;
        CancellationRegistration atQuit
            = setup.stop.onCancel([putBack, copy, swapped, hooks, &pool, running = setup.running.version] {
                  if (!putBack->claim())
                      return;
                  copy->stop(std::chrono::milliseconds(0));
                  pool.execute([copy, swapped, hooks, running] {
                      static_cast<void>(copy->waitFor(stoppedCopyLimit));
                      try {
                          BundleSwap::swapBack(swapped, hooks.exchange, hooks.failRename);
                          Log::info("Update: quitting before the new copy had started; Tamblor " + running
                              + " is back at " + swapped.installFolder.string());
                      } catch (const std::exception& error) {
                          Log::error("Update: couldn't put Tamblor " + running + " back: " + error.what());
                      }
                  });
              });
        const ReadinessPipe::Notice notice
            = co_await ReadinessPipe::next(readiness, copy, setup.scheduler, newCopyLimit, setup.stop);
        if (notice == ReadinessPipe::Notice::ready) {
            if (!putBack->claim())
                co_return; // quitting: the quit puts this copy back
            atQuit.reset();
            Log::info("Update: the new copy has started; quitting this one");
            if (self->quit)
                self->quit();
            co_return;
        }
        if (notice == ReadinessPipe::Notice::ended)
            Log::error("Update: the new copy ended before it said that it had started");
        else
            Log::error(fmt::format(
                "Update: the new copy didn't say that it had started within {} s; stopping it", newCopyLimit.count()));
        // Gone before this one goes back in, with whatever it started.
        copy->stop(std::chrono::milliseconds(0));
        const bool ended = co_await copy->endsWithin(setup.scheduler, stoppedCopyLimit);
        if (!ended)
            Log::error("Update: the new copy hasn't ended; putting this version back all the same");
        if (!putBack->claim())
            co_return; // quitting: the quit puts it back
        atQuit.reset();
    }

    // This copy goes back in, and the new one away.
    auto swapBack = [swapped, hooks] { BundleSwap::swapBack(swapped, hooks.exchange, hooks.failRename); };
    try {
        co_await setup.pool.run(std::move(swapBack));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        Log::error("Update: couldn't put Tamblor " + setup.running.version + " back in place of " + version + ": "
            + error.what());
        self->setPhase(Phase::failed(std::string(restartFailure)));
        if (self->takeBack)
            self->takeBack();
        co_return;
    }
    setup.defaults.removeValue(justInstalledKey);
    Log::info("Update: Tamblor " + setup.running.version + " is back at " + swapped.installFolder.string());
    self->setPhase(Phase::failed(std::string(keptFailure)));
    if (self->takeBack)
        self->takeBack();
}

} // namespace tamblor

// The self-updater's last step: starting the new copy, and putting this one back when the new one
// doesn't say that it has started.
#include "update/AppUpdater.h"

#include "platform/UserDefaults.h"
#include "settings/Log.h"
#include "support/DescriptorWatcher.h"
#include "support/Executor.h"
#include "support/Files.h"
#include "support/ProgramLayout.h"
#include "update/ReadinessPipe.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tamblor {
namespace {

// After a stopped new copy was sent SIGKILL: how long its end may take before this copy goes back
// in all the same.
constexpr std::chrono::seconds stoppedCopyLimit{5};

// The new copy while it starts: a child of this process, ours to stop when it doesn't say that it
// has started, and to reap whenever it ends while this process runs.
struct NewCopy {
    pid_t pid = 0;
    int pidfd = -1;

    void kill() const { ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

    // Reaped on the descriptor watcher's thread once it has ended, so no thread waits for it.
    void reapInBackground() const
    {
        DescriptorWatcher& watcher = DescriptorWatcher::children();
        watcher.post([&watcher, pid = pid, pidfd = pidfd] {
            auto watch = std::make_shared<DescriptorWatcher::Id>(0);
            *watch = watcher.watch(pidfd, POLLIN, [&watcher, pid, pidfd, watch](short) {
                ::waitpid(pid, nullptr, 0); // it has ended (or can't be watched, after SIGKILL)
                watcher.unwatch(*watch);
                ::close(pidfd);
            });
        });
    }
};

// Starts the program in a session of its own with nothing of ours but the environment and, as
// descriptor 3, the write end of the readiness pipe. No parent-death signal: it outlives us.
// Throws FileError.
NewCopy startNewCopy(const std::filesystem::path& program, const ReadinessPipe& readiness)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The pipe first: its end may sit at 0, 1 or 2 here, which the next steps replace.
    posix_spawn_file_actions_adddup2(&actions, readiness.childEnd(), ReadinessPipe::childFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, ReadinessPipe::childFd + 1);
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> environment{ReadinessPipe::environmentEntry()};
    const std::string ours = std::string(ReadinessPipe::variable) + "=";
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with(ours))
            environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    NewCopy copy;
    const int error = ::posix_spawn(&copy.pid, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw FileError("Couldn't start " + path + ": " + std::strerror(error));
    // Our child, not yet reaped: its process id can't have been taken by another.
    copy.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, copy.pid, 0));
    if (copy.pidfd < 0) {
        const int failure = errno;
        ::kill(copy.pid, SIGKILL);
        ::waitpid(copy.pid, nullptr, 0);
        throw FileError("Couldn't watch " + path + ": " + std::strerror(failure));
    }
    return copy;
}

} // namespace

Task<void> AppUpdater::restart(std::shared_ptr<AppUpdater> self, BundleSwap::Paths swapped, std::string version)
{
    const Setup& setup = self->m_setup;
    std::shared_ptr<ReadinessPipe> readiness;
    std::optional<NewCopy> copy;
    try {
        readiness = ReadinessPipe::make();
        copy = startNewCopy(swapped.installFolder / ProgramLayout::start, *readiness);
    } catch (const std::exception& error) {
        Log::error(std::string("Update installed, but the new copy didn't open: ") + error.what());
    }
    if (copy) {
        readiness->closeChildEnd();
        const ReadinessPipe::Notice notice
            = co_await ReadinessPipe::next(readiness, setup.scheduler, newCopyLimit, setup.stop);
        if (notice == ReadinessPipe::Notice::ready) {
            // Should it end while this copy still runs, it leaves no zombie behind.
            copy->reapInBackground();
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
        // Gone before this one goes back in: its end closes the pipe (a late line is passed over).
        copy->kill();
        for (;;) {
            const ReadinessPipe::Notice end
                = co_await ReadinessPipe::next(readiness, setup.scheduler, stoppedCopyLimit, setup.stop);
            if (end != ReadinessPipe::Notice::ready)
                break;
        }
        copy->reapInBackground();
    }

    // This copy goes back in, and the new one away.
    const InstallHooks hooks = setup.hooks;
    auto putBack = [swapped, hooks] { BundleSwap::swapBack(swapped, hooks.exchange, hooks.failRename); };
    try {
        co_await setup.pool.run(std::move(putBack));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        Log::error("Update: couldn't put Tamblor " + setup.running.version + " back in place of " + version + ": "
            + error.what());
        self->setPhase(Phase::failed(std::string(restartFailure)));
        co_return;
    }
    setup.defaults.removeValue(justInstalledKey);
    Log::info("Update: Tamblor " + setup.running.version + " is back at " + swapped.installFolder.string());
    self->setPhase(Phase::failed(std::string(keptFailure)));
}

} // namespace tamblor

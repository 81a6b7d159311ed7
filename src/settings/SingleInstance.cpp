#include "settings/SingleInstance.h"

#include "settings/Log.h"

#include <fmt/format.h>

#include <string>

namespace tamblor::SingleInstance {

namespace {

constexpr auto patience = std::chrono::seconds(3);
constexpr auto step = std::chrono::milliseconds(50);
constexpr auto releaseWait = std::chrono::seconds(2);

// A copy that was asked to quit, as it was when asked.
struct Asked {
    int pid = 0;
    std::string version;
    std::optional<Processes::Identity> identity;
};

bool isOurs(const Processes::Identity& process, const Processes::Identity& self, const Asked& asked)
{
    return asked.identity && process == *asked.identity && process.uid == self.uid && !process.executable.empty()
        && process.executable == self.executable;
}

// Whether the process is still the copy that was asked (its id may already belong to another one).
bool stillRuns(const Processes& processes, const Asked& asked)
{
    const auto now = processes.inspect(asked.pid);
    return now && !(asked.identity && now->startTime != asked.identity->startTime);
}

// Whether it was force-quit.
bool forceQuitOrLeave(Processes& processes, const Asked& asked)
{
    if (!stillRuns(processes, asked))
        return false; // it quit after all
    const auto now = processes.inspect(asked.pid);
    if (!isOurs(*now, processes.self(), asked)) {
        Log::error(fmt::format("Tamblor pid {} didn't quit, but it isn't this program's process of this user; "
                               "left running",
            asked.pid));
        return false;
    }
    Log::error(fmt::format("Tamblor pid {} didn't quit; force-quitting it", asked.pid));
    processes.forceQuit(asked.pid);
    return true;
}

// Runs on the executor: asks the registered copy to quit, looking at it first.
std::optional<Asked> ask(InstanceRegistry& registry, Processes& processes)
{
    std::optional<Processes::Identity> identity;
    // The copy is inspected before it is asked: once asked it may be gone at once.
    const auto inspectFirst = [&](const InstanceRegistry::Peer& peer) { identity = processes.inspect(peer.pid); };
    const auto peer = registry.askRegisteredToQuit(inspectFirst);
    if (!peer)
        return std::nullopt;
    return Asked{peer->pid, peer->version, identity};
}

} // namespace

Task<void> takeOver(Scheduler& scheduler,
    Executor& executor,
    InstanceRegistry& registry,
    Processes& processes,
    CancellationToken token)
{
    if (!registry.isAvailable() || registry.tryRegister())
        co_return;

    const auto deadline = scheduler.now() + patience;
    std::optional<Asked> asked;
    for (;;) {
        if (!asked) {
            // Asked once only: every ask leaves a connection in the copy's queue until it accepts.
            std::optional<Asked> reached
                = co_await executor.run([&registry, &processes] { return ask(registry, processes); });
            asked = std::move(reached);
            if (asked) {
                const std::string path = asked->identity && !asked->identity->executable.empty()
                    ? asked->identity->executable
                    : std::string("?");
                Log::info(fmt::format("Another Tamblor is running ({}, {}, pid {}): asking it to quit", asked->version,
                    path, asked->pid));
            }
        }
        if (scheduler.now() >= deadline)
            break;
        const bool waited = co_await scheduler.sleep(step, token);
        if (!waited)
            co_return;
        if (registry.tryRegister())
            co_return;
    }

    if (asked && forceQuitOrLeave(processes, *asked)) {
        // A killed copy lets go of the registration only once the kernel has torn down all its
        // threads, which takes a moment for a large process (its main thread may be listed as
        // ended before that). Take it over before saying we are running, or a copy
        // started right after us would find the registration free and run beside us.
        const auto released = scheduler.now() + releaseWait;
        while (scheduler.now() < released && processes.isPresent(asked->pid)) {
            if (registry.tryRegister())
                co_return;
            const bool waited = co_await scheduler.sleep(step, token);
            if (!waited)
                co_return;
        }
    }
    if (!registry.tryRegister())
        registry.registerWhenFree();
}

} // namespace tamblor::SingleInstance

#include "settings/SingleInstance.h"

#include "settings/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace tamblor::SingleInstance {

namespace {

constexpr auto patience = std::chrono::seconds(3);
constexpr auto step = std::chrono::milliseconds(50);

// A copy that was asked to quit, as it was when asked.
struct Asked {
    int pid = 0;
    std::optional<Processes::Identity> identity;
};

bool isOurs(const Processes::Identity& process, const Processes::Identity& self, const Asked& asked)
{
    return asked.identity && process == *asked.identity && process.uid == self.uid && !process.executable.empty()
        && process.executable == self.executable;
}

void forceQuitOrLeave(Processes& processes, const Asked& asked)
{
    const auto now = processes.inspect(asked.pid);
    if (!now || (asked.identity && now->startTime != asked.identity->startTime))
        return; // it quit after all (its id may already belong to another process)
    if (!isOurs(*now, processes.self(), asked)) {
        Log::error(fmt::format("Tamblor pid {} didn't quit, but it isn't this program's process of this user; "
                               "left running",
            asked.pid));
        return;
    }
    Log::error(fmt::format("Tamblor pid {} didn't quit; force-quitting it", asked.pid));
    processes.forceQuit(asked.pid);
}

} // namespace

Task<void> takeOver(Scheduler& scheduler, InstanceRegistry& registry, Processes& processes, CancellationToken token)
{
    if (!registry.isAvailable() || registry.tryRegister())
        co_return;

    std::vector<Asked> asked;
    const auto deadline = scheduler.now() + patience;
    for (;;) {
        // The copy is inspected before it is asked: once asked it may be gone at once.
        std::optional<Processes::Identity> identity;
        const auto inspectFirst = [&](const InstanceRegistry::Peer& peer) { identity = processes.inspect(peer.pid); };
        if (const auto peer = registry.askRegisteredToQuit(inspectFirst)) {
            const bool known = std::ranges::any_of(asked, [&](const Asked& a) { return a.pid == peer->pid; });
            if (!known) {
                Asked copy{peer->pid, identity};
                const std::string path = copy.identity && !copy.identity->executable.empty() ? copy.identity->executable
                                                                                             : std::string("?");
                Log::info(fmt::format(
                    "Another Tamblor is running ({}, {}, pid {}): asking it to quit", peer->version, path, peer->pid));
                asked.push_back(std::move(copy));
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

    for (const Asked& copy : asked)
        forceQuitOrLeave(processes, copy);
    if (!registry.tryRegister())
        registry.registerWhenFree();
}

} // namespace tamblor::SingleInstance

#include "recognition/ChildEnding.h"

#include "support/DescriptorWatcher.h"
#include "support/ResumeOnce.h"

#include <utility>

#include <poll.h>

namespace tamblor::ChildEnding {
namespace {

// One ending child on the watcher's thread.
struct Ending {
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<void> busy;
    std::function<void()> gone;
    DescriptorWatcher::Id watch = 0;
    DescriptorWatcher::Id killTimer = 0;
    CancellationRegistration hurried;
    bool done = false;

    void kill()
    {
        if (!done)
            child->killGroup();
    }

    // On the watcher's thread, once the pid descriptor is readable (or can't be watched).
    void end(DescriptorWatcher& watcher, short events)
    {
        if (done)
            return;
        done = true;
        watcher.unwatch(std::exchange(watch, 0));
        watcher.cancelTimer(killTimer);
        if (events & POLLNVAL)
            child->killGroup(); // can't be watched: ended now, so the reaping below can't hang
        child->reap();
        hurried.reset();
        if (gone)
            gone();
        busy.reset();
    }
};

} // namespace

void inBackground(std::shared_ptr<ChildProcess> child,
    std::chrono::milliseconds grace,
    CancellationToken hurry,
    std::shared_ptr<void> busy,
    std::function<void()> gone)
{
    child->terminateGroup();
    DescriptorWatcher& watcher = DescriptorWatcher::children();
    auto ending = std::make_shared<Ending>();
    ending->child = std::move(child);
    ending->busy = std::move(busy);
    ending->gone = std::move(gone);
    // Registered on the watcher's thread, so that every step of the ending happens there.
    watcher.post([&watcher, ending, grace, hurry = std::move(hurry)] {
        ending->watch = watcher.watch(
            ending->child->pollFd(), POLLIN, [&watcher, ending](short events) { ending->end(watcher, events); });
        ending->killTimer = watcher.runAt(DescriptorWatcher::Clock::now() + grace, [ending] { ending->kill(); });
        ending->hurried = hurry.onCancel([&watcher, ending] { watcher.post([ending] { ending->kill(); }); });
    });
}

Task<bool> ended(Scheduler& scheduler, std::shared_ptr<ChildProcess> child, Scheduler::Duration limit)
{
    if (child->waitForEnd(std::chrono::milliseconds(0)))
        co_return true;
    DescriptorWatcher& watcher = DescriptorWatcher::children();
    // Watched and unwatched on the watcher's thread, where the handler runs.
    auto watch = std::make_shared<DescriptorWatcher::Id>(0);
    // A named arm: g++ 12 mishandles a capturing lambda built inside a co_await expression.
    auto arm = [&watcher, child, limit, watch](const Resumer<bool>& resumer) {
        resumer.resumeAfter(limit, false);
        watcher.post([&watcher, child, watch, resumer] {
            *watch = watcher.watch(child->pollFd(), POLLIN, [&watcher, watch, resumer](short) {
                resumer.resume(true);
                watcher.unwatch(*watch);
            });
        });
    };
    const bool gone = co_await resumeOnce<bool>(scheduler, std::move(arm));
    watcher.post([&watcher, watch, child] { watcher.unwatch(*watch); }); // the descriptor stays open until then
    co_return gone;
}

} // namespace tamblor::ChildEnding

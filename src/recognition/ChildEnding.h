#pragma once

#include "recognition/ChildProcess.h"

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tamblor {

// The end of a child that nobody waits for with a thread: the descriptor watcher's thread
// watches its pid descriptor, so a grace before SIGKILL or a wait for the end takes no worker.
namespace ChildEnding {

// SIGTERM to the child's group now and SIGKILL to it after `grace` (at once when `hurry` fires);
// the end is reaped on the watcher's thread, which then calls `gone` (keep it short: post to the
// main thread). `busy` (an executor's keepBusy) is held until then. From here on the child is the
// watcher's: others may only look at its end or signal it through its descriptor
// (waitForEnd, killThroughDescriptor).
void inBackground(std::shared_ptr<ChildProcess> child,
    std::chrono::milliseconds grace,
    CancellationToken hurry,
    std::shared_ptr<void> busy,
    std::function<void()> gone = {});

// True once the child has ended (reaped or not), false when `limit` passed first on the
// scheduler's clock.
Task<bool> ended(Scheduler& scheduler, std::shared_ptr<ChildProcess> child, Scheduler::Duration limit);

} // namespace ChildEnding
} // namespace tamblor

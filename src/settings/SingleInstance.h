#pragma once

#include "platform/InstanceRegistry.h"
#include "platform/Processes.h"
#include "support/Cancellation.h"
#include "support/Executor.h"
#include "support/Scheduler.h"
#include "support/Task.h"

namespace tamblor {

// Makes the copy that is starting the only one running: the registered copy (whatever its version)
// is asked to quit and given up to 3 s; a copy still running then is force-quit, but only when it is
// this program's own process: same user, same program file and the same start time as when it was
// asked (so a process id reused meanwhile is never hit).
namespace SingleInstance {

// The registered copy is asked once (off the main thread, through executor: a stopped copy never
// answers, and the ask waits only a bounded time for it); a copy that cannot be reached yet is tried
// again on the later passes. Waits through the scheduler in 0.05 s steps, so the main loop keeps
// running, and returns about 3 s after it began at the latest (plus the forced quit). Afterwards this
// process is registered (at once, or as soon as the force-quit copy is gone).
Task<void> takeOver(Scheduler& scheduler,
    Executor& executor,
    InstanceRegistry& registry,
    Processes& processes,
    CancellationToken token = {});

} // namespace SingleInstance
} // namespace tamblor

#pragma once

#include "support/Task.h"
#include "support/VirtualScheduler.h"

#include <memory>

namespace tamblor::testing {

// Runs a job to its end on the virtual clock, firing each timer it waits for; false when it is stuck
// with no timer left.
inline bool runOnVirtualClock(VirtualScheduler& scheduler, Task<void> job)
{
    auto done = std::make_shared<bool>(false);
    [](Task<void> inner, std::shared_ptr<bool> finished) -> Task<void> {
        co_await std::move(inner);
        *finished = true;
    }(std::move(job), done)
                                                                .detach();
    for (;;) {
        scheduler.runPending();
        if (*done || !scheduler.advanceToNextTimer())
            return *done;
    }
}

} // namespace tamblor::testing

#pragma once

#include "support/Executor.h"

namespace tamblor::testing {

// Runs each function at once on the calling thread; the job still resumes through the scheduler, as
// it does after a worker pool. For platform sims that are not thread-safe.
class InlineExecutor final : public Executor {
public:
    using Executor::Executor;
    void execute(std::function<void()> fn) override { fn(); }
};

} // namespace tamblor::testing

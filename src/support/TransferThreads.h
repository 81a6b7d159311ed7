#pragma once

#include "support/Cancellation.h"
#include "support/Executor.h"
#include "support/JobThreads.h"
#include "support/ResumeOnce.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace tamblor {

// Where blocking network transfers run (HttpClient::perform and download, and the work around
// them): each on a thread of its own while it lasts, never on a worker pool. A pool thread that
// waits for a socket serves nothing else, and on a machine with two cores the pool has two
// threads: a slow answer would hold up a dictation's short steps, or a cancellation or a time
// limit that waits for one of them.
namespace TransferThreads {

// The process-wide threads ("tamblor.http"). Shut down at exit, which ends what still runs.
JobThreads& threads();

// `co_await TransferThreads::run(owner, job, token)` runs job() on a transfer thread and resumes
// on the owner's scheduler with its result (or its exception). When the token fires first, or
// the owner begins to shut down, the job resumes at once with Cancelled and the late result is
// dropped; the job itself must watch them (and threads().stopping()) to end soon. It counts as
// the owner's work (Executor::keepBusy) until it has returned: the owner's shutdown waits for it.
template <typename F>
auto run(Executor& owner, F&& job, CancellationToken token = {})
{
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    auto arm = [&owner, job = std::forward<F>(job), token = std::move(token)](const Resumer<Result>& resumer) mutable {
        resumer.failOnCancel(token);
        resumer.failOnCancel(owner.stopping());
        if (resumer.isSettled())
            return; // cancelled before it began: the work never starts
        threads().execute([resumer, job = std::move(job), busy = owner.keepBusy()]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                    resumer.resume();
                } else {
                    resumer.resume(job());
                }
            } catch (...) {
                resumer.fail(std::current_exception());
            }
            busy.reset(); // after the job's resumption is on its way
        });
    };
    return resumeOnce<Result>(owner.scheduler(), std::move(arm));
}

} // namespace TransferThreads
} // namespace tamblor

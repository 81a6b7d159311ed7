#pragma once

#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"

#include <variant>

namespace tamblor {

// A job that the program may cancel and that later jobs may wait for: its cancellation source
// and its end, which comes whether the job succeeded, failed or was cancelled. Copies share one
// job. Main thread only.
//
//     JobHandle job(scheduler);
//     job.start(transcribeAndInsert(recording, previous, job.token()));
//     ...
//     co_await previous.finished(token); // in the next job
class JobHandle final {
public:
    explicit JobHandle(Scheduler& scheduler);

    // Runs the job (made with token()) detached; the handle's end settles when it ends. An
    // exception that escapes the job still goes to the detached-job handler (Cancelled stays
    // silent). Call it once.
    void start(Task<void> job);

    CancellationToken token() const { return m_source.token(); }
    void cancel() { m_source.cancel(); }
    bool isCancelled() const { return m_source.isCancelled(); }
    bool isFinished() const { return m_end.isDone(); }
    // Waits until the job has ended, whatever its outcome. Throws Cancelled only when `token`
    // fires first.
    Task<void> finished(CancellationToken token = {}) const;

private:
    CancellationSource m_source;
    SharedOutcome<std::monostate> m_end;
};

} // namespace tamblor

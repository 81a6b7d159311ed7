#include "support/Scheduler.h"

#include "support/ResumeOnce.h"

namespace tamblor {

Task<bool> Scheduler::sleep(Duration after, CancellationToken token)
{
    auto arm = [after, token](const Resumer<bool>& resumer) {
        resumer.resumeAfter(after, true);
        resumer.resumeOnCancel(token, false);
    };
    const bool finished = co_await resumeOnce<bool>(*this, std::move(arm));
    co_return finished;
}

} // namespace tamblor

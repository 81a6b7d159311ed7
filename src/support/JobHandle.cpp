/*
 * Wraps each job in a coroutine that settles a shared end on every outcome, while each waiter runs
 * in its own coroutine holding a copy of that end.
 */
#include "support/JobHandle.h"

#include "support/MainThread.h"

#include <exception>

namespace tamblor {
namespace {

Task<void> runToEnd(Task<void> job, SharedOutcome<std::monostate> end)
{
    std::exception_ptr failure;
    try {
        co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    // Settled before the rethrow, so waiters also wake after a failure or cancellation.
    end.succeed(std::monostate{});
    if (failure)
        std::rethrow_exception(failure);
}

Task<void> waitForEnd(SharedOutcome<std::monostate> end, CancellationToken token)
{
    const std::monostate ended = co_await end.wait(std::move(token));
    (void)ended;
}

} // namespace

JobHandle::JobHandle(Scheduler& scheduler)
    : m_end(scheduler)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
}

void JobHandle::start(Task<void> job)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    runToEnd(std::move(job), m_end).detach();
}

Task<void> JobHandle::finished(CancellationToken token) const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return waitForEnd(m_end, std::move(token));
}

} // namespace tamblor

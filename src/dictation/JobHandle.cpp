/*
 * Lets coroutines wait for a job's end, with all copies of a handle sharing one state. A waiter
 * suspends by leaving a callback in that state and, if its token can be cancelled, another with
 * the token; whichever runs first resumes it. Both are posted to the scheduler rather than called
 * directly from finish() or cancel().
 */
#include "dictation/JobHandle.h"

#include "support/Error.h"

#include <utility>

namespace tamblor {

JobHandle::JobHandle(Scheduler& scheduler)
    : m_state(std::make_shared<State>(scheduler))
{
}

CancellationToken JobHandle::token() const
{
    return m_state->source.token();
}

void JobHandle::cancel()
{
    m_state->source.cancel();
}

bool JobHandle::isCancelled() const
{
    return m_state->source.isCancelled();
}

void JobHandle::finish()
{
    if (m_state->finished) {
        return;
    }
    m_state->finished = true;
    auto waiters = std::exchange(m_state->waiters, {});
    for (auto& waiter : waiters) {
        m_state->scheduler.post(std::move(waiter));
    }
}

bool JobHandle::isFinished() const
{
    return m_state->finished;
}

JobHandle::EndAwaiter JobHandle::waitForEnd(CancellationToken token) const
{
    return EndAwaiter(m_state, std::move(token));
}

void JobHandle::EndAwaiter::Wait::resume(bool byCancellation)
{
    if (resumed) {
        return;
    }
    resumed = true;
    cancelled = byCancellation;
    // Drops the token's callback, which holds this Wait, before the coroutine runs on and may
    // destroy its awaiter.
    registration.reset();
    handle.resume();
}

void JobHandle::EndAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_wait = std::make_shared<Wait>();
    m_wait->handle = handle;
    m_job->waiters.push_back([wait = m_wait] { wait->resume(false); });
    if (m_token.canBeCancelled()) {
        Scheduler* scheduler = &m_job->scheduler;
        m_wait->registration
            = m_token.onCancel([wait = m_wait, scheduler] { scheduler->post([wait] { wait->resume(true); }); });
    }
}

void JobHandle::EndAwaiter::await_resume()
{
    // Without a Wait the coroutine never suspended; a job already finished then wins over a
    // cancelled token.
    if (m_wait ? m_wait->cancelled : (!m_job->finished && m_token.isCancelled())) {
        throw Cancelled();
    }
}

} // namespace tamblor

#include "support/Scheduler.h"

namespace tamblor {

void Scheduler::SleepAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_state = std::make_shared<State>();
    m_state->handle = handle;
    auto state = m_state;
    Scheduler* scheduler = &m_scheduler;
    // Both paths finish on the main thread, so `done` needs no lock.
    m_state->timer = m_scheduler.schedule(m_after, [state] {
        if (state->done)
            return;
        state->done = true;
        state->result = true;
        state->registration.reset();
        state->handle.resume();
    });
    if (m_token.canBeCancelled()) {
        m_state->registration = m_token.onCancel([state, scheduler] {
            scheduler->post([state, scheduler] {
                if (state->done)
                    return;
                state->done = true;
                state->result = false;
                scheduler->cancelTimer(state->timer);
                state->handle.resume();
            });
        });
    }
}

} // namespace tamblor

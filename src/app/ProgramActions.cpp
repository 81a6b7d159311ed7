/*
 * Passes each request on to the step handed in; only the welcome is posted to the scheduler,
 * behind a cancellation check.
 */
#include "app/ProgramActions.h"

#include "support/Scheduler.h"

namespace tamblor {

ProgramActions::ProgramActions(Steps steps)
    : m_steps(std::move(steps))
{
}

void ProgramActions::refreshPanel()
{
    m_steps.refreshPanel();
}

void ProgramActions::showWelcome()
{
    m_steps.closePanel();
    // The lambda holds copies of the step and the token, so it doesn't rely on this object when it
    // runs.
    m_steps.scheduler.post([show = m_steps.showWelcome, token = m_steps.token] {
        if (!token.isCancelled())
            show();
    });
}

void ProgramActions::quit()
{
    m_steps.quit();
}

} // namespace tamblor

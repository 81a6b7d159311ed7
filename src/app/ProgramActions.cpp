#include "app/ProgramActions.h"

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
    m_steps.showWelcome();
}

void ProgramActions::quit()
{
    m_steps.quit();
}

} // namespace tamblor

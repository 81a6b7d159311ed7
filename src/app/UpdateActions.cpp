#include "app/UpdateActions.h"

#include "platform/UserDefaults.h"
#include "update/AppUpdater.h"
#include "update/UpdateChecker.h"

namespace tamblor {

UpdateActions::UpdateActions(Services services)
    : m_services(services)
{
}

void UpdateActions::install()
{
    m_services.updater.updateNow();
    // An install folder that can't be replaced sends the user to the download page instead: the
    // pop-up must not stand in front of it.
    if (!m_services.updater.isBusy() && closePopover)
        closePopover();
}

void UpdateActions::skip()
{
    const auto release = m_services.checker.available();
    if (!release)
        return;
    m_services.defaults.setValue("updateSkippedVersion", release->version);
    if (m_services.checker.onChange)
        m_services.checker.onChange();
}

void UpdateActions::checkNow()
{
    m_services.checker.check(true);
}

} // namespace tamblor

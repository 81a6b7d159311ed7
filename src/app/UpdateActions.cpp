#include "app/UpdateActions.h"

#include "platform/UserDefaults.h"
#include "support/MainThread.h"
#include "update/AppUpdater.h"
#include "update/UpdateChecker.h"

namespace tamblor {

UpdateActions::UpdateActions(Services services)
    : m_services(services)
{
}

void UpdateActions::install()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_services.updater.updateNow();
    // An install folder that can't be replaced sends the user to the download page instead: the
    // pop-up must not stand in front of it.
    if (!m_services.updater.isBusy() && closePopover)
        closePopover();
}

void UpdateActions::skip()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto release = m_services.checker.available();
    if (!release)
        return;
    m_services.defaults.setValue("updateSkippedVersion", release->version);
    if (m_services.checker.onChange)
        m_services.checker.onChange();
}

void UpdateActions::checkNow()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_services.checker.check(true);
}

} // namespace tamblor

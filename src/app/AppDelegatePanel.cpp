#include "app/AppDelegate.h"

#include "app/DictationIdleGate.h"
#include "dictation/DictationController.h"
#include "panel/PanelModel.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "settings/Log.h"

namespace tamblor {

// Settings are never written from memory: the patches edit config.json's text, and the settings in
// force are then read back from the file. A patch made during a dictation is on disk at once, but
// the reload that hands it to the components waits until the dictation is over, so nothing a job
// uses (a speech server, the cleanup model) changes under it.
bool AppDelegate::applyConfigPatches(const std::vector<ConfigPatcher::Patch>& patches)
{
    try {
        ConfigPatcher::apply(patches);
    } catch (const std::exception& failure) {
        Log::error(std::string("Couldn't update config.json: ") + failure.what());
        showAlertLater(Alert{"Couldn't update config.json", failure.what(), {}, 0});
        return false;
    }
    if (!m_idleGate || m_idleGate->isIdle())
        reloadSettings();
    else
        scheduleReload(Scheduler::Duration::zero(), false);
    return true;
}

void AppDelegate::patchConfig(std::vector<ConfigPatcher::Patch> patches)
{
    (void)applyConfigPatches(patches);
}

void AppDelegate::copyLast()
{
    if (!m_controller || !m_controller->lastTranscript())
        return;
    const std::string text = *m_controller->lastTranscript();
    m_services.pasteboard.clear();
    m_services.pasteboard.setString(text);
}

void AppDelegate::panelCopy(std::string text)
{
    m_services.pasteboard.clear();
    m_services.pasteboard.setString(text);
}

void AppDelegate::panelSetEnabled(bool on)
{
    m_services.defaults.setValue("enabled", on);
    if (m_controller) {
        m_controller->setEnabled(isEnabled());
        if (!m_controller->enabled())
            m_controller->cancelEverything(false);
    }
    updateIcon();
    Log::info(on ? "Enabled" : "Disabled");
}

void AppDelegate::panelResetSpend()
{
    m_spending.reset();
}

void AppDelegate::panelQuit()
{
    requestQuit("Quit from the panel");
}

} // namespace tamblor

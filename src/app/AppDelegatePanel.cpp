#include "app/AppDelegate.h"

#include "app/DictationIdleGate.h"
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

} // namespace tamblor

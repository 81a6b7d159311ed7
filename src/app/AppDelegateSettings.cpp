#include "app/AppDelegate.h"

#include "app/SettingsWatcher.h"
#include "input/KeyboardMonitor.h"
#include "notes/Inbox.h"
#include "recognition/LanguageMode.h"
#include "recognition/WhisperServer.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "support/Text.h"

namespace tamblor {

void AppDelegate::loadSettings()
{
    m_settings.load(m_keys, m_files);
}

void AppDelegate::applyStoreSettings()
{
    const Config& config = m_settings.config;
    m_inbox->setSettings(config.inbox);
    DictationHistory::shared().apply(config.history);
    m_inbox->notesSettings = config.notes;
    m_inbox->ai.emplace(config.notes, m_settings.env, config.cleanup.spelling, m_services.apiHosts, m_services.pool);
}

void AppDelegate::reloadSettings()
{
    const Config::Transcription before = m_settings.config.transcription;
    loadSettings();
    // X11 can't see fn, so a switch to it brings no offer to change what the fn key does.
    if (m_inbox)
        applyStoreSettings();
    // The dictation controller gets the new settings here (with the pill's position and look).
    if (m_monitor) {
        m_monitor->update(m_settings.hotkey);
        m_monitor->updateNoteHotkey(m_settings.noteHotkey);
    }
    m_pasteAgain.set(m_settings.pasteAgainHotkey);
    stopServersNoLongerNeeded(before);
    updateIcon();
    // The catalogue refresh and the panel's come here once they exist; so does the cleaner's
    // summary in the line below.
    Log::info(
        "Settings reloaded: hotkey=" + m_settings.hotkey.name() + ", engine=" + m_settings.config.transcription.engine);
    // The pill shows "config.json error" (or the hotkey problem) for 3 s here once it exists.
    if (m_settings.configError)
        Log::error(*m_settings.configError);
}

void AppDelegate::stopServersNoLongerNeeded(const Config::Transcription& before)
{
    const Config::Transcription& now = m_settings.config.transcription;
    const bool keptLoaded = now.keepLoadedMinutes > 0 && Text::lowercased(now.engine) == "local";
    if (!(keptLoaded && now.localModel == before.localModel))
        m_englishServer->stop();
    if (!(languageModeFrom(now.languageMode) != LanguageMode::english && keptLoaded
            && now.multilingualModel == before.multilingualModel))
        m_multilingualServer->stop();
}

bool AppDelegate::patchConfig(const std::vector<ConfigPatcher::Patch>& patches)
{
    try {
        ConfigPatcher::apply(patches);
    } catch (const std::exception& failure) {
        Log::error(std::string("Couldn't update config.json: ") + failure.what());
        showAlertLater(Alert{"Couldn't update config.json", failure.what(), {}, 0});
        return false;
    }
    reloadSettings();
    return true;
}

void AppDelegate::watchConfigDir()
{
    m_watcher
        = std::make_unique<SettingsWatcher>(m_files, [this] { scheduleReload(std::chrono::milliseconds(400), true); });
    if (m_watcher->fd() >= 0 && m_services.watchReadable)
        m_watcherEvents = m_services.watchReadable(m_watcher->fd(), [this] { m_watcher->readEvents(); });
}

void AppDelegate::scheduleReload(Scheduler::Duration after, bool onlyIfChanged)
{
    m_reloadTimer.schedule(after, onlyIfChanged);
}

} // namespace tamblor

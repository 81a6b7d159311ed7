#include "app/AppDelegate.h"

#include "app/PanelFeed.h"
#include "app/DictationIdleGate.h"
#include "app/SettingsWatcher.h"
#include "cleanup/LLMCleaner.h"
#include "dictation/DictationController.h"
#include "input/KeyboardMonitor.h"
#include "notes/Inbox.h"
#include "pill/PillPresenter.h"
#include "recognition/LanguageMode.h"
#include "recognition/WhisperServer.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Text.h"

namespace tamblor {

void AppDelegate::loadSettings()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_settings.load(m_files);
    // The keys are put in force when read (keysRead): until then those read before stay.
    (void)m_keyring.load();
    if (m_services.liveSpeechSettings)
        m_services.liveSpeechSettings(m_settings.config.transcription);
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
    TAMBLOR_ASSERT_MAIN_THREAD();
    const Config::Transcription before = m_settings.config.transcription;
    loadSettings();
    // X11 can't see fn, so a switch to it brings no offer to change what the fn key does.
    if (m_inbox)
        applyStoreSettings();
    if (m_controller)
        handSettingsToController();
    if (m_monitor) {
        m_monitor->update(m_settings.hotkey, m_settings.noteHotkey);
    }
    m_pasteAgain.set(m_settings.pasteAgainHotkey);
    m_localSpeech.stopThoseNoLongerNeeded(before, m_settings.config.transcription);
    m_access.updateIcon();
    m_openRouter.refreshCatalogIfUseful();
    const Config& config = m_controller ? m_controller->config() : m_settings.config;
    const Env& env = m_controller ? m_controller->env() : m_settings.env;
    const LLMCleaner cleaner(config.cleanup, std::string(), env, m_cleanup);
    Log::info("Settings reloaded: hotkey=" + m_settings.hotkey.name()
        + ", engine=" + m_settings.config.transcription.engine + ", cleanup=" + cleaner.summary());
    m_firstRun.reportStandingProblem();
    if (m_panelFeed)
        m_panelFeed->settingsChanged();
}

// The keys read from the keyring and .env (at a load, or again after the keyring couldn't give
// some): put in force like a reload's, without reading the settings files again. Nothing changes
// when they are the keys in force.
void AppDelegate::keysRead(const Env& env)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const Env& now = m_settings.env;
    if (env.values == now.values && env.unreadableKeys == now.unreadableKeys
        && env.keyringProblem == now.keyringProblem)
        return;
    m_settings.env = env;
    if (m_inbox)
        applyStoreSettings();
    // The keys change nothing of live words: only the settings are handed over again.
    if (m_controller)
        m_controller->applySettings(
            m_settings.config, m_settings.env, m_settings.dictionary, m_settings.hotkey, m_settings.noteHotkey);
    m_openRouter.refreshCatalogIfUseful();
    m_trayMenu.scheduleUpdate();
    if (m_panelFeed)
        m_panelFeed->settingsChanged();
}

// Settings are never written from memory: the patches edit config.json's text, and the settings in
// force are then read back from the file. A patch made during a dictation is on disk at once, but
// the reload that hands it to the components waits until the dictation is over, so nothing a job
// uses (a speech server, the cleanup model) changes under it.
bool AppDelegate::applyConfigPatches(const std::vector<ConfigPatcher::Patch>& patches)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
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

void AppDelegate::watchConfigDir()
{
    m_watcher
        = std::make_unique<SettingsWatcher>(m_files, [this] { scheduleReload(std::chrono::milliseconds(400), true); });
    if (m_watcher->fd() >= 0 && m_services.watchReadable)
        m_watcherEvents = m_services.watchReadable(m_watcher->fd(), [this] { m_watcher->readEvents(); });
}

void AppDelegate::scheduleReload(Scheduler::Duration after, bool onlyIfChanged)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_reloadTimer.schedule(after, onlyIfChanged);
}

} // namespace tamblor

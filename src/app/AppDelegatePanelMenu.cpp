/*
 * Builds the tray menu and carries out what is picked in it. statusMenuState() gathers a snapshot
 * from the settings, controller, devices, updater and catalogue, StatusMenu turns it into entries,
 * and updateMenuNow() hands them to the tray if they changed. A choice comes back to menuAction()
 * as an action name with a value, is passed to its owner or written to config.json, and then a
 * rebuild is scheduled. Scheduled rebuilds are merged into one per turn of the loop.
 */
#include "app/AppDelegate.h"

#include "app/KeyDialog.h"
#include "app/PanelActionsHub.h"
#include "app/PanelRefresh.h"
#include "app/StatusMenu.h"
#include "cleanup/AppStyle.h"
#include "cleanup/FrontApp.h"
#include "cleanup/LLMCleaner.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJobs.h"
#include "input/AudioDeviceSnapshot.h"
#include "input/AudioDevices.h"
#include "input/KeyboardMonitor.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "recognition/LocalWhisper.h"
#include "recognition/TranscriptionService.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Scheduler.h"
#include "support/Text.h"

#include <filesystem>

namespace tamblor {

// The controller, its jobs, the monitor, the workspace and the login item may be absent, and each
// has a fallback. The updater, update checker and device snapshot are dereferenced unchecked, so
// they must exist before the first menu is built.
StatusMenuState AppDelegate::statusMenuState()
{
    StatusMenuState s;
    const Config& config = m_settings.config;
    // The engine and cleanup summaries describe what the controller works with, which can lag
    // behind m_settings while a reload waits for a dictation to end. Before there is a controller,
    // the loaded settings stand in.
    const Config& controllerConfig = m_controller ? m_controller->config() : config;
    const Env& env = m_controller ? m_controller->env() : m_settings.env;
    const PersonalDictionary& dictionary = m_controller ? m_controller->dictionary() : m_settings.dictionary;
    const auto state = m_controller ? m_controller->state() : DictationController::State::idle();
    s.phase = controllerPhase();
    s.controllerIdle = state == DictationController::State::idle();
    s.enabled = isEnabled();
    switch (m_updater->phase().which()) {
    case AppUpdater::Phase::Case::downloading:
        s.updater = StatusMenuState::UpdaterPhase::downloading;
        break;
    case AppUpdater::Phase::Case::installing:
        s.updater = StatusMenuState::UpdaterPhase::installing;
        break;
    case AppUpdater::Phase::Case::failed:
        s.updater = StatusMenuState::UpdaterPhase::failed;
        break;
    case AppUpdater::Phase::Case::idle:
        break;
    }
    if (const auto release = m_updateChecker->available())
        s.offeredVersion = release->version;
    s.hotkeyName = m_settings.hotkey.displayName();
    s.hotkeyError = m_settings.hotkeyError;
    // A copy, because its vocabulary is replaced by the one the personal dictionary returns; the
    // controller's own configuration must stay as it is.
    Config::Transcription transcription = controllerConfig.transcription;
    transcription.vocabulary = dictionary.vocabulary(transcription.vocabulary);
    s.engineSummary = TranscriptionService(transcription, env, m_speech).summary();
    s.localEngine = Text::lowercased(config.transcription.engine) == "local";
    // The two file checks matter only for the local engine; for other engines both fields keep
    // their defaults.
    if (s.localEngine) {
        s.whisperFound = LocalWhisper(config.transcription, m_speech).binaryPath().has_value();
        std::error_code error;
        // The overload with an error code returns false on an unreadable path instead of throwing,
        // so a bad model path can't stop the menu from being built.
        s.localModelFound = std::filesystem::exists(
            LocalWhisper::resolve(m_services.speechPlaces, config.transcription.localModel, SpeechModel::english()),
            error);
    }
    s.speechModelsMissing = !SpeechModel::missing(config.transcription, m_services.speechPlaces).empty();
    s.devices = m_devices->devices();
    const auto defaultID = m_devices->defaultID();
    // The microphone that would be used now, worked out from the preference, the devices present
    // and the lid. It can differ from micPreference, which is kept as written in the settings.
    if (const auto chosen
        = AudioDevices::choose(config.audio.inputDevice, s.devices, defaultID, m_devices->lidClosed()))
        s.chosenMicrophone = chosen->name;
    s.micPreference = config.audio.inputDevice;
    // The default device is known only by its id, so its name is looked up; with no default, or an
    // id not in the list, the name stays unset.
    for (const AudioDevice& device : s.devices) {
        if (defaultID && device.id == *defaultID) {
            s.defaultInputName = device.name;
            break;
        }
    }
    const LLMCleaner cleaner(
        controllerConfig.cleanup, dictionary.vocabulary(controllerConfig.transcription.vocabulary), env, m_cleanup);
    s.cleanupSummary = cleaner.summary();
    s.cleanupIsOpenRouter = cleaner.provider() == LLMCleaner::Provider::openrouter;
    s.cleanerModel = cleaner.model();
    // A missing value, one that isn't a number, and 0 all mean nothing was counted; 1 is enough to
    // make this true.
    const auto counted = m_services.defaults.value("cleanupSpendCount");
    s.spendCounted = counted && counted->is_number() && counted->get<double>() > 0;
    s.spendSummary = m_spending.summary();
    s.configError = m_settings.configError.has_value();
    s.hasLastTranscript = m_controller && m_controller->lastTranscript().has_value();
    // The length is given in samples, not seconds, and stays unset when there is no recording,
    // which keeps that apart from a recording of length 0.
    if (m_controller && m_controller->lastRecording())
        s.lastRecordingSamples = static_cast<std::int64_t>(m_controller->lastRecording()->size());
    if (const DictationJobs* jobs = m_controller ? m_controller->jobs() : nullptr) {
        if (const auto samples = jobs->failedNoteSamples())
            s.failedNoteSamples = static_cast<std::int64_t>(*samples);
    }
    for (const LearnedFix& learned : m_lastLearned)
        s.learnedWords.push_back(learned.fix.correct);
    s.historyKeepDays = config.history.keepDays;
    s.historyPaused = config.history.paused;
    s.historyHasEntries = !DictationHistory::shared().entries().empty();
    s.launchAtLogin = m_services.loginItem && m_services.loginItem->isRegistered();
    s.microphoneAllowed = m_microphoneAllowed;
    s.accessibilityOn = m_accessibilityOn;
    s.keyboardWatched = m_monitor && m_monitor->isRunning();
    // A key that is present but empty counts as no key.
    const auto key = m_settings.env.key("OPENROUTER_API_KEY");
    s.hasOpenRouterKey = key && !key->empty();
    s.cleanupEnabled = config.cleanup.enabled;
    s.appAware = config.cleanup.appAware;
    s.style = config.cleanup.style;
    // The front application is looked up only when styles follow it. With the label Mail and the
    // style casual, the line reads "In Mail: casual" when a rule matched and "In Mail: casual
    // (default)" when none did.
    if (s.appAware && m_services.text.workspace) {
        if (const auto front = FrontApp::current(*m_services.text.workspace, m_services.applications)) {
            const auto resolved = AppStyle::resolve(front, config.cleanup.appStyles, config.cleanup.style);
            s.frontAppLine
                = "In " + front->displayLabel() + ": " + resolved.style + (resolved.rule ? "" : " (default)");
        }
    }
    // A sort value that isn't recognised is shown as balanced.
    s.routing = OpenRouterRoutings::fromRawValue(config.cleanup.openrouterSort).value_or(OpenRouterRouting::balanced);
    s.favorites = config.cleanup.openrouterFavorites;
    s.paidPrices = PaidPrices::averages(m_services.defaults);
    s.catalogLoading = m_catalog.isLoading();
    s.catalogError = m_catalog.lastError();
    // The text is relative to the current time, so the same catalogue date can read differently in
    // a later build.
    if (const auto updated = m_catalog.updatedAt())
        s.catalogUpdated = PanelRefresh::relativeDate(*updated, m_services.scheduler.wallNow());
    return s;
}

std::vector<MenuEntry> AppDelegate::buildStatusMenu()
{
    return StatusMenu::build(statusMenuState(), m_catalog);
}

// Many changes come in one turn of the loop (a reload, a state change and the icon): the menu is
// built once after them, and handed to the tray only when it differs from the one shown.
void AppDelegate::scheduleMenuUpdate()
{
    // Five calls in one turn post a single job. Before the status item is shown, a request is
    // dropped, not kept for later.
    if (m_menuUpdatePending || !m_statusItemShown)
        return;
    m_menuUpdatePending = true;
    // The job may run after the delegate is gone, so the token is tested before any member is
    // touched.
    m_services.scheduler.post([this, gone = m_gone.token()] {
        if (gone.isCancelled())
            return;
        // Cleared before the build, so a change reported during it can post another update instead
        // of being swallowed.
        m_menuUpdatePending = false;
        updateMenuNow();
    });
}

// The first menu is handed over in any case, as m_menuShown is still unset. m_menuBuilds counts
// the menus given to the tray, not the builds that turned out equal.
void AppDelegate::updateMenuNow()
{
    std::vector<MenuEntry> menu = buildStatusMenu();
    if (m_menuShown && *m_menuShown == menu)
        return;
    m_menuShown = std::move(menu);
    ++m_menuBuilds;
    m_services.statusItem.setMenu(*m_menuShown);
}

// The value matters only to the select actions and openPrivacyPane; the others ignore it. An
// unknown action does nothing except schedule the update at the end.
void AppDelegate::menuAction(const std::string& action, const std::string& value)
{
    const Config& config = m_settings.config;
    if (action == "selectMicrophone") {
        // Logged only when the file was written; applyConfigPatches() itself reports a failure.
        if (applyConfigPatches({{{"audio", "inputDevice"}, value}}))
            Log::info("Microphone preference set to " + value);
    } else if (action == "selectModel") {
        // Picking a model also selects the provider and turns cleanup on. The three patches go in
        // one call, so they share one reload and no setting is applied without the others.
        if (applyConfigPatches({{{"cleanup", "provider"}, "openrouter"}, {{"cleanup", "model"}, value},
                {{"cleanup", "enabled"}, true}}))
            Log::info("Cleanup model set to OpenRouter " + value);
    } else if (action == "selectRouting") {
        (void)applyConfigPatches({{{"cleanup", "openrouterSort"}, value}});
    } else if (action == "selectDefaultStyle") {
        (void)applyConfigPatches({{{"cleanup", "style"}, value}});
    } else if (action == "toggleCleanup") {
        (void)applyConfigPatches({{{"cleanup", "enabled"}, !config.cleanup.enabled}});
    } else if (action == "toggleAppAware") {
        (void)applyConfigPatches({{{"cleanup", "appAware"}, !config.cleanup.appAware}});
    } else if (action == "toggleHistoryPaused") {
        m_settingsActions.toggleHistoryPaused();
    } else if (action == "refreshCatalog") {
        m_catalog.refresh();
    } else if (action == "resetSpend") {
        m_settingsActions.resetSpend();
    } else if (action == "setOpenRouterKey") {
        m_openRouter.askForKey();
    } else if (action == "toggleEnabled") {
        m_settingsActions.setEnabled(!isEnabled());
    } else if (action == "retryLast") {
        m_lastDictation.retryLast();
    } else if (action == "retryNote") {
        m_lastDictation.retryFailedNote();
    } else if (action == "copyLast") {
        m_lastDictation.copyLast();
    } else if (action == "openConfigFolder") {
        if (m_services.text.workspace)
            m_services.text.workspace->reveal(Paths::configFile());
    } else if (action == "openLog") {
        if (m_services.text.workspace)
            m_services.text.workspace->open(Paths::logFile().string());
    } else if (action == "downloadSpeechModels") {
        // The offer runs on by itself; the menu doesn't wait for its answer.
        offerSpeechModels().detach();
    } else if (action == "showWelcome") {
        m_panelActions->panelShowWelcome();
    } else if (action == "reloadSettings") {
        reloadSettings();
    } else if (action == "installUpdate") {
        m_updates.install();
    } else if (action == "undoLearnedFix") {
        m_words.undoLearnedFix();
    } else if (action == "showHistory") {
        showHistory();
    } else if (action == "toggleLogin") {
        m_links.toggleLogin();
    } else if (action == "openSettings") {
        m_links.openSettingsFile();
    } else if (action == "openPrivacyPane") {
        m_links.openPrivacy(value);
    } else if (action == "quit") {
        requestQuit("Quit Tamblor");
    }
    // Runs after failed and cancelled actions too, so the menu is compared with the real state
    // again. If the action already asked for an update, this adds no second one.
    scheduleMenuUpdate();
}

} // namespace tamblor

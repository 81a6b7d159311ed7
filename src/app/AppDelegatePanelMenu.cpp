#include "app/AppDelegate.h"

#include "app/KeyDialog.h"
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

StatusMenuState AppDelegate::statusMenuState()
{
    StatusMenuState s;
    const Config& config = m_settings.config;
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
    Config::Transcription transcription = controllerConfig.transcription;
    transcription.vocabulary = dictionary.vocabulary(transcription.vocabulary);
    s.engineSummary = TranscriptionService(transcription, env, m_speech).summary();
    s.localEngine = Text::lowercased(config.transcription.engine) == "local";
    if (s.localEngine) {
        s.whisperFound = LocalWhisper(config.transcription, m_speech).binaryPath().has_value();
        std::error_code error;
        s.localModelFound = std::filesystem::exists(
            LocalWhisper::resolve(m_services.speechPlaces, config.transcription.localModel, SpeechModel::english()),
            error);
    }
    s.speechModelsMissing = !SpeechModel::missing(config.transcription, m_services.speechPlaces).empty();
    s.devices = m_devices->devices();
    const auto defaultID = m_devices->defaultID();
    if (const auto chosen
        = AudioDevices::choose(config.audio.inputDevice, s.devices, defaultID, m_devices->lidClosed()))
        s.chosenMicrophone = chosen->name;
    s.micPreference = config.audio.inputDevice;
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
    const auto counted = m_services.defaults.value("cleanupSpendCount");
    s.spendCounted = counted && counted->is_number() && counted->get<double>() > 0;
    s.spendSummary = m_spending.summary();
    s.configError = m_settings.configError.has_value();
    s.hasLastTranscript = m_controller && m_controller->lastTranscript().has_value();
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
    const auto key = m_settings.env.key("OPENROUTER_API_KEY");
    s.hasOpenRouterKey = key && !key->empty();
    s.cleanupEnabled = config.cleanup.enabled;
    s.appAware = config.cleanup.appAware;
    s.style = config.cleanup.style;
    if (s.appAware && m_services.text.workspace) {
        if (const auto front = FrontApp::current(*m_services.text.workspace, m_services.applications)) {
            const auto resolved = AppStyle::resolve(front, config.cleanup.appStyles, config.cleanup.style);
            s.frontAppLine
                = "In " + front->displayLabel() + ": " + resolved.style + (resolved.rule ? "" : " (default)");
        }
    }
    s.routing = OpenRouterRoutings::fromRawValue(config.cleanup.openrouterSort).value_or(OpenRouterRouting::balanced);
    s.favorites = config.cleanup.openrouterFavorites;
    s.paidPrices = PaidPrices::averages(m_services.defaults);
    s.catalogLoading = m_catalog.isLoading();
    s.catalogError = m_catalog.lastError();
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
    if (m_menuUpdatePending || !m_statusItemShown)
        return;
    m_menuUpdatePending = true;
    m_services.scheduler.post([this, gone = m_gone.token()] {
        if (gone.isCancelled())
            return;
        m_menuUpdatePending = false;
        updateMenuNow();
    });
}

void AppDelegate::updateMenuNow()
{
    std::vector<MenuEntry> menu = buildStatusMenu();
    if (m_menuShown && *m_menuShown == menu)
        return;
    m_menuShown = std::move(menu);
    ++m_menuBuilds;
    m_services.statusItem.setMenu(*m_menuShown);
}

void AppDelegate::menuAction(const std::string& action, const std::string& value)
{
    const Config& config = m_settings.config;
    if (action == "selectMicrophone") {
        if (applyConfigPatches({{{"audio", "inputDevice"}, value}}))
            Log::info("Microphone preference set to " + value);
    } else if (action == "selectModel") {
        if (applyConfigPatches({{{"cleanup", "provider"}, "openrouter"}, {{"cleanup", "model"}, value},
                {{"cleanup", "enabled"}, true}}))
            Log::info("Cleanup model set to OpenRouter " + value);
    } else if (action == "selectRouting") {
        patchConfig({{{"cleanup", "openrouterSort"}, value}});
    } else if (action == "selectDefaultStyle") {
        patchConfig({{{"cleanup", "style"}, value}});
    } else if (action == "toggleCleanup") {
        patchConfig({{{"cleanup", "enabled"}, !config.cleanup.enabled}});
    } else if (action == "toggleAppAware") {
        patchConfig({{{"cleanup", "appAware"}, !config.cleanup.appAware}});
    } else if (action == "toggleHistoryPaused") {
        patchConfig({{{"history", "paused"}, !config.history.paused}});
    } else if (action == "refreshCatalog") {
        m_catalog.refresh();
    } else if (action == "resetSpend") {
        panelResetSpend();
    } else if (action == "setOpenRouterKey") {
        setOpenRouterKey();
    } else if (action == "toggleEnabled") {
        panelSetEnabled(!isEnabled());
    } else if (action == "retryLast") {
        panelRetryLast();
    } else if (action == "retryNote") {
        retryFailedNote();
    } else if (action == "copyLast") {
        copyLast();
    } else if (action == "openConfigFolder") {
        if (m_services.text.workspace)
            m_services.text.workspace->reveal(Paths::configFile());
    } else if (action == "openLog") {
        if (m_services.text.workspace)
            m_services.text.workspace->open(Paths::logFile().string());
    } else if (action == "downloadSpeechModels") {
        offerSpeechModels().detach();
    } else if (action == "showWelcome") {
        panelShowWelcome();
    } else if (action == "reloadSettings") {
        reloadSettings();
    } else if (action == "installUpdate") {
        installUpdate();
    } else if (action == "undoLearnedFix") {
        panelUndoLearnedFix();
    } else if (action == "showHistory") {
        showHistory();
    } else if (action == "toggleLogin") {
        toggleLogin();
    } else if (action == "openSettings") {
        panelOpenSettingsFile();
    } else if (action == "openPrivacyPane") {
        panelOpenPrivacy(value);
    } else if (action == "quit") {
        requestQuit("Quit Tamblor");
    }
    scheduleMenuUpdate();
}

// The menu has no switch to snap back: a refused change is said in an alert.
void AppDelegate::toggleLogin()
{
    const bool on = !(m_services.loginItem && m_services.loginItem->isRegistered());
    if (const auto failed = setLaunchAtLogin(on))
        showAlertLater(Alert{"Couldn't change Launch at Login",
            *failed + "\n\nMake sure Tamblor can write to your desktop's autostart folder and try again.", {}, 0});
}

void AppDelegate::setOpenRouterKey()
{
    askForOpenRouterKey(m_quit.token()).detach();
}

Task<void> AppDelegate::askForOpenRouterKey(CancellationToken token)
{
    const auto present = m_settings.env.key("OPENROUTER_API_KEY");
    KeyDialog::Texts texts = KeyDialog::texts(present && !present->empty());
    Task<KeyDialog::Answer> asked = keyPrompt
        ? keyPrompt(std::move(texts), std::move(token))
        : KeyDialog::ask(m_services.scheduler, std::move(texts), std::move(token));
    const KeyDialog::Answer answer = co_await std::move(asked);
    takeOpenRouterKey(answer);
}

void AppDelegate::takeOpenRouterKey(const KeyDialog::Answer& answer)
{
    if (answer.button == KeyDialog::getKey) {
        if (m_services.text.workspace)
            m_services.text.workspace->open(std::string("https://") + KeyDialog::siteHost + "/keys");
        return;
    }
    if (answer.button != KeyDialog::save)
        return;
    const std::string key(Text::trimmed(answer.text));
    try {
        m_keys.save("OPENROUTER_API_KEY", key.empty() ? std::nullopt : std::optional(key));
    } catch (const std::exception& failure) {
        showAlertLater(Alert{"Couldn't save the key", failure.what(), {}, 0});
        return;
    }
    reloadSettings();
    if (!key.empty()) {
        Log::info("OpenRouter key saved");
        m_catalog.refreshIfStale();
        return;
    }
    // A key in the program's environment still counts: removing the stored one doesn't stop it.
    const auto still = m_settings.env.key("OPENROUTER_API_KEY");
    if (!still || still->empty()) {
        Log::info("OpenRouter key removed");
        return;
    }
    const std::string why = "OPENROUTER_API_KEY is set in Tamblor's environment, so that key is still used. "
                            "Remove it there to stop using OpenRouter.";
    Log::info("No OpenRouter key is saved now; OPENROUTER_API_KEY in the environment is still in use");
    showAlertLater(Alert{"The OpenRouter key is still in use", why, {}, 0});
}

} // namespace tamblor

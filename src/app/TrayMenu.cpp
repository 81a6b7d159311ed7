/*
 * Keeps the tray's menu in step with the program and carries out its entries. A change calls
 * scheduleUpdate, which posts one rebuild; that runs updateNow, where state() reads the sources
 * into a plain struct, build() turns it into entries and a comparison with m_shown decides whether
 * the status item gets them. An opening menu takes the same path at once, without the post. In the
 * other direction act() maps an entry's action name to the operation that does the work, then
 * schedules a rebuild so the menu shows the outcome.
 */
#include "app/TrayMenu.h"

#include "app/AppSettings.h"
#include "app/LastDictationActions.h"
#include "app/LinkActions.h"
#include "app/OpenRouterActions.h"
#include "app/SettingsActions.h"
#include "app/UpdateActions.h"
#include "app/WordActions.h"
#include "app/StatusItem.h"
#include "cleanup/OpenRouterCatalog.h"
#include "cleanup/SpendTracker.h"
#include "platform/ApplicationIndex.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechRuntime.h"
#include "update/AppUpdater.h"
#include "update/UpdateChecker.h"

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
#include "support/MainThread.h"
#include "support/Scheduler.h"
#include "support/Text.h"

#include <filesystem>

namespace tamblor {

TrayMenu::TrayMenu(Sources sources, Operations operations)
    : m_sources(std::move(sources))
    , m_operations(std::move(operations))
{
}

TrayMenu::~TrayMenu()
{
    // A rebuild may still be posted with this object's pointer in it; cancelling the token makes
    // it return before it touches a member.
    m_gone.cancel();
}

// Takes a fresh reading of what the menu shows. The controller, the workspace and the login item
// may each be null, so they are checked before use.
StatusMenuState TrayMenu::state()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    StatusMenuState s;
    const AppSettings& settings = m_sources.settings;
    const DictationController* controller = m_sources.controller();
    const Config& config = settings.config;
    // The engine and the cleaner are described from the controller's own config, environment and
    // dictionary while it exists, and from the settings' otherwise. The switches and choices
    // further down come from the settings in either case.
    const Config& controllerConfig = controller ? controller->config() : config;
    const Env& env = controller ? controller->env() : settings.env;
    const PersonalDictionary& dictionary = controller ? controller->dictionary() : settings.dictionary;
    const auto state = controller ? controller->state() : DictationController::State::idle();
    // Runs before the assignments below, so where both write a field the value from here gives
    // way.
    m_sources.addShellState(s);
    s.controllerIdle = state == DictationController::State::idle();
    switch (m_sources.updater.phase().which()) {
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
    if (const auto release = m_sources.updateChecker.available())
        s.offeredVersion = release->version;
    s.hotkeyName = settings.hotkey.displayName();
    s.hotkeyError = settings.hotkeyError;
    Config::Transcription transcription = controllerConfig.transcription;
    // Works on a copy, as the config is const: the vocabulary is passed through the dictionary for
    // the summary alone.
    transcription.vocabulary = dictionary.vocabulary(transcription.vocabulary);
    s.engineSummary = TranscriptionService(transcription, env, m_sources.speech).summary();
    s.localEngine = Text::lowercased(config.transcription.engine) == "local";
    if (s.localEngine) {
        s.whisperFound = LocalWhisper(config.transcription, m_sources.speech).binaryPath().has_value();
        // With an error_code, exists() reports a failed lookup as false instead of throwing.
        std::error_code error;
        s.localModelFound = std::filesystem::exists(
            LocalWhisper::resolve(m_sources.speechPlaces, config.transcription.localModel, SpeechModel::english()),
            error);
    }
    s.speechModelsMissing = !SpeechModel::missing(config.transcription, m_sources.speechPlaces).empty();
    s.devices = m_sources.devices.devices();
    const auto defaultID = m_sources.devices.defaultID();
    if (const auto chosen
        = AudioDevices::choose(config.audio.inputDevice, s.devices, defaultID, m_sources.devices.lidClosed()))
        s.chosenMicrophone = chosen->name;
    s.micPreference = config.audio.inputDevice;
    // The system default is known only by its id, so its name comes from the list; an id that
    // isn't listed leaves the name unset.
    for (const AudioDevice& device : s.devices) {
        if (defaultID && device.id == *defaultID) {
            s.defaultInputName = device.name;
            break;
        }
    }
    // Built only to be asked for its summary, provider and model, and dropped when this call
    // returns.
    const LLMCleaner cleaner(controllerConfig.cleanup, dictionary.vocabulary(controllerConfig.transcription.vocabulary),
        env, m_sources.cleanup);
    s.cleanupSummary = cleaner.summary();
    s.cleanupIsOpenRouter = cleaner.provider() == LLMCleaner::Provider::openrouter;
    s.cleanerModel = cleaner.model();
    // A stored count of 0, a missing one or one that isn't a number all mean nothing was counted.
    const auto counted = m_sources.defaults.value("cleanupSpendCount");
    s.spendCounted = counted && counted->is_number() && counted->get<double>() > 0;
    s.spendSummary = m_sources.spending.summary();
    s.configError = settings.configError.has_value();
    s.hasLastTranscript = controller && controller->lastTranscript().has_value();
    if (controller && controller->lastRecording())
        s.lastRecordingSamples = static_cast<std::int64_t>(controller->lastRecording()->size());
    if (const DictationJobs* jobs = controller ? controller->jobs() : nullptr) {
        if (const auto samples = jobs->failedNoteSamples())
            s.failedNoteSamples = static_cast<std::int64_t>(*samples);
    }
    for (const LearnedFix& learned : m_sources.words.lastLearned())
        s.learnedWords.push_back(learned.fix.correct);
    s.historyKeepDays = config.history.keepDays;
    s.historyPaused = config.history.paused;
    s.historyHasEntries = !DictationHistory::shared().entries().empty();
    s.launchAtLogin = m_sources.loginItem && m_sources.loginItem->isRegistered();
    s.launchAtLoginSwitchedOff = m_sources.loginItem && m_sources.loginItem->isSwitchedOffByDesktop();
    const auto key = settings.env.key("OPENROUTER_API_KEY");
    s.hasOpenRouterKey = key && !key->empty();
    s.cleanupEnabled = config.cleanup.enabled;
    s.appAware = config.cleanup.appAware;
    s.style = config.cleanup.style;
    if (s.appAware && m_sources.workspace) {
        if (const auto front = FrontApp::current(*m_sources.workspace, m_sources.applications)) {
            const auto resolved = AppStyle::resolve(front, config.cleanup.appStyles, config.cleanup.style);
            // A style that no app rule chose is marked: with the label "Editor" and the style
            // "casual" the line reads "In Editor: casual (default)", and with a rule the ending is
            // left out.
            s.frontAppLine
                = "In " + front->displayLabel() + ": " + resolved.style + (resolved.rule ? "" : " (default)");
        }
    }
    // A sort name in the config that matches no routing shows as balanced.
    s.routing = OpenRouterRoutings::fromRawValue(config.cleanup.openrouterSort).value_or(OpenRouterRouting::balanced);
    s.favorites = config.cleanup.openrouterFavorites;
    s.paidPrices = PaidPrices::averages(m_sources.defaults);
    s.catalogLoading = m_sources.catalog.isLoading();
    s.catalogError = m_sources.catalog.lastError();
    if (const auto updated = m_sources.catalog.updatedAt())
        s.catalogUpdated = PanelRefresh::relativeDate(*updated, m_sources.scheduler.wallNow());
    return s;
}

std::vector<MenuEntry> TrayMenu::build()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return StatusMenu::build(state(), m_sources.catalog);
}

// Many changes come in one turn of the loop (a reload, a state change and the icon): the menu is
// built once after them, and handed to the tray only when it differs from the one shown.
void TrayMenu::scheduleUpdate()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // One posted rebuild covers all the calls made until it runs, since it reads the state then
    // and not now.
    if (m_updatePending || !m_sources.iconShown())
        return;
    m_updatePending = true;
    m_sources.scheduler.post([this, gone = m_gone.token()] {
        if (gone.isCancelled())
            return;
        // Cleared before the rebuild, so a change that arrives during it can post another.
        m_updatePending = false;
        updateNow();
    });
}

// Builds at once, because the menu is about to appear. A rebuild already posted still runs
// afterwards and hands over nothing if the entries are the same by then.
void TrayMenu::updateForOpening()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_sources.iconShown())
        updateNow();
}

void TrayMenu::updateNow()
{
    std::vector<MenuEntry> menu = build();
    // m_shown is empty until the first hand-over, so the first menu goes to the tray whatever it
    // holds.
    if (m_shown && *m_shown == menu)
        return;
    m_shown = std::move(menu);
    // Counts menus handed over, not menus built: an equal one returned above.
    ++m_builds;
    m_sources.statusItem.setMenu(*m_shown);
}

// Does what the chosen entry names. Only the microphone, model, routing, default style and privacy
// entries use the value; the others ignore it. A name that isn't listed does nothing but schedule
// a rebuild.
void TrayMenu::act(const std::string& action, const std::string& value)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The cleanup and app-aware toggles patch in the opposite of the value found here, so they act
    // on the settings as they are at the click, not as the menu showed them.
    const Config& config = m_sources.settings.config;
    if (action == "selectMicrophone") {
        if (m_operations.applyPatches({{{"audio", "inputDevice"}, value}}))
            Log::info("Microphone preference set to " + value);
    } else if (action == "selectModel") {
        // All three settings go in one call, so picking a model also switches to OpenRouter and
        // turns cleanup on.
        if (m_operations.applyPatches({{{"cleanup", "provider"}, "openrouter"}, {{"cleanup", "model"}, value},
                {{"cleanup", "enabled"}, true}}))
            Log::info("Cleanup model set to OpenRouter " + value);
    } else if (action == "selectRouting") {
        (void)m_operations.applyPatches({{{"cleanup", "openrouterSort"}, value}});
    } else if (action == "selectDefaultStyle") {
        (void)m_operations.applyPatches({{{"cleanup", "style"}, value}});
    } else if (action == "toggleCleanup") {
        (void)m_operations.applyPatches({{{"cleanup", "enabled"}, !config.cleanup.enabled}});
    } else if (action == "toggleAppAware") {
        (void)m_operations.applyPatches({{{"cleanup", "appAware"}, !config.cleanup.appAware}});
    } else if (action == "toggleHistoryPaused") {
        m_operations.settings.toggleHistoryPaused();
    } else if (action == "refreshCatalog") {
        m_sources.catalog.refresh();
    } else if (action == "resetSpend") {
        m_operations.settings.resetSpend();
    } else if (action == "setOpenRouterKey") {
        m_operations.openRouter.askForKey();
    } else if (action == "toggleEnabled") {
        m_operations.settings.setEnabled(!m_operations.settings.isEnabled());
    } else if (action == "retryLast") {
        m_operations.lastDictation.retryLastRecording();
    } else if (action == "retryNote") {
        m_operations.lastDictation.retryFailedNote();
    } else if (action == "copyLast") {
        m_operations.lastDictation.copyLast();
    } else if (action == "openConfigFolder") {
        // Without a workspace there's nothing to show the file with, and the entry does nothing.
        if (m_sources.workspace)
            m_sources.workspace->reveal(Paths::configFile());
    } else if (action == "openLog") {
        if (m_sources.workspace)
            m_sources.workspace->open(Paths::logFile().string());
    } else if (action == "downloadSpeechModels") {
        m_operations.offerSpeechModels();
    } else if (action == "showWelcome") {
        m_operations.showWelcome();
    } else if (action == "reloadSettings") {
        m_operations.reloadSettings();
    } else if (action == "installUpdate") {
        m_operations.updates.install();
    } else if (action == "undoLearnedFix") {
        m_operations.words.undoLearnedFix();
    } else if (action == "showHistory") {
        m_operations.showHistory();
    } else if (action == "toggleLogin") {
        m_operations.links.toggleLogin();
    } else if (action == "openSettings") {
        m_operations.links.openSettingsFile();
    } else if (action == "openPrivacyPane") {
        m_operations.links.openPrivacy(value);
    } else if (action == "quit") {
        m_operations.quit();
    }
    // Asked for after any action, since many change what the menu shows; an unchanged menu is not
    // handed over again.
    scheduleUpdate();
}

} // namespace tamblor

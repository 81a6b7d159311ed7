/*
 * Gathers what the panel shows and copies it into the panel model. preparePanelForOpening notes
 * the application in front, closes the sub-pages and then calls refreshPanel, while
 * refreshPanelIfShown does the same copy only when a window that shows the model is visible.
 * refreshPanel reads the settings, the controller, the catalogue, the updater and other services,
 * with speechModelRows and controllerPhase supplying two of the parts. A missing controller reads
 * as idle, with no recording or transcript. Some fields are computed from fields set earlier in
 * the same pass, so the order of the assignments matters.
 */
#include "app/AppDelegate.h"

#include "app/PanelRefresh.h"
#include "app/PopoverHost.h"
#include "cleanup/AppStyle.h"
#include "cleanup/FrontApp.h"
#include "cleanup/LLMCleaner.h"
#include "cleanup/PaidPrices.h"
#include "dictation/DictationController.h"
#include "input/AudioDeviceSnapshot.h"
#include "input/KeyboardMonitor.h"
#include "notes/views/NotesWindow.h"
#include "platform/LoginItem.h"
#include "platform/SpeechAnalyzer.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "recognition/LanguageMode.h"
#include "recognition/LocalWhisper.h"
#include "recognition/TranscriptionService.h"
#include "settings/StatsStore.h"
#include "support/Scheduler.h"
#include "support/Text.h"

#include <filesystem>

namespace tamblor {

namespace {

constexpr double samplesPerSecond = 16000;

// Cuts spaces and tabs from both ends and keeps those inside; line breaks are not cut. For two
// spaces, "a b" and a tab, first is 2 and the last kept index is 4, so 4 - 2 + 1 = 3 characters
// remain.
std::string trimmedBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone, or empty text, has no first character to keep; going on would pass
    // npos to substr, which throws.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads a stored counter. A key that was never written, or one that holds something other than a
// number, counts as 0, so callers need no check of their own.
std::int64_t spendCount(const UserDefaults& defaults, std::string_view key)
{
    const auto value = defaults.value(key);
    return value && value->is_number() ? value->get<std::int64_t>() : 0;
}

} // namespace

// Keeps the application in front so that refreshPanel can name it and show its style. The old
// value is dropped first: with no workspace, no application in front, or one of our own windows in
// front, m_previousApp ends up empty rather than stale.
void AppDelegate::rememberPreviousApp()
{
    Workspace* workspace = m_services.text.workspace;
    m_previousApp.reset();
    if (!workspace)
        return;
    auto front = workspace->frontmostApplication();
    if (front && !workspace->isOwnApplication(*front))
        m_previousApp = std::move(front);
}

// The application in front has to be read before refreshPanel, which takes the name and the style
// from m_previousApp. It also has to happen before the pop-up takes the front, since our own
// application is never remembered.
void AppDelegate::preparePanelForOpening()
{
    rememberPreviousApp();
    // These flags belong to the panel's navigation and refreshPanel doesn't touch them, so they
    // are cleared here to make the pop-up open without the sub-page left from last time.
    m_panelModel->modify([](PanelModel::State& state) {
        state.showingModelPicker = false;
        state.showingAppStyles = false;
        state.showingEditGuide = false;
        state.showingHistory = false;
    });
    refreshPanel();
}

// The Notes window shows the same model as the pop-up (its header's recording state, the note).
void AppDelegate::refreshPanelIfShown()
{
    // Either window may not have been created yet, so each pointer is tested before it is asked.
    if ((m_popoverHost && m_popoverHost->isShown()) || (m_notesWindow && m_notesWindow->isVisible()))
        refreshPanel();
}

// Builds one row for each of the two speech models, in a fixed order: where its file resolves to,
// whether it is there, whether the settings need it, and how its download stands. Nothing is
// cached, so each call looks at the disk again.
std::vector<PanelModel::SpeechModelRow> AppDelegate::speechModelRows() const
{
    const Config::Transcription transcription = m_settings.config.transcription;
    const std::vector<SpeechModel> needed = SpeechModel::needed(transcription);
    const SpeechPlaces& places = m_services.speechPlaces;
    std::vector<PanelModel::SpeechModelRow> rows;
    for (const SpeechModel& model : {SpeechModel::english(), SpeechModel::german()}) {
        const bool multilingual = model == SpeechModel::german();
        // Each model has its own setting for the file, and the matching model is passed along with
        // it. The two must not be mixed, or a row would report the state of the other model's
        // file.
        const std::string path = multilingual
            ? LocalWhisper::resolve(places, transcription.multilingualModel, SpeechModel::german())
            : LocalWhisper::resolve(places, transcription.localModel, SpeechModel::english());
        std::error_code error;
        PanelModel::SpeechModelRow row;
        row.id = model.name;
        row.title = model.title;
        row.detail = model.detail;
        row.sizeText = SpeechModel::format(model.bytes);
        // The overload with an error code doesn't throw: a path that can't be examined simply
        // counts as not installed.
        row.installed = std::filesystem::exists(path, error);
        // Built in means that the installed file lies inside the bundled folder. Both paths are
        // normalised first, so that "." and ".." parts don't spoil the text comparison.
        if (row.installed && places.bundledModelsDir) {
            const std::string folder = places.bundledModelsDir->lexically_normal().string();
            const std::string file = std::filesystem::path(path).lexically_normal().string();
            // A shared prefix isn't enough, the match must end at a folder boundary. With the
            // folder "/opt/models", the file "/opt/models-old/a" matches 11 characters, but the
            // next one is "-", so it isn't inside. The size test comes first and keeps that index
            // in range. A folder that already ends in a slash needs no further check.
            row.builtIn = file.size() > folder.size() && file.starts_with(folder)
                && (folder.ends_with('/') || file[folder.size()] == '/');
        }
        row.needed = std::find(needed.begin(), needed.end(), model) != needed.end();
        const auto& progress = m_downloader.progress();
        // Progress is filed under the model's name, the same text as the row's id. A model without
        // an entry keeps the row's default values for the fraction, the progress text and the
        // error.
        if (const auto entry = progress.find(model.name); entry != progress.end()) {
            const ModelDownloader::Progress& state = entry->second;
            switch (state.state) {
            case ModelDownloader::Progress::State::downloading:
                // A total of 0 is raised to 1 to avoid dividing by zero. Both numbers are made
                // double first, since whole-number division would give 0 until the end: 50 of 200
                // gives 0.25.
                row.fraction
                    = static_cast<double>(state.received) / static_cast<double>(std::max<std::int64_t>(state.total, 1));
                row.progressText = SpeechModel::format(state.received) + " of " + SpeechModel::format(state.total);
                break;
            case ModelDownloader::Progress::State::verifying:
                row.verifying = true;
                break;
            case ModelDownloader::Progress::State::failed:
                row.error = state.message;
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A pure copy of the application's state into the panel model: one notice for the whole of it.
void AppDelegate::refreshPanel()
{
    const Config& config = m_settings.config;
    // The controller holds its own settings, keys and dictionary. The cleanup provider and the
    // engine summary are worked out from those, so they describe what a dictation would use;
    // m_settings stands in until there is a controller.
    const Config& controllerConfig = m_controller ? m_controller->config() : config;
    const Env& env = m_controller ? m_controller->env() : m_settings.env;
    const PersonalDictionary& dictionary = m_controller ? m_controller->dictionary() : m_settings.dictionary;
    // This cleaner is built only to be asked which provider and model the settings and keys lead
    // to; no text is cleaned with it here.
    const LLMCleaner cleaner(
        controllerConfig.cleanup, dictionary.vocabulary(controllerConfig.transcription.vocabulary), env, m_cleanup);
    const auto provider = cleaner.provider();
    // Read once, so the catalogue status and the week's statistics are measured from the same
    // moment.
    const auto now = m_services.scheduler.wallNow();
    const bool monitorRunning = m_monitor && m_monitor->isRunning();
    const std::optional<Hotkey> defaultNoteKey = Hotkey::parse("right_control");
    const std::optional<Hotkey> defaultHotkey = Hotkey::parse("right_option");

    m_panelModel->modify([&](PanelModel::State& s) {
        s.enabled = isEnabled();
        s.hotkeyName = m_settings.hotkey.displayName();
        s.hotkeyIsDefault = defaultHotkey && m_settings.hotkey == *defaultHotkey;
        // X11 can't see the fn key, so there is no conflict to report.
        s.globeKeyConflict = false;
        s.smartInsert = config.output.smartInsert;
        s.editByVoice = config.output.editByVoice;
        s.polishOnTap = config.output.polishOnTap;
        s.draftByVoice = config.output.draftByVoice;
        s.includeCopied = PanelRefresh::oneOf(config.output.includeCopied, {"aiAndCode", "always", "off"}, "aiAndCode");
        s.editAvailable = DictationController::controlIsFree(m_settings.hotkey, m_settings.noteHotkey);
        s.restoreClipboard = config.output.restoreClipboard;
        s.sendCommands = config.output.sendCommands;
        s.enterToSend = config.output.enterToSend;
        s.scratchCommands = config.output.scratchCommands;

        const auto state = m_controller ? m_controller->state() : DictationController::State::idle();
        // A note also counts as recording while the controller waits for a second tap; without
        // that case the note display would drop out during the wait. The test includes the
        // controller, so the next lines may use it whenever noteRecording is true.
        const bool noteRecording = m_controller && m_controller->kind() == DictationController::RecordingKind::note
            && (state.isRecording() || state.which() == DictationController::State::Case::awaitingSecondTap);
        s.isRecordingNote = noteRecording;
        s.recordingNoteTarget = noteRecording ? m_controller->appendTarget() : std::nullopt;
        s.noteHotkeyName = m_settings.noteHotkey ? std::optional(m_settings.noteHotkey->displayName()) : std::nullopt;
        // Both sides are optional, so an unset note key differs from the default as long as the
        // default name parses.
        s.noteHotkeyIsDefault = m_settings.noteHotkey == defaultNoteKey;
        s.notesDefaultAction = config.notes.defaultAction;
        s.notesModelID = config.notes.model;
        s.notesModel = m_catalog.model(config.notes.model);
        // The trimmed ID is stored first and then used for the lookup, so blanks around the
        // setting can't make the catalogue miss the model.
        s.editModelID = trimmedBlanks(config.cleanup.editModel);
        s.editModel = m_catalog.model(s.editModelID);
        // An empty provider never equals openrouter, so this is also false when the cleaner has no
        // provider.
        s.editModelApplies = provider == LLMCleaner::Provider::openrouter;
        // A routing text that isn't recognised falls back to balanced instead of failing the
        // refresh.
        s.notesRouting = OpenRouterRoutings::fromRawValue(config.notes.routing).value_or(OpenRouterRouting::balanced);
        s.notesMaxMinutes = config.notes.maxMinutes;
        s.notesCustomActions = config.notes.customActions;
        s.inboxEnabled = config.inbox.enabled;
        s.inboxKeepDays = config.inbox.keepDays;
        s.inboxSaveToFile = config.inbox.saveToFile;
        s.historyKeepDays = config.history.keepDays;
        s.historyPaused = config.history.paused;
        s.notePhrases = config.inbox.notePhrases;

        s.status = PanelModel::statusFor(
            {monitorRunning, m_microphoneAllowed, speechModelProblem().has_value(), isEnabled(), controllerPhase()});
        // Uses the hotkey name set at the top of this pass, so that assignment has to stay before
        // this one.
        s.permissions = PanelRefresh::permissions(s.hotkeyName, m_microphoneAllowed, monitorRunning, m_accessibilityOn);
        const bool local = Text::lowercased(config.transcription.engine) == "local";
        // The program's path is looked up only for the local engine. The engine name is compared
        // in lower case, so "Local" in the settings counts too.
        s.warnings = PanelRefresh::warnings(m_settings.configError, m_settings.hotkeyError,
            local && !LocalWhisper(config.transcription, m_speech).binaryPath());
        s.speechModels = speechModelRows();
        // Works on a copy, because the vocabulary is replaced by the one the dictionary makes from
        // it; the controller's settings must stay as they are.
        Config::Transcription transcription = controllerConfig.transcription;
        transcription.vocabulary = dictionary.vocabulary(transcription.vocabulary);
        s.engineSummary = TranscriptionService(transcription, env, m_speech).summary();
        s.transcriptionEngine = Text::lowercased(transcription.engine);
        s.micPreference = PanelRefresh::micPreference(config.audio.inputDevice);
        // The options depend on the preference set just above as well as on the devices present.
        s.micOptions = PanelRefresh::micOptions(s.micPreference, m_devices->devices());
        switch (languageModeFrom(config.transcription.languageMode)) {
        case LanguageMode::english:
            s.languageMode = "english";
            break;
        case LanguageMode::german:
            s.languageMode = "german";
            break;
        case LanguageMode::automatic:
            s.languageMode = "auto";
            break;
        }

        s.cleanupEnabled = config.cleanup.enabled;
        const auto openRouterKey = m_settings.env.key("OPENROUTER_API_KEY");
        // A key that is present but empty counts as no key.
        s.hasOpenRouterKey = openRouterKey && !openRouterKey->empty();
        s.cleanupProvider
            = provider ? std::optional(std::string(LLMCleaner::name(*provider))) : std::optional<std::string>();
        s.appleIntelligenceUnavailable = std::string("Apple Intelligence isn't available on Linux");
        // The cleaner's model is shown when openrouter is in force. If the settings ask for
        // openrouter but the cleaner came to another provider or none, the configured model is
        // shown, so the user's choice stays visible. In the remaining cases the cleaner's answer
        // is used, which may be empty.
        if (provider == LLMCleaner::Provider::openrouter)
            s.currentModelID = cleaner.model();
        else if (Text::lowercased(config.cleanup.provider) == "openrouter" && !config.cleanup.model.empty())
            s.currentModelID = config.cleanup.model;
        else
            s.currentModelID = cleaner.model();
        s.currentModel = s.currentModelID ? m_catalog.model(*s.currentModelID) : std::nullopt;
        s.models = m_catalog.models();
        s.favoriteIDs = config.cleanup.openrouterFavorites;
        s.catalogLoading = m_catalog.isLoading();
        s.catalogStatus = PanelRefresh::catalogStatus(
            m_catalog.lastError(), m_catalog.updatedAt(), m_catalog.models().size(), m_catalog.isLoading(), now);
        s.routing
            = OpenRouterRoutings::fromRawValue(config.cleanup.openrouterSort).value_or(OpenRouterRouting::balanced);
        s.hostRanges = m_catalog.hostRanges();
        s.paidPrices = PaidPrices::averages(m_services.defaults);
        // One recorded use of any kind, or a known start of the tracking, is enough. Otherwise
        // both spending texts stay empty, so "nothing spent yet" can be told apart from a total of
        // zero.
        const bool spent = spendCount(m_services.defaults, "cleanupSpendCount") >= 1
            || spendCount(m_services.defaults, "editsSpendCount") >= 1
            || spendCount(m_services.defaults, "notesSpendCount") >= 1 || m_spending.since().has_value();
        s.spendSummary = spent ? std::optional(SpendTracker::format(m_spending.grandTotal())) : std::nullopt;
        s.spendBreakdown = spent ? std::optional(m_spending.breakdown()) : std::nullopt;

        s.appAware = config.cleanup.appAware;
        s.appStyles = config.cleanup.appStyles;
        s.spelling = PanelRefresh::oneOfLowercased(config.cleanup.spelling, {"american", "british"}, "american");
        s.aboutMe = config.cleanup.aboutMe;
        s.outputLanguage = config.cleanup.outputLanguage;
        s.skipWhenClean = config.cleanup.skipWhenClean;
        s.fixSoundAlikes = config.cleanup.fixSoundAlikes;
        s.learnFromFixes = config.cleanup.learnFromFixes;
        std::vector<std::pair<std::string, std::string>> fixes;
        for (const LearnedFix& learned : m_lastLearned)
            fixes.emplace_back(learned.fix.heard, learned.fix.correct);
        s.learnedFix = PanelRefresh::learnedFixText(fixes);
        s.defaultStyle = PanelRefresh::oneOfLowercased(
            config.cleanup.style, {"standard", "casual", "formal", "code", "prompt"}, "standard");
        // The style is resolved against s.appStyles and s.defaultStyle, so both must already hold
        // this pass's values.
        if (m_previousApp) {
            const FrontApp app = FrontApp::describe(*m_previousApp, m_services.applications);
            s.frontAppName = app.displayLabel();
            s.frontAppStyle = AppStyle::resolve(app, s.appStyles, s.defaultStyle).style;
        } else {
            s.frontAppName.reset();
        }

        if (m_controller && m_controller->lastTranscript())
            s.lastTranscript = std::string(Text::trimmed(*m_controller->lastTranscript()));
        else
            s.lastTranscript.reset();
        s.lastOriginal = m_controller ? m_controller->lastOriginal() : std::nullopt;
        // The size is a count of samples: 48000 of them divided by 16000 a second gives 3 seconds.
        // Without a controller or a kept recording the length is 0.
        s.lastRecordingSeconds = m_controller && m_controller->lastRecording()
            ? static_cast<double>(m_controller->lastRecording()->size()) / samplesPerSecond
            : 0;
        // The history's first entry is left out. The list is cleared beforehand so that old rows
        // don't survive an empty history, and the emptiness test keeps begin() + 1 valid; a single
        // entry gives an empty list.
        s.earlierDictations.clear();
        if (m_controller && !m_controller->history().empty())
            s.earlierDictations.assign(m_controller->history().begin() + 1, m_controller->history().end());
        const auto pasteAgain = m_pasteAgain.current();
        s.pasteAgainShortcut = pasteAgain ? std::optional(pasteAgain->displayName()) : std::nullopt;
        // A retry needs a kept recording and an idle controller, so it isn't offered while another
        // dictation is being recorded or processed.
        s.canRetry = m_controller && m_controller->lastRecording() && state == DictationController::State::idle();

        s.launchAtLogin = m_services.loginItem && m_services.loginItem->isRegistered();
        const std::string version = m_updateChecker->runningVersion();
        s.version = version.empty() ? "dev" : version;
        s.sounds = config.ui.sounds;
        s.pauseMedia = config.audio.pauseMedia;
        s.holdSpaceToMute = config.audio.holdSpaceToMute;
        s.checkForUpdates = config.ui.checkForUpdates;
        // The reset matters: the model keeps its values between refreshes, so a release that is no
        // longer available would otherwise stay on show.
        if (const auto release = m_updateChecker->available())
            s.update = PanelModel::Release{release->version, release->downloadURL};
        else
            s.update.reset();
        s.updateStatus = m_updateChecker->statusText();
        s.checkingForUpdate = m_updateChecker->state().which() == UpdateChecker::State::Case::checking;
        const auto phase = m_updater->phase().which();
        // Downloading and installing look the same to the panel; the status text set below tells
        // them apart in words.
        s.updating = phase == AppUpdater::Phase::Case::downloading || phase == AppUpdater::Phase::Case::installing;
        s.updateProgress = m_updater->statusText();
        s.pillPosition = PanelRefresh::oneOf(config.ui.pillPosition, {"bottom", "top", "cursor", "notch"}, "bottom");
        s.pillLook = PanelRefresh::oneOf(config.ui.pillLook, {"classic", "glass", "clear"}, "classic");
        s.showBeforeAfter = config.ui.showBeforeAfter;
        s.liveText = config.ui.liveText;
        s.liveTextSupported = m_services.speechAnalyzer.isSupported();

        const WritingStats& stats = StatsStore::shared().current;
        s.weekStats = stats.thisWeek(now, m_services.calendar);
        s.allTimeWords = stats.allTime().words;
        s.dictionary = m_settings.dictionary;
    });
}

// Reduces the controller's state to the phase that the status line is chosen from. Recording is
// split by mode: hands-free has its own phase and any other mode counts as held.
PanelModel::ControllerPhase AppDelegate::controllerPhase() const
{
    const auto state = m_controller ? m_controller->state() : DictationController::State::idle();
    using Case = DictationController::State::Case;
    switch (state.which()) {
    case Case::recording:
        return state.mode() == RecordingMode::handsFree ? PanelModel::ControllerPhase::recordingHandsFree
                                                        : PanelModel::ControllerPhase::recordingHeld;
    case Case::awaitingSecondTap:
        return PanelModel::ControllerPhase::waitingForSecondTap;
    case Case::processing:
        return PanelModel::ControllerPhase::processing;
    // Idle leaves the switch for the final return, which also gives the function a value on every
    // path. With no default label, a compiler can warn when a new state isn't handled.
    case Case::idle:
        break;
    }
    return PanelModel::ControllerPhase::idle;
}

} // namespace tamblor

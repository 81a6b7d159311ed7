// The settings slice: what config.json, .env and dictionary.json in force say, as the panel shows it.
#include "app/PanelRefresh.h"
#include "app/PanelSlices.h"
#include "pill/PillPresenter.h"

#include "cleanup/LLMCleaner.h"
#include "dictation/DictationController.h"
#include "input/GlobalShortcut.h"
#include "recognition/LanguageMode.h"
#include "recognition/TranscriptionService.h"
#include "support/Text.h"
#include "update/UpdateChecker.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

namespace {

std::string languageModeWord(const std::string& setting)
{
    switch (languageModeFrom(setting)) {
    case LanguageMode::english:
        return "english";
    case LanguageMode::german:
        return "german";
    case LanguageMode::automatic:
        return "auto";
    }
    // Reached only by a value outside the three enumerators; without it the function could end
    // without returning anything.
    return "english";
}

} // namespace

// Fills the settings part of the panel's state from two sides. Plain switches come from the loaded
// settings, while the cleanup provider and the engine summary are worked out from what the
// controller holds, so the panel names what the controller works with. The front-app slice reads
// appStyles and defaultStyle from the state, so it sees current values only after this has run.
void writeSettings(const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const AppSettings& settings = sources.settings;
    const Config& config = settings.config;
    // The controller holds the settings it was handed last; before it exists, those loaded.
    const DictationController* controller = sources.controller();
    // All three references are picked by the same test, so config, keys and dictionary are not
    // mixed between the controller and the loaded settings.
    const Config& controllerConfig = controller ? controller->config() : config;
    const Env& env = controller ? controller->env() : settings.env;
    const PersonalDictionary& dictionary = controller ? controller->dictionary() : settings.dictionary;
    // Built only to ask which provider and model these settings lead to; nothing is cleaned up
    // here.
    const LLMCleaner cleaner(controllerConfig.cleanup, dictionary.vocabulary(controllerConfig.transcription.vocabulary),
        env, sources.cleanup);
    const auto provider = cleaner.provider();
    const std::optional<Hotkey> defaultNoteKey = Hotkey::parse("right_control");
    const std::optional<Hotkey> defaultHotkey = Hotkey::parse("right_option");

    s.hotkeyName = settings.hotkey.displayName();
    // The first test guards the dereference: if the default name couldn't be parsed, the hotkey
    // would count as not the default.
    s.hotkeyIsDefault = defaultHotkey && settings.hotkey == *defaultHotkey;
    s.globeKeyConflict = false;
    s.smartInsert = config.output.smartInsert;
    s.editByVoice = config.output.editByVoice;
    s.polishOnTap = config.output.polishOnTap;
    s.draftByVoice = config.output.draftByVoice;
    s.includeCopied = PanelRefresh::oneOf(config.output.includeCopied, {"aiAndCode", "always", "off"}, "aiAndCode");
    // Derived from the two hotkeys alone, so editByVoice can be on while this is false.
    s.editAvailable = DictationController::controlIsFree(settings.hotkey, settings.noteHotkey);
    s.restoreClipboard = config.output.restoreClipboard;
    s.sendCommands = config.output.sendCommands;
    s.enterToSend = config.output.enterToSend;
    s.scratchCommands = config.output.scratchCommands;

    s.noteHotkeyName = settings.noteHotkey ? std::optional(settings.noteHotkey->displayName()) : std::nullopt;
    // Compares two optionals: an absent note key is unequal to a parsed default, so it shows as
    // not the default.
    s.noteHotkeyIsDefault = settings.noteHotkey == defaultNoteKey;
    s.notesDefaultAction = config.notes.defaultAction;
    s.notesModelID = config.notes.model;
    s.editModelID = std::string(Text::trimmedBlanks(config.cleanup.editModel));
    // An empty provider compares unequal too, so without a provider the edit model doesn't apply.
    s.editModelApplies = provider == LLMCleaner::Provider::openrouter;
    // A routing word that yields no routing becomes balanced; the cleanup routing further down
    // falls back the same way.
    s.notesRouting = OpenRouterRoutings::fromRawValue(config.notes.routing).value_or(OpenRouterRouting::balanced);
    s.notesMaxMinutes = config.notes.maxMinutes;
    s.notesCustomActions = config.notes.customActions;
    s.inboxEnabled = config.inbox.enabled;
    s.inboxKeepDays = config.inbox.keepDays;
    s.inboxSaveToFile = config.inbox.saveToFile;
    s.historyKeepDays = config.history.keepDays;
    s.historyPaused = config.history.paused;
    s.notePhrases = config.inbox.notePhrases;

    // A copy, because its vocabulary is replaced on the next line and the controller's config must
    // stay as it is.
    Config::Transcription transcription = controllerConfig.transcription;
    transcription.vocabulary = dictionary.vocabulary(transcription.vocabulary);
    s.engineSummary = TranscriptionService(transcription, env, sources.speech).summary();
    s.transcriptionEngine = Text::lowercased(transcription.engine);
    // Taken from the loaded settings, while the engine above is the controller's, so the two can
    // belong to different loads until the controller is handed the new settings.
    s.languageMode = languageModeWord(config.transcription.languageMode);

    s.cleanupEnabled = config.cleanup.enabled;
    const auto openRouterKey = settings.env.key("OPENROUTER_API_KEY");
    // A key that is present but empty counts as none. It is looked up in the loaded settings, not
    // in the controller's env, so it can differ from what the provider was chosen by.
    s.hasOpenRouterKey = openRouterKey && !openRouterKey->empty();
    s.cleanupProvider
        = provider ? std::optional(std::string(LLMCleaner::name(*provider))) : std::optional<std::string>();
    s.appleIntelligenceUnavailable = std::string("Apple Intelligence isn't available on Linux");
    // With OpenRouter in effect the cleaner names the model. When the settings ask for OpenRouter
    // but the cleaner arrives at another provider or none, the configured model is shown, so the
    // user's choice stays visible. In the remaining cases, an empty model setting among them, the
    // cleaner answers again.
    if (provider == LLMCleaner::Provider::openrouter)
        s.currentModelID = cleaner.model();
    else if (Text::lowercased(config.cleanup.provider) == "openrouter" && !config.cleanup.model.empty())
        s.currentModelID = config.cleanup.model;
    else
        s.currentModelID = cleaner.model();
    s.favoriteIDs = config.cleanup.openrouterFavorites;
    s.routing = OpenRouterRoutings::fromRawValue(config.cleanup.openrouterSort).value_or(OpenRouterRouting::balanced);

    s.appAware = config.cleanup.appAware;
    s.appStyles = config.cleanup.appStyles;
    s.spelling = PanelRefresh::oneOfLowercased(config.cleanup.spelling, {"american", "british"}, "american");
    s.aboutMe = config.cleanup.aboutMe;
    s.outputLanguage = config.cleanup.outputLanguage;
    s.skipWhenClean = config.cleanup.skipWhenClean;
    s.fixSoundAlikes = config.cleanup.fixSoundAlikes;
    s.learnFromFixes = config.cleanup.learnFromFixes;
    s.defaultStyle = PanelRefresh::oneOfLowercased(
        config.cleanup.style, {"standard", "casual", "formal", "code", "prompt"}, "standard");

    // Comes from its own source instead of the config; when there is no current shortcut the panel
    // gets an empty name.
    const auto pasteAgain = sources.pasteAgain.current();
    s.pasteAgainShortcut = pasteAgain ? std::optional(pasteAgain->displayName()) : std::nullopt;
    s.sounds = config.ui.sounds;
    s.pauseMedia = config.audio.pauseMedia;
    s.holdSpaceToMute = config.audio.holdSpaceToMute;
    s.checkForUpdates = config.ui.checkForUpdates;
    s.pillPosition = PanelRefresh::oneOf(config.ui.pillPosition, {"bottom", "top", "cursor", "notch"}, "bottom");
    s.pillLook = PanelRefresh::oneOf(config.ui.pillLook, {"classic", "glass", "clear"}, "classic");
    // The looks differ only where a compositing manager blends the pill with the desktop.
    s.pillLookSupported = sources.services.pill.drawsGlass();
    s.showBeforeAfter = config.ui.showBeforeAfter;
    s.liveText = config.ui.liveText;
    // The loaded dictionary, not the controller's one chosen at the top: the panel lists these
    // words even while the controller still holds earlier ones.
    s.dictionary = settings.dictionary;
}

} // namespace tamblor::PanelSlices

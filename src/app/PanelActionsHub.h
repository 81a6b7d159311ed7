#pragma once

#include "panel/PanelActions.h"
#include "support/Cancellation.h"

#include <functional>

namespace tamblor {

class BackupFlows;
class HotkeyCapture;
class LastDictationActions;
class LinkActions;
class NoteActions;
class OpenRouterActions;
class SettingsActions;
class SpeechModelActions;
class UpdateActions;
class WordActions;

// What the panel asks of the application, handed to the area that owns each operation: the
// settings controls, speech models, the OpenRouter key and catalogue, login and links, notes and
// history, the personal dictionary, the last dictation, updates, backups and key capture. It
// holds no state of its own. Main thread only.
class PanelActionsHub final : public PanelActions {
public:
    struct Areas {
        SettingsActions& settings;
        SpeechModelActions& speechModels;
        OpenRouterActions& openRouter;
        LinkActions& links;
        NoteActions& notes;
        WordActions& words;
        LastDictationActions& lastDictation;
        UpdateActions& updates;
        HotkeyCapture& hotkeyCapture;
        // None where the desktop has no file panels: backups only log then.
        BackupFlows* backups;
        // Fires when the program quits; the jobs started here take it.
        CancellationToken token;
        // Shows the application's state in the panel.
        std::function<void()> refreshPanel;
        // Shows the welcome once the pop-up is gone.
        std::function<void()> showWelcome;
        std::function<void()> quit;
    };

    explicit PanelActionsHub(Areas areas);

    void patchConfig(std::vector<ConfigPatcher::Patch> patches) override;
    void refreshPanel() override;
    void endHotkeyCapture(std::optional<std::string> captured) override;
    void copyLast() override;
    void panelSetLanguageMode(std::string mode) override;
    void panelSelectModel(std::string modelID) override;
    void panelSetOutputLanguage(std::string code) override;
    void panelSetPillPosition(std::string position) override;
    void panelSetLaunchAtLogin(bool on) override;
    void panelSetNoteHotkey(std::string keyText) override;
    void panelUseAppleIntelligence() override;
    void panelSelectEditModel(std::string modelID) override;
    void panelSaveCustomActions(std::vector<Config::NotesSettings::CustomAction> actions) override;
    void panelSetHistoryKeepDays(std::int64_t days) override;
    std::expected<void, std::string> panelSaveOpenRouterKey(std::string key) override;
    void panelOpenKeyPage() override;
    void panelToggleFavorite(std::string modelID) override;
    void panelSetEnabled(bool on) override;
    void panelSetPillLook(std::string look) override;
    void panelResetSpend() override;
    void panelRemoveSpeechModel(std::string name) override;
    void panelBeginHotkeyCapture() override;
    void panelBeginNoteKeyCapture() override;
    void panelSaveDictionary(PersonalDictionary dictionary) override;
    void panelTeachWord(std::string heard, std::string correct) override;
    void panelUndoLearnedFix() override;
    void panelExportBackup() override;
    void panelImportBackup() override;
    void panelOpenNotesWindow(std::optional<QUuid> noteID) override;
    void panelStartNote(std::optional<QUuid> appendingTo) override;
    void panelStopNote() override;
    void panelGenerate(QUuid noteID, NoteAction action) override;
    void panelRefine(QUuid noteID, QUuid outputID, std::string instruction) override;
    void panelUpdateOutputs(QUuid noteID) override;
    void panelHistoryToNote(QUuid savedDictationID) override;
    void panelClearHistory() override;
    void panelDeleteHistoryEntry(QUuid savedDictationID) override;
    void panelRetryLast() override;
    void panelCopy(std::string text) override;
    void panelShowWelcome() override;
    void panelOpenPrivacy(std::string anchor) override;
    void panelOpenSettingsFile() override;
    void panelOpenLog() override;
    void panelRevealNotesFile() override;
    void panelFixGlobeKey() override;
    void panelChooseAppForStyle() override;
    void panelRefreshCatalog() override;
    void panelLoadHostPrices(std::string modelID) override;
    void installUpdate() override;
    void panelSkipUpdate() override;
    void panelCheckForUpdates() override;
    void panelQuit() override;

private:
    Areas m_areas;
};

} // namespace tamblor

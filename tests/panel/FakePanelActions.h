#pragma once

#include "panel/PanelActions.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Stands in for every area the views ask (PanelActions points each one at it). Records every
// request a view makes, in order, under the operation's name of the views' vocabulary ("panelSetEnabled"), with its
// arguments as text; the whole values that don't read well as text (patch lists, dictionaries, custom actions, note
// actions) are kept too. onCall, when set, runs after each call is recorded (a test can answer a request through it).
class FakePanelActions final : public SettingsPanelActions,
                               public KeyCapturePanelActions,
                               public SpeechModelPanelActions,
                               public OpenRouterPanelActions,
                               public LinkPanelActions,
                               public WordPanelActions,
                               public BackupPanelActions,
                               public NotePanelActions,
                               public HistoryPanelActions,
                               public LastDictationPanelActions,
                               public UpdatePanelActions,
                               public ProgramPanelActions,
                               public PanelActions {
public:
    FakePanelActions();
    FakePanelActions(const FakePanelActions&) = delete;
    FakePanelActions& operator=(const FakePanelActions&) = delete;

    struct Call {
        std::string operation; // the operation's name, "panelSetEnabled"
        std::vector<std::string> arguments; // bools "true"/"false", nothing "nil", ids without braces
        bool operator==(const Call&) const = default;
    };

    std::vector<Call> calls;
    std::vector<std::vector<ConfigPatcher::Patch>> patchLists; // one per patchConfig call
    std::vector<PersonalDictionary> dictionaries; // one per panelSaveDictionary call
    std::vector<std::vector<Config::NotesSettings::CustomAction>> customActionLists;
    std::vector<NoteAction> noteActions; // one per panelGenerate call
    std::function<void(const Call&)> onCall;
    // When set, panelSaveOpenRouterKey reports this failure instead of success.
    std::optional<std::string> keySaveFailure;
    // While set, panelSaveOpenRouterKey answers only when answerKeySave() is called, as a keyring
    // that takes its time.
    bool holdKeySaves = false;
    // Gives the held save its answer (keySaveFailure's); false when none is held.
    bool answerKeySave();

    // The operations called, in order.
    std::vector<std::string> operations() const;
    // The calls of one operation, in order.
    std::vector<Call> callsOf(std::string_view operation) const;
    // The last call of the operation; a failed test expectation and an empty call when there is none.
    Call last(std::string_view operation) const;
    void clear();

    // A patch list as text: "ui.pillLook=\"glass\"; cleanup.enabled=true".
    static std::string describe(const std::vector<ConfigPatcher::Patch>& patches);

    // SettingsPanelActions
    void patch(const std::vector<ConfigPatcher::Patch>& patches) override;
    void setLanguageMode(const std::string& mode) override;
    void selectModel(const std::string& modelID) override;
    void setOutputLanguage(const std::string& code) override;
    void setPillPosition(const std::string& position) override;
    bool setNoteHotkey(const std::string& keyText) override;
    void selectEditModel(const std::string& modelID) override;
    void saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>& actions) override;
    void setHistoryKeepDays(std::int64_t days) override;
    void toggleFavorite(const std::string& modelID) override;
    void setEnabled(bool on) override;
    void setPillLook(const std::string& look) override;
    void resetSpend() override;
    void chooseAppForStyle() override;
    // KeyCapturePanelActions
    void begin() override;
    void beginNoteKey() override;
    void end(std::optional<std::string> key) override;
    // SpeechModelPanelActions
    void remove(const std::string& name) override;
    // OpenRouterPanelActions
    void saveFromPanel(const std::string& key, std::function<void(std::expected<void, std::string>)> done) override;
    void openKeyPage() override;
    void refreshCatalog() override;
    void loadHostPrices(const std::string& modelID) override;
    // LinkPanelActions
    std::optional<std::string> setLaunchAtLogin(bool on) override;
    void openPrivacy(const std::string& anchor) override;
    void openSettingsFile() override;
    void openLog() override;
    void revealNotesFile() override;
    // WordPanelActions
    bool saveDictionary(const PersonalDictionary& dictionary) override;
    bool teachWord(const std::string& heard, const std::string& correct) override;
    void undoLearnedFix() override;
    // BackupPanelActions
    void exportBackup() override;
    void importBackup() override;
    // NotePanelActions
    void openWindow(std::optional<QUuid> noteID) override;
    void startNote(std::optional<QUuid> appendingTo) override;
    void stopNote() override;
    void generate(const QUuid& noteID, NoteAction action) override;
    void refine(const QUuid& noteID, const QUuid& outputID, std::string instruction) override;
    void updateOutputs(const QUuid& noteID) override;
    // HistoryPanelActions
    void historyToNote(const QUuid& savedDictationID) override;
    void clearHistory() override;
    void deleteHistoryEntry(const QUuid& savedDictationID) override;
    // LastDictationPanelActions
    void copyLast() override;
    void copy(const std::string& text) override;
    void retryLast() override;
    // UpdatePanelActions
    void install() override;
    void skip() override;
    void checkNow() override;
    // ProgramPanelActions
    void refreshPanel() override;
    void showWelcome() override;
    void quit() override;

private:
    void record(std::string operation, std::vector<std::string> arguments = {});

    std::function<void(std::expected<void, std::string>)> m_heldKeySave;
};

} // namespace tamblor

#pragma once

#include "panel/PanelActions.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Records every request a view makes, in order, with its arguments as text; the whole values that
// don't read well as text (patch lists, dictionaries, custom actions, note actions) are kept too.
// onCall, when set, runs after each call is recorded (a test can answer a request through it).
class FakePanelActions final : public PanelActions {
public:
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

    // The operations called, in order.
    std::vector<std::string> operations() const;
    // The calls of one operation, in order.
    std::vector<Call> callsOf(std::string_view operation) const;
    // The last call of the operation; a failed test expectation and an empty call when there is none.
    Call last(std::string_view operation) const;
    void clear();

    // A patch list as text: "ui.pillLook=\"glass\"; cleanup.enabled=true".
    static std::string describe(const std::vector<ConfigPatcher::Patch>& patches);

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
    void record(std::string operation, std::vector<std::string> arguments = {});
};

} // namespace tamblor

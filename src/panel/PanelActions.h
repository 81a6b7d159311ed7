#pragma once

#include "notes/NoteAction.h"
#include "settings/Config.h"
#include "settings/ConfigPatcher.h"
#include "text/PersonalDictionary.h"

#include <QUuid>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// Everything the panel, the Notes window and the history page may ask of the application. The views
// never change application state themselves: they call these through PanelModel::actions (and do
// nothing while it is null). Every operation runs on the main thread, returns at once (long work is
// started as a job) and never fails back to the view: problems are logged and, where a user must
// know, shown in an alert or on the pill. A settings change is always a patch of config.json
// through patchConfig, followed by a settings reload that refreshes the panel.
class PanelActions {
public:
    virtual ~PanelActions() = default;

    // Writes the values into config.json in one edit, then reloads the settings (through the idle
    // gate while a dictation runs); on failure the file stays as it was, and the fault is logged
    // and shown.
    virtual void patchConfig(std::vector<ConfigPatcher::Patch> patches) = 0;
    // Writes the whole model from the owners of its data, with one notice: before the panel shows.
    // Changes reach the model without it, from the owners' own notices.
    virtual void refreshPanel() = 0;
    // Ends a key capture: the captured key text is stored; nothing cancels.
    virtual void endHotkeyCapture(std::optional<std::string> captured) = 0;
    // Puts the last transcript on the clipboard when there is one.
    virtual void copyLast() = 0;

    // "english", "german" or "auto": stores it, downloads missing speech models, warms the local engine.
    virtual void panelSetLanguageMode(std::string mode) = 0;
    // Makes an OpenRouter model the cleanup model.
    virtual void panelSelectModel(std::string modelID) = 0;
    // An output-language code; empty types in the language spoken.
    virtual void panelSetOutputLanguage(std::string code) = 0;
    // Stores the pill position and, unless it is "cursor", moves and previews the pill.
    virtual void panelSetPillPosition(std::string position) = 0;
    virtual void panelSetLaunchAtLogin(bool on) = 0;
    // A key text; empty turns the note key off.
    virtual void panelSetNoteHotkey(std::string keyText) = 0;
    // Makes the on-device model the cleanup model.
    virtual void panelUseAppleIntelligence() = 0;
    // A model id; empty means the same model as cleanup.
    virtual void panelSelectEditModel(std::string modelID) = 0;
    virtual void panelSaveCustomActions(std::vector<Config::NotesSettings::CustomAction> actions) = 0;
    // 0 turns the history off (after a confirmation when it holds entries).
    virtual void panelSetHistoryKeepDays(std::int64_t days) = 0;
    // The key, already trimmed and not empty: saved in the keyring, never logged or shown. Says
    // whether it was stored; when not, the reason (a readable text without the key), and the key
    // stored before, if any, stays in force.
    virtual std::expected<void, std::string> panelSaveOpenRouterKey(std::string key) = 0;
    // Opens the OpenRouter site's key page (a fixed https address) in the browser.
    virtual void panelOpenKeyPage() = 0;
    virtual void panelToggleFavorite(std::string modelID) = 0;
    // Switches dictation on or off (not a setting of config.json).
    virtual void panelSetEnabled(bool on) = 0;
    virtual void panelSetPillLook(std::string look) = 0;
    virtual void panelResetSpend() = 0;

    // Asks first, stops the model's speech server and moves the file to the trash.
    virtual void panelRemoveSpeechModel(std::string name) = 0;
    virtual void panelBeginHotkeyCapture() = 0;
    virtual void panelBeginNoteKeyCapture() = 0;

    virtual void panelSaveDictionary(PersonalDictionary dictionary) = 0;
    virtual void panelTeachWord(std::string heard, std::string correct) = 0;
    virtual void panelUndoLearnedFix() = 0;

    virtual void panelExportBackup() = 0;
    virtual void panelImportBackup() = 0;

    virtual void panelOpenNotesWindow(std::optional<QUuid> noteID) = 0;
    // Starts a hands-free note recording: a new note, or more text for an existing one.
    virtual void panelStartNote(std::optional<QUuid> appendingTo) = 0;
    virtual void panelStopNote() = 0;
    virtual void panelGenerate(QUuid noteID, NoteAction action) = 0;
    virtual void panelRefine(QUuid noteID, QUuid outputID, std::string instruction) = 0;
    virtual void panelUpdateOutputs(QUuid noteID) = 0;
    // A saved dictation's id: it becomes a note, shown in the Notes tab.
    virtual void panelHistoryToNote(QUuid savedDictationID) = 0;
    virtual void panelClearHistory() = 0;
    // A saved dictation's id: removed from the history at once, without asking.
    virtual void panelDeleteHistoryEntry(QUuid savedDictationID) = 0;
    virtual void panelRetryLast() = 0;
    virtual void panelCopy(std::string text) = 0;
    virtual void panelShowWelcome() = 0;
    // A permission id of PanelModel::Permission: opens the matching desktop settings or explains.
    virtual void panelOpenPrivacy(std::string anchor) = 0;
    virtual void panelOpenSettingsFile() = 0;
    virtual void panelOpenLog() = 0;
    virtual void panelRevealNotesFile() = 0;
    virtual void panelFixGlobeKey() = 0;
    virtual void panelChooseAppForStyle() = 0;
    virtual void panelRefreshCatalog() = 0;
    virtual void panelLoadHostPrices(std::string modelID) = 0;
    virtual void installUpdate() = 0;
    virtual void panelSkipUpdate() = 0;
    virtual void panelCheckForUpdates() = 0;
    virtual void panelQuit() = 0;

protected:
    PanelActions() = default;
    PanelActions(const PanelActions&) = default;
    PanelActions& operator=(const PanelActions&) = default;
};

} // namespace tamblor

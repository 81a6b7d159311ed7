/*
 * Each panel request passes through here on its way to the object that does the work: a method
 * asserts the main thread, then forwards its arguments to one member of m_areas. Work that
 * outlasts the call is given the quit token, and where the area returns a task it is detached, so
 * the panel never waits for it. Results that some areas return are dropped on purpose with a void
 * cast. To add a request, follow the same pattern and keep the logic in the area.
 */
#include "app/PanelActionsHub.h"

#include "app/BackupFlows.h"
#include "app/HotkeyCapture.h"
#include "app/LastDictationActions.h"
#include "app/LinkActions.h"
#include "app/NoteActions.h"
#include "app/OpenRouterActions.h"
#include "app/SettingsActions.h"
#include "app/SpeechModelActions.h"
#include "app/UpdateActions.h"
#include "app/WordActions.h"
#include "settings/Log.h"
#include "support/MainThread.h"

namespace tamblor {

// Moving Areas copies no area: the references still point at the caller's objects, which must
// outlive the hub. Only the token and the three callbacks are held by value.
PanelActionsHub::PanelActionsHub(Areas areas)
    : m_areas(std::move(areas))
{
}

// ---- Settings ----

void PanelActionsHub::patchConfig(std::vector<ConfigPatcher::Patch> patches)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.patch(patches);
}

void PanelActionsHub::refreshPanel()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The callback is called without a check, as are showWelcome and quit below. An empty
    // std::function would throw std::bad_function_call, so all three must be set when the hub is
    // built.
    m_areas.refreshPanel();
}

void PanelActionsHub::panelSetLanguageMode(std::string mode)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.setLanguageMode(mode);
}

void PanelActionsHub::panelSelectModel(std::string modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.selectModel(modelID);
}

void PanelActionsHub::panelSetOutputLanguage(std::string code)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.setOutputLanguage(code);
}

void PanelActionsHub::panelSetPillPosition(std::string position)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.setPillPosition(position);
}

// The outcome of setNoteHotkey() is dropped, as this request has no way to return it to the panel.
void PanelActionsHub::panelSetNoteHotkey(std::string keyText)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    (void)m_areas.settings.setNoteHotkey(keyText);
}

void PanelActionsHub::panelUseAppleIntelligence()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The request keeps the name the panel's interface gives it; what it selects is whatever the
    // settings area takes as its on-device model.
    m_areas.settings.useOnDeviceModel();
}

void PanelActionsHub::panelSelectEditModel(std::string modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.selectEditModel(modelID);
}

void PanelActionsHub::panelSaveCustomActions(std::vector<Config::NotesSettings::CustomAction> actions)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.saveCustomActions(actions);
}

void PanelActionsHub::panelSetHistoryKeepDays(std::int64_t days)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The work goes on after this returns. Detaching gives up the task's result, and the token
    // lets quitting call it off.
    m_areas.settings.setHistoryKeepDays(days, m_areas.token).detach();
}

void PanelActionsHub::panelToggleFavorite(std::string modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.toggleFavorite(modelID);
}

void PanelActionsHub::panelSetEnabled(bool on)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.setEnabled(on);
}

void PanelActionsHub::panelSetPillLook(std::string look)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.setPillLook(look);
}

void PanelActionsHub::panelResetSpend()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.settings.resetSpend();
}

void PanelActionsHub::panelChooseAppForStyle()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Takes the token but gives back no task to detach, unlike setHistoryKeepDays() above.
    m_areas.settings.chooseAppForStyle(m_areas.token);
}

// ---- Key capture ----

void PanelActionsHub::endHotkeyCapture(std::optional<std::string> captured)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // An empty optional is passed on as it is, so it is the capture area that decides what ending
    // without a key means.
    m_areas.hotkeyCapture.end(std::move(captured));
}

void PanelActionsHub::panelBeginHotkeyCapture()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Both captures, this one and the note key's below, are begun on the same HotkeyCapture object
    // and ended through the one endHotkeyCapture().
    m_areas.hotkeyCapture.begin();
}

void PanelActionsHub::panelBeginNoteKeyCapture()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.hotkeyCapture.beginNoteKey();
}

// ---- Speech models ----

void PanelActionsHub::panelRemoveSpeechModel(std::string name)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Detached with the quit token, so the panel gets no word from this call on whether the
    // removal succeeded.
    m_areas.speechModels.remove(name, m_areas.token).detach();
}

// ---- OpenRouter ----

std::expected<void, std::string> PanelActionsHub::panelSaveOpenRouterKey(std::string key)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_areas.openRouter.saveFromPanel(key);
}

void PanelActionsHub::panelOpenKeyPage()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.openRouter.openKeyPage();
}

void PanelActionsHub::panelRefreshCatalog()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.openRouter.refreshCatalog();
}

void PanelActionsHub::panelLoadHostPrices(std::string modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.openRouter.loadHostPrices(modelID);
}

// ---- Login and links ----

// A refused change snaps the switch back (the refresh reads the item's state again), without an
// alert: the switch itself shows it.
void PanelActionsHub::panelSetLaunchAtLogin(bool on)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    (void)m_areas.links.setLaunchAtLogin(on);
}

void PanelActionsHub::panelOpenPrivacy(std::string anchor)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.links.openPrivacy(anchor);
}

void PanelActionsHub::panelOpenSettingsFile()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.links.openSettingsFile();
}

void PanelActionsHub::panelOpenLog()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.links.openLog();
}

void PanelActionsHub::panelRevealNotesFile()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.links.revealNotesFile();
}

void PanelActionsHub::panelFixGlobeKey()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.links.fixGlobeKey();
}

// ---- The personal dictionary ----

void PanelActionsHub::panelSaveDictionary(PersonalDictionary dictionary)
{
    // saveDictionary() and teachWord() below both return something that is dropped here; the
    // panel's interface for them returns void.
    TAMBLOR_ASSERT_MAIN_THREAD();
    (void)m_areas.words.saveDictionary(dictionary);
}

void PanelActionsHub::panelTeachWord(std::string heard, std::string correct)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    (void)m_areas.words.teachWord(heard, correct);
}

void PanelActionsHub::panelUndoLearnedFix()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.words.undoLearnedFix();
}

// ---- Backups ----

void PanelActionsHub::panelExportBackup()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // backups is the one area held by pointer and may be null, so it is checked before each use.
    // Without it the request ends with a log line and no task is started.
    if (!m_areas.backups) {
        Log::error("Backup export: no file panels");
        return;
    }
    m_areas.backups->exportBackup(m_areas.token).detach();
}

void PanelActionsHub::panelImportBackup()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The same check as for the export, with its own log text so that the two can be told apart.
    if (!m_areas.backups) {
        Log::error("Backup import: no file panels");
        return;
    }
    // Like the export, it runs on by itself under the quit token after this method has returned.
    m_areas.backups->importBackup(m_areas.token).detach();
}

// ---- Notes and history ----

void PanelActionsHub::panelOpenNotesWindow(std::optional<QUuid> noteID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The id is optional and goes on unchecked, so a request that names no note reaches the notes
    // area as an empty optional.
    m_areas.notes.openWindow(noteID);
}

void PanelActionsHub::panelStartNote(std::optional<QUuid> appendingTo)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Here too an empty optional is forwarded as it is: the request then names no note to append
    // to.
    m_areas.notes.startNote(appendingTo);
}

void PanelActionsHub::panelStopNote()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.notes.stopNote();
}

void PanelActionsHub::panelGenerate(QUuid noteID, NoteAction action)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.notes.generate(noteID, action);
}

void PanelActionsHub::panelRefine(QUuid noteID, QUuid outputID, std::string instruction)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Two ids are needed, the note's and that of one output in it. Both are QUuid, so the compiler
    // won't notice if they are swapped.
    m_areas.notes.refine(noteID, outputID, std::move(instruction));
}

void PanelActionsHub::panelUpdateOutputs(QUuid noteID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.notes.updateOutputs(noteID);
}

void PanelActionsHub::panelHistoryToNote(QUuid savedDictationID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // This id names a saved dictation in the history and not a note, though the notes area handles
    // both; deleteHistoryEntry() below takes the same kind.
    m_areas.notes.historyToNote(savedDictationID);
}

void PanelActionsHub::panelClearHistory()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Of the requests to the notes area, only this one is given the quit token.
    m_areas.notes.clearHistory(m_areas.token);
}

void PanelActionsHub::panelDeleteHistoryEntry(QUuid savedDictationID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.notes.deleteHistoryEntry(savedDictationID);
}

// ---- The last dictation ----

void PanelActionsHub::copyLast()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.lastDictation.copyLast();
}

void PanelActionsHub::panelCopy(std::string text)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Copies the text the panel passes in, whereas copyLast() takes no text and leaves the choice
    // to the area.
    m_areas.lastDictation.copy(text);
}

void PanelActionsHub::panelRetryLast()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.lastDictation.retryLast();
}

// ---- Updates ----

void PanelActionsHub::installUpdate()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.updates.install();
}

void PanelActionsHub::panelSkipUpdate()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.updates.skip();
}

void PanelActionsHub::panelCheckForUpdates()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.updates.checkNow();
}

// ---- The program ----

void PanelActionsHub::panelShowWelcome()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_areas.showWelcome();
}

void PanelActionsHub::panelQuit()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Quitting is left to the callback; the hub cancels nothing itself, and its token is only a
    // receiver of that news.
    m_areas.quit();
}

} // namespace tamblor

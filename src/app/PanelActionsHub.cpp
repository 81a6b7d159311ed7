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

namespace tamblor {

PanelActionsHub::PanelActionsHub(Areas areas)
    : m_areas(std::move(areas))
{
}

// ---- Settings ----

void PanelActionsHub::patchConfig(std::vector<ConfigPatcher::Patch> patches)
{
    m_areas.settings.patch(patches);
}

void PanelActionsHub::refreshPanel()
{
    m_areas.refreshPanel();
}

void PanelActionsHub::panelSetLanguageMode(std::string mode)
{
    m_areas.settings.setLanguageMode(mode);
}

void PanelActionsHub::panelSelectModel(std::string modelID)
{
    m_areas.settings.selectModel(modelID);
}

void PanelActionsHub::panelSetOutputLanguage(std::string code)
{
    m_areas.settings.setOutputLanguage(code);
}

void PanelActionsHub::panelSetPillPosition(std::string position)
{
    m_areas.settings.setPillPosition(position);
}

void PanelActionsHub::panelSetNoteHotkey(std::string keyText)
{
    (void)m_areas.settings.setNoteHotkey(keyText);
}

void PanelActionsHub::panelUseAppleIntelligence()
{
    m_areas.settings.useOnDeviceModel();
}

void PanelActionsHub::panelSelectEditModel(std::string modelID)
{
    m_areas.settings.selectEditModel(modelID);
}

void PanelActionsHub::panelSaveCustomActions(std::vector<Config::NotesSettings::CustomAction> actions)
{
    m_areas.settings.saveCustomActions(actions);
}

void PanelActionsHub::panelSetHistoryKeepDays(std::int64_t days)
{
    m_areas.settings.setHistoryKeepDays(days, m_areas.token).detach();
}

void PanelActionsHub::panelToggleFavorite(std::string modelID)
{
    m_areas.settings.toggleFavorite(modelID);
}

void PanelActionsHub::panelSetEnabled(bool on)
{
    m_areas.settings.setEnabled(on);
}

void PanelActionsHub::panelSetPillLook(std::string look)
{
    m_areas.settings.setPillLook(look);
}

void PanelActionsHub::panelResetSpend()
{
    m_areas.settings.resetSpend();
}

void PanelActionsHub::panelChooseAppForStyle()
{
    m_areas.settings.chooseAppForStyle(m_areas.token);
}

// ---- Key capture ----

void PanelActionsHub::endHotkeyCapture(std::optional<std::string> captured)
{
    m_areas.hotkeyCapture.end(std::move(captured));
}

void PanelActionsHub::panelBeginHotkeyCapture()
{
    m_areas.hotkeyCapture.begin();
}

void PanelActionsHub::panelBeginNoteKeyCapture()
{
    m_areas.hotkeyCapture.beginNoteKey();
}

// ---- Speech models ----

void PanelActionsHub::panelRemoveSpeechModel(std::string name)
{
    m_areas.speechModels.remove(name, m_areas.token).detach();
}

// ---- OpenRouter ----

std::expected<void, std::string> PanelActionsHub::panelSaveOpenRouterKey(std::string key)
{
    return m_areas.openRouter.saveFromPanel(key);
}

void PanelActionsHub::panelOpenKeyPage()
{
    m_areas.openRouter.openKeyPage();
}

void PanelActionsHub::panelRefreshCatalog()
{
    m_areas.openRouter.refreshCatalog();
}

void PanelActionsHub::panelLoadHostPrices(std::string modelID)
{
    m_areas.openRouter.loadHostPrices(modelID);
}

// ---- Login and links ----

// A refused change snaps the switch back (the refresh reads the item's state again), without an
// alert: the switch itself shows it.
void PanelActionsHub::panelSetLaunchAtLogin(bool on)
{
    (void)m_areas.links.setLaunchAtLogin(on);
}

void PanelActionsHub::panelOpenPrivacy(std::string anchor)
{
    m_areas.links.openPrivacy(anchor);
}

void PanelActionsHub::panelOpenSettingsFile()
{
    m_areas.links.openSettingsFile();
}

void PanelActionsHub::panelOpenLog()
{
    m_areas.links.openLog();
}

void PanelActionsHub::panelRevealNotesFile()
{
    m_areas.links.revealNotesFile();
}

void PanelActionsHub::panelFixGlobeKey()
{
    m_areas.links.fixGlobeKey();
}

// ---- The personal dictionary ----

void PanelActionsHub::panelSaveDictionary(PersonalDictionary dictionary)
{
    (void)m_areas.words.saveDictionary(dictionary);
}

void PanelActionsHub::panelTeachWord(std::string heard, std::string correct)
{
    (void)m_areas.words.teachWord(heard, correct);
}

void PanelActionsHub::panelUndoLearnedFix()
{
    m_areas.words.undoLearnedFix();
}

// ---- Backups ----

void PanelActionsHub::panelExportBackup()
{
    if (!m_areas.backups) {
        Log::error("Backup export: no file panels");
        return;
    }
    m_areas.backups->exportBackup(m_areas.token).detach();
}

void PanelActionsHub::panelImportBackup()
{
    if (!m_areas.backups) {
        Log::error("Backup import: no file panels");
        return;
    }
    m_areas.backups->importBackup(m_areas.token).detach();
}

// ---- Notes and history ----

void PanelActionsHub::panelOpenNotesWindow(std::optional<QUuid> noteID)
{
    m_areas.notes.openWindow(noteID);
}

void PanelActionsHub::panelStartNote(std::optional<QUuid> appendingTo)
{
    m_areas.notes.startNote(appendingTo);
}

void PanelActionsHub::panelStopNote()
{
    m_areas.notes.stopNote();
}

void PanelActionsHub::panelGenerate(QUuid noteID, NoteAction action)
{
    m_areas.notes.generate(noteID, action);
}

void PanelActionsHub::panelRefine(QUuid noteID, QUuid outputID, std::string instruction)
{
    m_areas.notes.refine(noteID, outputID, std::move(instruction));
}

void PanelActionsHub::panelUpdateOutputs(QUuid noteID)
{
    m_areas.notes.updateOutputs(noteID);
}

void PanelActionsHub::panelHistoryToNote(QUuid savedDictationID)
{
    m_areas.notes.historyToNote(savedDictationID);
}

void PanelActionsHub::panelClearHistory()
{
    m_areas.notes.clearHistory(m_areas.token);
}

void PanelActionsHub::panelDeleteHistoryEntry(QUuid savedDictationID)
{
    m_areas.notes.deleteHistoryEntry(savedDictationID);
}

// ---- The last dictation ----

void PanelActionsHub::copyLast()
{
    m_areas.lastDictation.copyLast();
}

void PanelActionsHub::panelCopy(std::string text)
{
    m_areas.lastDictation.copy(text);
}

void PanelActionsHub::panelRetryLast()
{
    m_areas.lastDictation.retryLast();
}

// ---- Updates ----

void PanelActionsHub::installUpdate()
{
    m_areas.updates.install();
}

void PanelActionsHub::panelSkipUpdate()
{
    m_areas.updates.skip();
}

void PanelActionsHub::panelCheckForUpdates()
{
    m_areas.updates.checkNow();
}

// ---- The program ----

void PanelActionsHub::panelShowWelcome()
{
    m_areas.showWelcome();
}

void PanelActionsHub::panelQuit()
{
    m_areas.quit();
}

} // namespace tamblor

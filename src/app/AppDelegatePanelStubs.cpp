#include "app/AppDelegate.h"

// The panel operations whose work is still to come: each only says so in the log. An operation
// moves out of this file once it is built.

namespace tamblor {

void AppDelegate::panelSetLanguageMode(std::string mode)
{
    (void)mode;
    notBuiltYet("panelSetLanguageMode");
}

void AppDelegate::panelSelectModel(std::string modelID)
{
    (void)modelID;
    notBuiltYet("panelSelectModel");
}

void AppDelegate::panelSetOutputLanguage(std::string code)
{
    (void)code;
    notBuiltYet("panelSetOutputLanguage");
}

void AppDelegate::panelSetPillPosition(std::string position)
{
    (void)position;
    notBuiltYet("panelSetPillPosition");
}

void AppDelegate::panelSetLaunchAtLogin(bool on)
{
    (void)on;
    notBuiltYet("panelSetLaunchAtLogin");
}

void AppDelegate::panelSetNoteHotkey(std::string keyText)
{
    (void)keyText;
    notBuiltYet("panelSetNoteHotkey");
}

void AppDelegate::panelUseAppleIntelligence()
{
    notBuiltYet("panelUseAppleIntelligence");
}

void AppDelegate::panelSelectEditModel(std::string modelID)
{
    (void)modelID;
    notBuiltYet("panelSelectEditModel");
}

void AppDelegate::panelSaveCustomActions(std::vector<Config::NotesSettings::CustomAction> actions)
{
    (void)actions;
    notBuiltYet("panelSaveCustomActions");
}

void AppDelegate::panelSetHistoryKeepDays(std::int64_t days)
{
    (void)days;
    notBuiltYet("panelSetHistoryKeepDays");
}

std::expected<void, std::string> AppDelegate::panelSaveOpenRouterKey(std::string key)
{
    (void)key;
    notBuiltYet("panelSaveOpenRouterKey");
    return std::unexpected(std::string("not built yet"));
}

void AppDelegate::panelOpenKeyPage()
{
    notBuiltYet("panelOpenKeyPage");
}

void AppDelegate::panelDeleteHistoryEntry(QUuid savedDictationID)
{
    (void)savedDictationID;
    notBuiltYet("panelDeleteHistoryEntry");
}

void AppDelegate::panelToggleFavorite(std::string modelID)
{
    (void)modelID;
    notBuiltYet("panelToggleFavorite");
}

void AppDelegate::panelSetPillLook(std::string look)
{
    (void)look;
    notBuiltYet("panelSetPillLook");
}

void AppDelegate::panelOpenNotesWindow(std::optional<QUuid> noteID)
{
    (void)noteID;
    notBuiltYet("panelOpenNotesWindow");
}

void AppDelegate::panelStartNote(std::optional<QUuid> appendingTo)
{
    (void)appendingTo;
    notBuiltYet("panelStartNote");
}

void AppDelegate::panelStopNote()
{
    notBuiltYet("panelStopNote");
}

void AppDelegate::panelGenerate(QUuid noteID, NoteAction action)
{
    (void)noteID;
    (void)action;
    notBuiltYet("panelGenerate");
}

void AppDelegate::panelRefine(QUuid noteID, QUuid outputID, std::string instruction)
{
    (void)noteID;
    (void)outputID;
    (void)instruction;
    notBuiltYet("panelRefine");
}

void AppDelegate::panelUpdateOutputs(QUuid noteID)
{
    (void)noteID;
    notBuiltYet("panelUpdateOutputs");
}

void AppDelegate::panelHistoryToNote(QUuid savedDictationID)
{
    (void)savedDictationID;
    notBuiltYet("panelHistoryToNote");
}

void AppDelegate::panelClearHistory()
{
    notBuiltYet("panelClearHistory");
}

void AppDelegate::panelRetryLast()
{
    notBuiltYet("panelRetryLast");
}

void AppDelegate::panelShowWelcome()
{
    notBuiltYet("panelShowWelcome");
}

void AppDelegate::panelOpenPrivacy(std::string anchor)
{
    (void)anchor;
    notBuiltYet("panelOpenPrivacy");
}

void AppDelegate::panelOpenSettingsFile()
{
    notBuiltYet("panelOpenSettingsFile");
}

void AppDelegate::panelOpenLog()
{
    notBuiltYet("panelOpenLog");
}

void AppDelegate::panelRevealNotesFile()
{
    notBuiltYet("panelRevealNotesFile");
}

void AppDelegate::panelFixGlobeKey()
{
    notBuiltYet("panelFixGlobeKey");
}

void AppDelegate::panelChooseAppForStyle()
{
    notBuiltYet("panelChooseAppForStyle");
}

void AppDelegate::panelRefreshCatalog()
{
    notBuiltYet("panelRefreshCatalog");
}

void AppDelegate::panelLoadHostPrices(std::string modelID)
{
    (void)modelID;
    notBuiltYet("panelLoadHostPrices");
}

void AppDelegate::installUpdate()
{
    notBuiltYet("installUpdate");
}

void AppDelegate::panelSkipUpdate()
{
    notBuiltYet("panelSkipUpdate");
}

void AppDelegate::panelCheckForUpdates()
{
    notBuiltYet("panelCheckForUpdates");
}

} // namespace tamblor

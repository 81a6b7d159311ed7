#include "panel/FakePanelActions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tamblor {

namespace {

std::string text(bool value)
{
    return value ? "true" : "false";
}

std::string text(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toStdString();
}

std::string text(const std::optional<QUuid>& id)
{
    return id ? text(*id) : "nil";
}

std::string text(const std::optional<std::string>& value)
{
    return value.value_or("nil");
}

} // namespace

std::vector<std::string> FakePanelActions::operations() const
{
    std::vector<std::string> names;
    for (const auto& call : calls) {
        names.push_back(call.operation);
    }
    return names;
}

std::vector<FakePanelActions::Call> FakePanelActions::callsOf(std::string_view operation) const
{
    std::vector<Call> found;
    for (const auto& call : calls) {
        if (call.operation == operation) {
            found.push_back(call);
        }
    }
    return found;
}

FakePanelActions::Call FakePanelActions::last(std::string_view operation) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->operation == operation) {
            return *it;
        }
    }
    ADD_FAILURE() << "no call of " << operation;
    return {};
}

void FakePanelActions::clear()
{
    calls.clear();
    patchLists.clear();
    dictionaries.clear();
    customActionLists.clear();
    noteActions.clear();
}

std::string FakePanelActions::describe(const std::vector<ConfigPatcher::Patch>& patches)
{
    std::string out;
    for (const auto& patch : patches) {
        if (!out.empty()) {
            out += "; ";
        }
        out += fmt::format("{}={}", fmt::join(patch.keyPath, "."), patch.value.dump());
    }
    return out;
}

void FakePanelActions::record(std::string operation, std::vector<std::string> arguments)
{
    calls.push_back({std::move(operation), std::move(arguments)});
    if (onCall) {
        const auto call = calls.back();
        onCall(call);
    }
}

void FakePanelActions::patchConfig(std::vector<ConfigPatcher::Patch> patches)
{
    const auto description = describe(patches);
    patchLists.push_back(std::move(patches));
    record("patchConfig", {description});
}

void FakePanelActions::refreshPanel()
{
    record("refreshPanel");
}

void FakePanelActions::endHotkeyCapture(std::optional<std::string> captured)
{
    record("endHotkeyCapture", {text(captured)});
}

void FakePanelActions::copyLast()
{
    record("copyLast");
}

void FakePanelActions::panelSetLanguageMode(std::string mode)
{
    record("panelSetLanguageMode", {std::move(mode)});
}

void FakePanelActions::panelSelectModel(std::string modelID)
{
    record("panelSelectModel", {std::move(modelID)});
}

void FakePanelActions::panelSetOutputLanguage(std::string code)
{
    record("panelSetOutputLanguage", {std::move(code)});
}

void FakePanelActions::panelSetPillPosition(std::string position)
{
    record("panelSetPillPosition", {std::move(position)});
}

void FakePanelActions::panelSetLaunchAtLogin(bool on)
{
    record("panelSetLaunchAtLogin", {text(on)});
}

void FakePanelActions::panelSetNoteHotkey(std::string keyText)
{
    record("panelSetNoteHotkey", {std::move(keyText)});
}

void FakePanelActions::panelUseAppleIntelligence()
{
    record("panelUseAppleIntelligence");
}

void FakePanelActions::panelSelectEditModel(std::string modelID)
{
    record("panelSelectEditModel", {std::move(modelID)});
}

void FakePanelActions::panelSaveCustomActions(std::vector<Config::NotesSettings::CustomAction> actions)
{
    std::vector<std::string> names;
    for (const auto& action : actions) {
        names.push_back(action.name);
    }
    customActionLists.push_back(std::move(actions));
    record("panelSaveCustomActions", std::move(names));
}

void FakePanelActions::panelSetHistoryKeepDays(std::int64_t days)
{
    record("panelSetHistoryKeepDays", {std::to_string(days)});
}

std::expected<void, std::string> FakePanelActions::panelSaveOpenRouterKey(std::string key)
{
    record("panelSaveOpenRouterKey", {std::move(key)});
    if (keySaveFailure)
        return std::unexpected(*keySaveFailure);
    return {};
}

void FakePanelActions::panelOpenKeyPage()
{
    record("panelOpenKeyPage");
}

void FakePanelActions::panelToggleFavorite(std::string modelID)
{
    record("panelToggleFavorite", {std::move(modelID)});
}

void FakePanelActions::panelSetEnabled(bool on)
{
    record("panelSetEnabled", {text(on)});
}

void FakePanelActions::panelSetPillLook(std::string look)
{
    record("panelSetPillLook", {std::move(look)});
}

void FakePanelActions::panelResetSpend()
{
    record("panelResetSpend");
}

void FakePanelActions::panelRemoveSpeechModel(std::string name)
{
    record("panelRemoveSpeechModel", {std::move(name)});
}

void FakePanelActions::panelBeginHotkeyCapture()
{
    record("panelBeginHotkeyCapture");
}

void FakePanelActions::panelBeginNoteKeyCapture()
{
    record("panelBeginNoteKeyCapture");
}

void FakePanelActions::panelSaveDictionary(PersonalDictionary dictionary)
{
    const auto summary = fmt::format("{} words, {} replacements, {} snippets", dictionary.words.size(),
        dictionary.replacements.size(), dictionary.snippets.size());
    dictionaries.push_back(std::move(dictionary));
    record("panelSaveDictionary", {summary});
}

void FakePanelActions::panelTeachWord(std::string heard, std::string correct)
{
    record("panelTeachWord", {std::move(heard), std::move(correct)});
}

void FakePanelActions::panelUndoLearnedFix()
{
    record("panelUndoLearnedFix");
}

void FakePanelActions::panelExportBackup()
{
    record("panelExportBackup");
}

void FakePanelActions::panelImportBackup()
{
    record("panelImportBackup");
}

void FakePanelActions::panelOpenNotesWindow(std::optional<QUuid> noteID)
{
    record("panelOpenNotesWindow", {text(noteID)});
}

void FakePanelActions::panelStartNote(std::optional<QUuid> appendingTo)
{
    record("panelStartNote", {text(appendingTo)});
}

void FakePanelActions::panelStopNote()
{
    record("panelStopNote");
}

void FakePanelActions::panelGenerate(QUuid noteID, NoteAction action)
{
    const auto key = action.key;
    noteActions.push_back(std::move(action));
    record("panelGenerate", {text(noteID), key});
}

void FakePanelActions::panelRefine(QUuid noteID, QUuid outputID, std::string instruction)
{
    record("panelRefine", {text(noteID), text(outputID), std::move(instruction)});
}

void FakePanelActions::panelUpdateOutputs(QUuid noteID)
{
    record("panelUpdateOutputs", {text(noteID)});
}

void FakePanelActions::panelHistoryToNote(QUuid savedDictationID)
{
    record("panelHistoryToNote", {text(savedDictationID)});
}

void FakePanelActions::panelDeleteHistoryEntry(QUuid savedDictationID)
{
    record("panelDeleteHistoryEntry", {text(savedDictationID)});
}

void FakePanelActions::panelClearHistory()
{
    record("panelClearHistory");
}

void FakePanelActions::panelRetryLast()
{
    record("panelRetryLast");
}

void FakePanelActions::panelCopy(std::string copied)
{
    record("panelCopy", {std::move(copied)});
}

void FakePanelActions::panelShowWelcome()
{
    record("panelShowWelcome");
}

void FakePanelActions::panelOpenPrivacy(std::string anchor)
{
    record("panelOpenPrivacy", {std::move(anchor)});
}

void FakePanelActions::panelOpenSettingsFile()
{
    record("panelOpenSettingsFile");
}

void FakePanelActions::panelOpenLog()
{
    record("panelOpenLog");
}

void FakePanelActions::panelRevealNotesFile()
{
    record("panelRevealNotesFile");
}

void FakePanelActions::panelFixGlobeKey()
{
    record("panelFixGlobeKey");
}

void FakePanelActions::panelChooseAppForStyle()
{
    record("panelChooseAppForStyle");
}

void FakePanelActions::panelRefreshCatalog()
{
    record("panelRefreshCatalog");
}

void FakePanelActions::panelLoadHostPrices(std::string modelID)
{
    record("panelLoadHostPrices", {std::move(modelID)});
}

void FakePanelActions::installUpdate()
{
    record("installUpdate");
}

void FakePanelActions::panelSkipUpdate()
{
    record("panelSkipUpdate");
}

void FakePanelActions::panelCheckForUpdates()
{
    record("panelCheckForUpdates");
}

void FakePanelActions::panelQuit()
{
    record("panelQuit");
}

} // namespace tamblor

/*
 * Turns each request made through the panel's action interfaces into an entry in a call list, so a
 * test can check what a view asked for and in what order without anything being carried out. The
 * overrides turn their arguments into text and hand them to record(), which appends the call and
 * then runs the test's onCall hook. Where text would lose detail, the whole value is stored before
 * the call is recorded, so the hook can already read it. Saving a key is the one request answered
 * through a callback, either at once or when the test asks for it.
 */
#include "panel/FakePanelActions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>

namespace tamblor {

namespace {

// Pass std::string, not a literal, to these overloads: a pointer converts to bool before any class
// type is considered, so text("x") would land here and give "true".
std::string text(bool value)
{
    return value ? "true" : "false";
}

// A null id still prints as an id, all zeros; only an empty optional becomes "nil".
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

// PanelActions takes one reference per area, and this object is all twelve. It is the last base in
// the class, so the twelve interfaces are already constructed when it receives them.
FakePanelActions::FakePanelActions()
    : PanelActions{*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this}
{
}

std::vector<std::string> FakePanelActions::operations() const
{
    std::vector<std::string> names;
    for (const auto& call : calls) {
        names.push_back(call.operation);
    }
    return names;
}

// Returns copies, which stay valid while further calls are recorded. No match gives an empty list
// without failing the test, unlike last().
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
    // The failure is not fatal, so the test runs on with an empty call; check the size of its
    // arguments before indexing them.
    ADD_FAILURE() << "no call of " << operation;
    return {};
}

// Forgets only what was recorded. The onCall hook, the key save settings and a held key save stay
// as they are.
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
        // dump() writes the value as JSON, so strings keep their quotes and "true" the text
        // differs from true the bool.
        out += fmt::format("{}={}", fmt::join(patch.keyPath, "."), patch.value.dump());
    }
    return out;
}

void FakePanelActions::record(std::string operation, std::vector<std::string> arguments)
{
    calls.push_back({std::move(operation), std::move(arguments)});
    if (onCall) {
        // Copied because the hook may trigger further calls, and growing the vector would leave a
        // reference into it dangling.
        const auto call = calls.back();
        onCall(call);
    }
}

void FakePanelActions::patch(const std::vector<ConfigPatcher::Patch>& patches)
{
    patchLists.push_back(patches);
    record("patchConfig", {describe(patches)});
}

void FakePanelActions::setLanguageMode(const std::string& mode)
{
    record("panelSetLanguageMode", {mode});
}

void FakePanelActions::selectModel(const std::string& modelID)
{
    record("panelSelectModel", {modelID});
}

void FakePanelActions::setOutputLanguage(const std::string& code)
{
    record("panelSetOutputLanguage", {code});
}

void FakePanelActions::setPillPosition(const std::string& position)
{
    record("panelSetPillPosition", {position});
}

bool FakePanelActions::setNoteHotkey(const std::string& keyText)
{
    record("panelSetNoteHotkey", {keyText});
    return true;
}

void FakePanelActions::selectEditModel(const std::string& modelID)
{
    record("panelSelectEditModel", {modelID});
}

void FakePanelActions::saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>& actions)
{
    // Only the names go into the call's arguments, one for each action; the full actions are in
    // customActionLists.
    std::vector<std::string> names;
    for (const auto& action : actions) {
        names.push_back(action.name);
    }
    customActionLists.push_back(actions);
    record("panelSaveCustomActions", std::move(names));
}

void FakePanelActions::setHistoryKeepDays(std::int64_t days)
{
    record("panelSetHistoryKeepDays", {std::to_string(days)});
}

void FakePanelActions::toggleFavorite(const std::string& modelID)
{
    record("panelToggleFavorite", {modelID});
}

void FakePanelActions::setEnabled(bool on)
{
    record("panelSetEnabled", {text(on)});
}

void FakePanelActions::setPillLook(const std::string& look)
{
    record("panelSetPillLook", {look});
}

void FakePanelActions::resetSpend()
{
    record("panelResetSpend");
}

void FakePanelActions::chooseAppForStyle()
{
    record("panelChooseAppForStyle");
}

// Look calls up by the recorded string, not the method name: callsOf("begin") finds nothing, while
// "panelBeginHotkeyCapture" does.
void FakePanelActions::begin()
{
    record("panelBeginHotkeyCapture");
}

void FakePanelActions::beginNoteKey()
{
    record("panelBeginNoteKeyCapture");
}

void FakePanelActions::end(std::optional<std::string> key)
{
    record("endHotkeyCapture", {text(key)});
}

void FakePanelActions::remove(const std::string& name)
{
    record("panelRemoveSpeechModel", {name});
}

void FakePanelActions::saveFromPanel(const std::string& key, std::function<void(std::expected<void, std::string>)> done)
{
    record("panelSaveOpenRouterKey", {key});
    // Stored after recording, so an onCall hook runs too early to answer this save with
    // answerKeySave(). A second save while one is held replaces the first callback, which is then
    // never called.
    m_heldKeySave = std::move(done);
    if (!holdKeySaves)
        answerKeySave();
}

bool FakePanelActions::answerKeySave()
{
    // Takes the callback out before calling it, so it can't be answered twice, and a new save
    // started from inside it is not wiped afterwards.
    auto done = std::exchange(m_heldKeySave, nullptr);
    if (!done)
        return false;
    // Read at answer time, so a test may set the failure after the save was requested.
    if (keySaveFailure)
        done(std::unexpected(*keySaveFailure));
    else
        done({});
    return true;
}

void FakePanelActions::openKeyPage()
{
    record("panelOpenKeyPage");
}

void FakePanelActions::refreshCatalog()
{
    record("panelRefreshCatalog");
}

void FakePanelActions::loadHostPrices(const std::string& modelID)
{
    record("panelLoadHostPrices", {modelID});
}

std::optional<std::string> FakePanelActions::setLaunchAtLogin(bool on)
{
    record("panelSetLaunchAtLogin", {text(on)});
    return std::nullopt;
}

void FakePanelActions::openPrivacy(const std::string& anchor)
{
    record("panelOpenPrivacy", {anchor});
}

void FakePanelActions::openSettingsFile()
{
    record("panelOpenSettingsFile");
}

void FakePanelActions::openLog()
{
    record("panelOpenLog");
}

void FakePanelActions::revealNotesFile()
{
    record("panelRevealNotesFile");
}

bool FakePanelActions::saveDictionary(const PersonalDictionary& dictionary)
{
    // Holds counts only, such as "2 words, 0 replacements, 1 snippets"; compare the contents
    // through dictionaries.
    const auto summary = fmt::format("{} words, {} replacements, {} snippets", dictionary.words.size(),
        dictionary.replacements.size(), dictionary.snippets.size());
    dictionaries.push_back(dictionary);
    record("panelSaveDictionary", {summary});
    return true;
}

bool FakePanelActions::teachWord(const std::string& heard, const std::string& correct)
{
    record("panelTeachWord", {heard, correct});
    return true;
}

void FakePanelActions::undoLearnedFix()
{
    record("panelUndoLearnedFix");
}

void FakePanelActions::exportBackup()
{
    record("panelExportBackup");
}

void FakePanelActions::importBackup()
{
    record("panelImportBackup");
}

void FakePanelActions::openWindow(std::optional<QUuid> noteID)
{
    record("panelOpenNotesWindow", {text(noteID)});
}

void FakePanelActions::startNote(std::optional<QUuid> appendingTo)
{
    record("panelStartNote", {text(appendingTo)});
}

void FakePanelActions::stopNote()
{
    record("panelStopNote");
}

void FakePanelActions::generate(const QUuid& noteID, NoteAction action)
{
    // Copied before the action is moved into the list, since a moved-from key could no longer be
    // relied on.
    const auto key = action.key;
    noteActions.push_back(std::move(action));
    record("panelGenerate", {text(noteID), key});
}

void FakePanelActions::refine(const QUuid& noteID, const QUuid& outputID, std::string instruction)
{
    record("panelRefine", {text(noteID), text(outputID), std::move(instruction)});
}

void FakePanelActions::updateOutputs(const QUuid& noteID)
{
    record("panelUpdateOutputs", {text(noteID)});
}

void FakePanelActions::historyToNote(const QUuid& savedDictationID)
{
    record("panelHistoryToNote", {text(savedDictationID)});
}

void FakePanelActions::clearHistory()
{
    record("panelClearHistory");
}

void FakePanelActions::deleteHistoryEntry(const QUuid& savedDictationID)
{
    record("panelDeleteHistoryEntry", {text(savedDictationID)});
}

// A different operation from copy() below: this one is recorded as "copyLast" without arguments,
// the other as "panelCopy" with the text.
void FakePanelActions::copyLast()
{
    record("copyLast");
}

void FakePanelActions::copy(const std::string& copied)
{
    record("panelCopy", {copied});
}

void FakePanelActions::retryLast()
{
    record("panelRetryLast");
}

void FakePanelActions::install()
{
    record("installUpdate");
}

void FakePanelActions::skip()
{
    record("panelSkipUpdate");
}

void FakePanelActions::checkNow()
{
    record("panelCheckForUpdates");
}

void FakePanelActions::refreshPanel()
{
    record("refreshPanel");
}

void FakePanelActions::showWelcome()
{
    record("panelShowWelcome");
}

// Only recorded, so the test process keeps running after a view asks to quit.
void FakePanelActions::quit()
{
    record("panelQuit");
}

} // namespace tamblor

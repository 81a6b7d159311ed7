/*
 * Carries out the panel's settings controls. Most of them send a patch through applyPatches, and
 * those with follow-up work do it only when that returns true, reading the new values back from
 * m_services.settings. The on/off switch and the spending counters are kept elsewhere, so their
 * methods call refresh() themselves. Adding an application runs in steps: chooseAppForStyle() lets
 * one chooser through at a time, runAppChooser() lists the applications off the main thread and
 * asks, and addAppStyle() stores the choice.
 */
#include "app/SettingsActions.h"

#include "app/Alerts.h"
#include "app/AppSettings.h"
#include "app/FilePanels.h"
#include "cleanup/SpendTracker.h"
#include "platform/ApplicationIndex.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechPlaces.h"
#include "support/Executor.h"
#include "dictation/DictationController.h"
#include "input/Hotkey.h"
#include "pill/PillPresenter.h"
#include "platform/UserDefaults.h"
#include "recognition/LanguageMode.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Text.h"
#include "text/OutputLanguage.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor {

SettingsActions::SettingsActions(Services services)
    : m_services(std::move(services))
{
}

void SettingsActions::patch(const std::vector<ConfigPatcher::Patch>& patches)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    (void)m_services.applyPatches(patches);
}

std::string SettingsActions::languageName(std::string_view mode)
{
    switch (languageModeFrom(mode)) {
    case LanguageMode::german:
        return "Deutsch";
    case LanguageMode::automatic:
        return "Automatic";
    // Leaves the switch for the return below it, which also gives a value outside the enum a name.
    case LanguageMode::english:
        break;
    }
    return "English";
}

bool SettingsActions::sameKey(const Hotkey& a, const Hotkey& b)
{
    return a.kind() == b.kind() && a.keyCode() == b.keyCode() && a.deviceMask() == b.deviceMask()
        && a.modifiers() == b.modifiers();
}

void SettingsActions::refresh()
{
    // The callback is set after construction and may still be empty, and calling an empty
    // std::function throws.
    if (refreshPanel)
        refreshPanel();
}

void SettingsActions::setLanguageMode(const std::string& mode)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_services.applyPatches({{{"transcription", "languageMode"}, mode}}))
        return;
    Log::info("Language set to " + languageName(mode));
    // Read after the patch, so it holds the new language; a copy taken earlier would look for the
    // models of the old one.
    const Config::Transcription transcription = m_services.settings.config.transcription;
    m_services.downloadSpeechModels(SpeechModel::missing(transcription, m_services.speechPlaces));
    // Compared in lower case, so an engine written as "Local" in the config is warmed up too.
    if (Text::lowercased(transcription.engine) == "local")
        m_services.warmUpLocalEngine(transcription);
}

// Choosing a model also switches the provider to OpenRouter and turns the cleanup on. All three
// values go in one call, so they are written together or not at all.
void SettingsActions::selectModel(const std::string& modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    (void)m_services.applyPatches(
        {{{"cleanup", "provider"}, "openrouter"}, {{"cleanup", "model"}, modelID}, {{"cleanup", "enabled"}, true}});
}

void SettingsActions::setOutputLanguage(const std::string& code)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_services.applyPatches({{{"cleanup", "outputLanguage"}, code}}))
        Log::info("Type in: " + OutputLanguage::label(code));
}

void SettingsActions::setPillPosition(const std::string& position)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The patch is on the left of the ||, so "cursor" is stored as well; it only skips the new
    // position and the preview below.
    if (!m_services.applyPatches({{{"ui", "pillPosition"}, position}}) || position == "cursor")
        return;
    m_services.pill.setPosition(position);
    m_services.pill.preview(2.0);
}

bool SettingsActions::setNoteHotkey(const std::string& keyText)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The monitor ignores a note key that is also the dictation key: refuse it here, where the
    // user can still be told, instead of storing a key that does nothing.
    if (!keyText.empty()) {
        // A text that doesn't parse passes this check and goes on to applyPatches like any other.
        const auto parsed = Hotkey::parse(keyText);
        if (parsed && sameKey(*parsed, m_services.settings.hotkey)) {
            Log::error("Note key can't be the same as the dictation hotkey");
            refresh();
            return false;
        }
    }
    if (!m_services.applyPatches({{{"notes", "hotkey"}, keyText}}))
        return false;
    Log::info(keyText.empty() ? std::string("Note key turned off") : "Note key set to " + keyText);
    return true;
}

void SettingsActions::selectEditModel(const std::string& modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_services.applyPatches({{{"cleanup", "editModel"}, modelID}}))
        Log::info(modelID.empty() ? std::string("Edit model: same as cleanup") : "Edit model set to " + modelID);
}

// Replaces the stored list as a whole, so the caller must pass the actions to keep along with the
// new ones.
void SettingsActions::saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>& actions)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Starts as an array, so that no actions are stored as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& action : actions)
        list.push_back({{"name", action.name}, {"instruction", action.instruction}, {"model", action.model}});
    (void)m_services.applyPatches({{{"notes", "customActions"}, std::move(list)}});
}

// Asks only when something would be lost: 0 days with 12 saved dictations opens the alert, while 0
// days with an empty history, or 30 days, goes straight to the patch.
Task<void> SettingsActions::setHistoryKeepDays(std::int64_t days, CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::size_t saved = DictationHistory::shared().entries().size();
    if (days == 0 && saved > 0) {
        Alert alert;
        alert.message = "Turn off history?";
        alert.informativeText = fmt::format("Nothing new is saved, and the {} saved dictations are deleted from this "
                                            "computer. To stop saving for a while instead, use Pause.",
            saved);
        alert.buttons = {std::string("Turn Off"), std::string("Cancel")};
        // Index 1 is Cancel, so closing the alert without a click keeps the history.
        alert.closeAnswer = 1;
        const std::size_t answer = co_await m_services.alerts.show(std::move(alert), std::move(token));
        // Only button 0, Turn Off, goes on to the patch. After any other answer the setting is
        // unchanged, and the panel has to drop the 0 the user picked.
        if (answer != 0) {
            refresh();
            co_return;
        }
    }
    (void)m_services.applyPatches({{{"history", "keepDays"}, days}});
}

void SettingsActions::toggleHistoryPaused()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    (void)m_services.applyPatches({{{"history", "paused"}, !m_services.settings.config.history.paused}});
}

void SettingsActions::toggleFavorite(const std::string& modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Works on a copy, as the settings are const here and change through the patch. With favorites
    // a and b, toggling b stores only a, and toggling c stores a, b and c.
    std::vector<std::string> favorites = m_services.settings.config.cleanup.openrouterFavorites;
    const auto found = std::find(favorites.begin(), favorites.end(), modelID);
    if (found != favorites.end())
        favorites.erase(found);
    else
        favorites.push_back(modelID);
    (void)m_services.applyPatches({{{"cleanup", "openrouterFavorites"}, favorites}});
}

void SettingsActions::setEnabled(bool on)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Stored before the other steps, so isEnabled() already gives the new value to whatever they
    // call.
    m_services.defaults.setValue("enabled", on);
    // Without a controller the stored value is all that changes, and the icon and the panel are
    // still updated.
    if (DictationController* controller = m_services.controller()) {
        controller->setEnabled(on);
        if (!on)
            controller->cancelEverything(false);
    }
    m_services.updateIcon();
    Log::info(on ? "Enabled" : "Disabled");
    refresh();
}

bool SettingsActions::isEnabled() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_services.defaults.boolean("enabled").value_or(true);
}

void SettingsActions::setPillLook(const std::string& look)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_services.applyPatches({{{"ui", "pillLook"}, look}}))
        m_services.pill.preview(2.0);
}

bool SettingsActions::addAppStyle(const std::string& applicationName)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // This refers into the settings in force, which applyPatches replaces. So everything needed
    // from it is copied into styles before that call, and it must not be read afterwards.
    const Config::Cleanup& cleanup = m_services.settings.config.cleanup;
    if (applicationName.empty()
        || std::any_of(cleanup.appStyles.begin(), cleanup.appStyles.end(),
            [&](const auto& entry) { return Text::equalsIgnoringCase(entry.first, applicationName); }))
        return false;
    // The patch writes the whole appStyles object, so the existing entries are copied first;
    // leaving them out would delete them. An ordered_json keeps insertion order, which puts the
    // new application last.
    nlohmann::ordered_json styles = nlohmann::ordered_json::object();
    for (const auto& [name, style] : cleanup.appStyles)
        styles[name] = style;
    styles[applicationName] = cleanup.style;
    if (!m_services.applyPatches({{{"cleanup", "appStyles"}, std::move(styles)}}))
        return false;
    Log::info("Added " + applicationName + " to app styles");
    return true;
}

void SettingsActions::resetSpend()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_services.spending.reset();
    refresh();
}

void SettingsActions::setHistoryKeepDays(std::int64_t days)
{
    // The panel's call returns nothing to wait on, so the task is detached, and quitToken is what
    // can still cancel it.
    setHistoryKeepDays(days, quitToken).detach();
}

void SettingsActions::chooseAppForStyle()
{
    chooseAppForStyle(quitToken);
}

void SettingsActions::chooseAppForStyle(CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Checked here, before the job starts, because runAppChooser() uses the pointer without a test
    // of its own.
    if (!m_services.filePanels) {
        Log::error("Choosing an app: no file panels");
        return;
    }
    if (m_choosingApp)
        return; // the chooser that is open answers first
    runAppChooser(std::move(token)).detach();
}

Task<void> SettingsActions::runAppChooser(CancellationToken token)
{
    // Set before the first wait, so a second request finds it. Done's destructor clears it on
    // return and also when an awaited step throws, for instance on cancellation; otherwise the
    // chooser could not be opened again.
    m_choosingApp = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_choosingApp};
    // Reading the application folders can take a moment the first time.
    ApplicationIndex& index = m_services.applications;
    // Runs on the pool, so it captures only the index and touches no other state of this object.
    // The index must outlive the job.
    std::function<std::vector<DesktopEntry>()> read = [&index] { return index.launchable(); };
    std::vector<DesktopEntry> installed = co_await m_services.pool.run(std::move(read), token);
    AppPanel panel{"Choose an app", "Add", std::move(installed)};
    // Declared outside the block so that the hold on the panel is released before the choice is
    // stored.
    std::optional<DesktopEntry> chosen;
    {
        // The panel stays open behind the chooser, so the new row shows when it closes.
        PopoverHost::Hold hold = m_services.holdPanelOpen ? m_services.holdPanelOpen() : PopoverHost::Hold();
        chosen = co_await m_services.filePanels->chooseApp(std::move(panel), token);
    }
    if (!chosen)
        co_return;
    // The name the application is known by in front (its Name as written), else its file's name.
    addAppStyle(chosen->name.empty() ? chosen->id : chosen->name);
}

} // namespace tamblor

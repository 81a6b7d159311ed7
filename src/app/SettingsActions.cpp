#include "app/SettingsActions.h"

#include "app/Alerts.h"
#include "app/AppDelegate.h"
#include "dictation/DictationController.h"
#include "input/Hotkey.h"
#include "pill/PillPresenter.h"
#include "platform/UserDefaults.h"
#include "recognition/LanguageMode.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "support/Text.h"
#include "text/OutputLanguage.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor {

SettingsActions::SettingsActions(AppDelegate& app)
    : m_app(app)
{
}

std::string SettingsActions::languageName(std::string_view mode)
{
    switch (languageModeFrom(mode)) {
    case LanguageMode::german:
        return "Deutsch";
    case LanguageMode::automatic:
        return "Automatic";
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
    if (refreshPanel)
        refreshPanel();
}

void SettingsActions::setLanguageMode(const std::string& mode)
{
    if (!m_app.applyConfigPatches({{{"transcription", "languageMode"}, mode}}))
        return;
    Log::info("Language set to " + languageName(mode));
    const Config::Transcription transcription = m_app.m_settings.config.transcription;
    m_app.downloadSpeechModels(SpeechModel::missing(transcription, m_app.m_services.speechPlaces));
    if (Text::lowercased(transcription.engine) == "local")
        m_app.warmUpLocalEngine(transcription);
}

void SettingsActions::selectModel(const std::string& modelID)
{
    (void)m_app.applyConfigPatches(
        {{{"cleanup", "provider"}, "openrouter"}, {{"cleanup", "model"}, modelID}, {{"cleanup", "enabled"}, true}});
}

void SettingsActions::setOutputLanguage(const std::string& code)
{
    if (m_app.applyConfigPatches({{{"cleanup", "outputLanguage"}, code}}))
        Log::info("Type in: " + OutputLanguage::label(code));
}

void SettingsActions::setPillPosition(const std::string& position)
{
    if (!m_app.applyConfigPatches({{{"ui", "pillPosition"}, position}}) || position == "cursor")
        return;
    m_app.m_services.pill.setPosition(position);
    m_app.m_services.pill.preview(2.0);
}

bool SettingsActions::setNoteHotkey(const std::string& keyText)
{
    // The monitor ignores a note key that is also the dictation key: refuse it here, where the
    // user can still be told, instead of storing a key that does nothing.
    if (!keyText.empty()) {
        const auto parsed = Hotkey::parse(keyText);
        if (parsed && sameKey(*parsed, m_app.m_settings.hotkey)) {
            Log::error("Note key can't be the same as the dictation hotkey");
            refresh();
            return false;
        }
    }
    if (!m_app.applyConfigPatches({{{"notes", "hotkey"}, keyText}}))
        return false;
    Log::info(keyText.empty() ? std::string("Note key turned off") : "Note key set to " + keyText);
    return true;
}

void SettingsActions::useOnDeviceModel()
{
    if (m_app.applyConfigPatches({{{"cleanup", "provider"}, "apple"}, {{"cleanup", "enabled"}, true}}))
        Log::info("Cleanup model set to Apple Intelligence (on this computer)");
}

void SettingsActions::selectEditModel(const std::string& modelID)
{
    if (m_app.applyConfigPatches({{{"cleanup", "editModel"}, modelID}}))
        Log::info(modelID.empty() ? std::string("Edit model: same as cleanup") : "Edit model set to " + modelID);
}

void SettingsActions::saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>& actions)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& action : actions)
        list.push_back({{"name", action.name}, {"instruction", action.instruction}, {"model", action.model}});
    (void)m_app.applyConfigPatches({{{"notes", "customActions"}, std::move(list)}});
}

Task<void> SettingsActions::setHistoryKeepDays(std::int64_t days, CancellationToken token)
{
    const std::size_t saved = DictationHistory::shared().entries().size();
    if (days == 0 && saved > 0) {
        Alert alert;
        alert.message = "Turn off history?";
        alert.informativeText = fmt::format("Nothing new is saved, and the {} saved dictations are deleted from this "
                                            "computer. To stop saving for a while instead, use Pause.",
            saved);
        alert.buttons = {std::string("Turn Off"), std::string("Cancel")};
        alert.closeAnswer = 1;
        const std::size_t answer = co_await m_app.m_services.alerts.show(std::move(alert), std::move(token));
        if (answer != 0) {
            refresh();
            co_return;
        }
    }
    (void)m_app.applyConfigPatches({{{"history", "keepDays"}, days}});
}

void SettingsActions::toggleHistoryPaused()
{
    (void)m_app.applyConfigPatches({{{"history", "paused"}, !m_app.m_settings.config.history.paused}});
}

bool SettingsActions::saveOpenRouterKey(const std::string& key)
{
    try {
        m_app.m_keys.save("OPENROUTER_API_KEY", key);
    } catch (const std::exception& failure) {
        Log::error(std::string("Couldn't save key: ") + failure.what());
        return false;
    }
    m_app.reloadSettings();
    m_app.m_catalog.refreshIfStale();
    Log::info("OpenRouter key saved from panel");
    return true;
}

void SettingsActions::toggleFavorite(const std::string& modelID)
{
    std::vector<std::string> favorites = m_app.m_settings.config.cleanup.openrouterFavorites;
    const auto found = std::find(favorites.begin(), favorites.end(), modelID);
    if (found != favorites.end())
        favorites.erase(found);
    else
        favorites.push_back(modelID);
    (void)m_app.applyConfigPatches({{{"cleanup", "openrouterFavorites"}, favorites}});
}

void SettingsActions::setEnabled(bool on)
{
    m_app.m_services.defaults.setValue("enabled", on);
    if (DictationController* controller = m_app.controller()) {
        controller->setEnabled(on);
        if (!on)
            controller->cancelEverything(false);
    }
    m_app.updateIcon();
    refresh();
}

void SettingsActions::setPillLook(const std::string& look)
{
    if (m_app.applyConfigPatches({{{"ui", "pillLook"}, look}}))
        m_app.m_services.pill.preview(2.0);
}

bool SettingsActions::addAppStyle(const std::string& applicationName)
{
    const Config::Cleanup& cleanup = m_app.m_settings.config.cleanup;
    if (applicationName.empty()
        || std::any_of(cleanup.appStyles.begin(), cleanup.appStyles.end(),
            [&](const auto& entry) { return Text::equalsIgnoringCase(entry.first, applicationName); }))
        return false;
    nlohmann::ordered_json styles = nlohmann::ordered_json::object();
    for (const auto& [name, style] : cleanup.appStyles)
        styles[name] = style;
    styles[applicationName] = cleanup.style;
    if (!m_app.applyConfigPatches({{{"cleanup", "appStyles"}, std::move(styles)}}))
        return false;
    Log::info("Added " + applicationName + " to app styles");
    return true;
}

void SettingsActions::resetSpend()
{
    m_app.m_spending.reset();
    refresh();
}

} // namespace tamblor

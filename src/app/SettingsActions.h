#pragma once

#include "settings/Config.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class AppDelegate;
class Hotkey;

// The panel's settings controls: each is one patch of config.json (which reloads the settings, and
// the reload reaches the panel) followed by what the change needs now: downloads, a warm-up, a pill
// preview, a log line. Those follow-up steps run only when the patch was written; a failed patch
// has already been logged and shown by patchConfig. Main thread only.
class SettingsActions final {
public:
    explicit SettingsActions(AppDelegate& app);

    // Shows the settings in force again after a refused or cancelled change (set by the application
    // object).
    std::function<void()> refreshPanel;

    void setLanguageMode(const std::string& mode);
    void selectModel(const std::string& modelID);
    void setOutputLanguage(const std::string& code);
    void setPillPosition(const std::string& position);
    // Refuses a key that is the dictation key (compared as keys, not texts); empty turns it off.
    // True when stored.
    bool setNoteHotkey(const std::string& keyText);
    void useOnDeviceModel();
    void selectEditModel(const std::string& modelID);
    void saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>& actions);
    // 0 switches the history off, after a confirmation when it holds dictations.
    Task<void> setHistoryKeepDays(std::int64_t days, CancellationToken token);
    void toggleHistoryPaused();
    // Stores the key in the keyring; true when it was stored. The key is never logged.
    bool saveOpenRouterKey(const std::string& key);
    void toggleFavorite(const std::string& modelID);
    void setEnabled(bool on);
    void setPillLook(const std::string& look);
    void resetSpend();
    // Adds a chosen application to the per-app styles with the current style, unless it is listed
    // already under any letter case. True when added.
    bool addAppStyle(const std::string& applicationName);

    // "English", "Deutsch" or "Automatic", as the language setting is read.
    static std::string languageName(std::string_view mode);
    // The same physical key: the same key code and the same modifiers or device, whatever the text.
    static bool sameKey(const Hotkey& a, const Hotkey& b);

private:
    void refresh();

    AppDelegate& m_app;
};

} // namespace tamblor

#pragma once

#include "panel/SettingsPanelActions.h"
#include "app/PopoverHost.h"
#include "settings/Config.h"
#include "settings/ConfigPatcher.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class Alerts;
class ApplicationIndex;
class DictationController;
class Executor;
class FilePanels;
class Hotkey;
class PillPresenter;
class SpendTracker;
class UserDefaults;
struct AppSettings;
struct SpeechModel;
struct SpeechPlaces;

// The panel's settings controls: each is one patch of config.json (which reloads the settings, and
// the reload reaches the panel) followed by what the change needs now: downloads, a warm-up, a pill
// preview, a log line. Those follow-up steps run only when the patch was written; a failed patch
// has already been logged and shown by the patch writer. Also the on/off switch, the spending
// counters and adding an application to the per-app styles. Main thread only.
class SettingsActions final : public SettingsPanelActions {
public:
    // What the controls need, handed in by the application object.
    struct Services {
        const AppSettings& settings;
        UserDefaults& defaults;
        Alerts& alerts;
        PillPresenter& pill;
        SpendTracker& spending;
        const SpeechPlaces& speechPlaces;
        Executor& pool;
        ApplicationIndex& applications;
        // The chooser of an application for the per-app styles; none offers nothing.
        FilePanels* filePanels;
        // Writes the patches into config.json in one edit and puts them in force; false (already
        // logged and shown) when nothing was written.
        std::function<bool(const std::vector<ConfigPatcher::Patch>&)> applyPatches;
        std::function<void(const std::vector<SpeechModel>&)> downloadSpeechModels;
        std::function<void(const Config::Transcription&)> warmUpLocalEngine;
        // The dictation controller, once it exists.
        std::function<DictationController*()> controller;
        // Shows the on/off switch on the status icon.
        std::function<void()> updateIcon;
        // Keeps the panel open while a chooser stands in front of it.
        std::function<PopoverHost::Hold()> holdPanelOpen;
    };

    explicit SettingsActions(Services services);

    // Shows the settings in force again after a refused or cancelled change (set by the application
    // object).
    std::function<void()> refreshPanel;
    // Fires when the program quits: the jobs the panel starts take it (set by the application object).
    CancellationToken quitToken;

    // Any patch the panel writes itself.
    void patch(const std::vector<ConfigPatcher::Patch>& patches) override;
    void setLanguageMode(const std::string& mode) override;
    void selectModel(const std::string& modelID) override;
    void setOutputLanguage(const std::string& code) override;
    void setPillPosition(const std::string& position) override;
    // Refuses a key that is the dictation key (compared as keys, not texts); empty turns it off.
    // True when stored.
    bool setNoteHotkey(const std::string& keyText) override;
    void selectEditModel(const std::string& modelID) override;
    void saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>& actions) override;
    // 0 switches the history off, after a confirmation when it holds dictations.
    Task<void> setHistoryKeepDays(std::int64_t days, CancellationToken token);
    void setHistoryKeepDays(std::int64_t days) override;
    void toggleHistoryPaused();
    void toggleFavorite(const std::string& modelID) override;
    // The stored on/off switch ("enabled"), handed to the controller; switching off cancels what
    // it does.
    void setEnabled(bool on) override;
    // The stored on/off switch ("enabled"): on unless it holds false.
    bool isEnabled() const;
    void setPillLook(const std::string& look) override;
    void resetSpend() override;
    // Adds a chosen application to the per-app styles with the current style, unless it is listed
    // already under any letter case. True when added.
    bool addAppStyle(const std::string& applicationName);
    // Lets the user choose an installed application for the per-app styles; a second request
    // while the chooser is open is ignored.
    void chooseAppForStyle(CancellationToken token);
    void chooseAppForStyle() override;

    // "English", "Deutsch" or "Automatic", as the language setting is read.
    static std::string languageName(std::string_view mode);
    // The same physical key: the same key code and the same modifiers or device, whatever the text.
    static bool sameKey(const Hotkey& a, const Hotkey& b);

private:
    void refresh();
    Task<void> runAppChooser(CancellationToken token);

    Services m_services;
    bool m_choosingApp = false;
};

} // namespace tamblor

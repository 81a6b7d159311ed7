#pragma once

#include "app/StatusMenu.h"
#include "settings/ConfigPatcher.h"
#include "support/Cancellation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class AppUpdater;
class ApplicationIndex;
class AudioDeviceSnapshot;
class DictationController;
class LastDictationActions;
class LinkActions;
class LoginItem;
class OpenRouterActions;
class OpenRouterCatalog;
class Scheduler;
class SettingsActions;
class SpendTracker;
class StatusItem;
class UpdateActions;
class UpdateChecker;
class UserDefaults;
class WordActions;
class Workspace;
struct AppSettings;
struct CleanupRuntime;
struct SpeechPlaces;
struct SpeechRuntime;

// The tray icon's menu: its state gathered from the owners, built as data, handed to the tray
// only when it changed (once for many changes in one turn of the loop), and what each of its
// entries asks for, carried out by the area that owns it. Main thread only.
class TrayMenu final {
public:
    // What the menu shows.
    struct Sources {
        Scheduler& scheduler;
        StatusItem& statusItem;
        const AppSettings& settings;
        UserDefaults& defaults;
        SpeechRuntime& speech;
        const SpeechPlaces& speechPlaces;
        CleanupRuntime& cleanup;
        OpenRouterCatalog& catalog;
        SpendTracker& spending;
        AudioDeviceSnapshot& devices;
        AppUpdater& updater;
        UpdateChecker& updateChecker;
        ApplicationIndex& applications;
        Workspace* workspace;
        LoginItem* loginItem;
        const WordActions& words;
        // The dictation controller, once it exists.
        std::function<DictationController*()> controller;
        // Whether the icon is up: no menu is built before.
        std::function<bool()> iconShown;
        // Adds what the application object itself knows: the controller's phase, the on/off
        // switch, the microphone, accessibility and the keyboard monitor.
        std::function<void(StatusMenuState&)> addShellState;
    };
    // Who carries out what the entries ask for.
    struct Operations {
        SettingsActions& settings;
        OpenRouterActions& openRouter;
        LinkActions& links;
        LastDictationActions& lastDictation;
        WordActions& words;
        UpdateActions& updates;
        std::function<bool(const std::vector<ConfigPatcher::Patch>&)> applyPatches;
        std::function<void()> reloadSettings;
        std::function<void()> offerSpeechModels;
        std::function<void()> showWelcome;
        std::function<void()> showHistory;
        std::function<void()> quit;
    };

    TrayMenu(Sources sources, Operations operations);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    StatusMenuState state();
    std::vector<MenuEntry> build();
    // Rebuilds the menu on the next turn of the loop (once for many calls) and hands it to the
    // tray when it changed.
    void scheduleUpdate();
    // The menu the tray shows now, and how often it was handed over.
    const std::optional<std::vector<MenuEntry>>& shown() const { return m_shown; }
    int builds() const { return m_builds; }
    // The menu opens now: what only an opening reads (another window holding the keyboard) is
    // read, and the menu handed over again when it changed.
    void updateForOpening();
    // What a menu entry asks for (its action and value).
    void act(const std::string& action, const std::string& value);

private:
    void updateNow();

    Sources m_sources;
    Operations m_operations;
    bool m_updatePending = false;
    std::optional<std::vector<MenuEntry>> m_shown;
    int m_builds = 0;
    // Cancels the rebuild still posted when the menu goes.
    CancellationSource m_gone;
};

} // namespace tamblor

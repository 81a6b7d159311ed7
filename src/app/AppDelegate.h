#pragma once

#include "app/Alerts.h"
#include "app/AppServices.h"
#include "app/AppSettings.h"
#include "app/BackupFlows.h"
#include "app/DesktopAccess.h"
#include "app/FirstRunOffers.h"
#include "app/LastDictationActions.h"
#include "app/LinkActions.h"
#include "app/LocalSpeechServers.h"
#include "app/NoteActions.h"
#include "app/OpenRouterActions.h"
#include "app/ProgramActions.h"
#include "app/SaveFailureNotice.h"
#include "app/SettingsActions.h"
#include "app/SpeechModelActions.h"
#include "app/UnavailableBackups.h"
#include "app/UpdateActions.h"
#include "app/WordActions.h"
#include "app/SettingsFiles.h"
#include "app/SettingsReloadTimer.h"
#include "app/WordTeaching.h"
#include "app/KeyDialog.h"
#include "app/KeyringReader.h"
#include "app/StatusItem.h"
#include "app/StatusMenu.h"
#include "app/TrayMenu.h"
#include "cleanup/CleanupRuntime.h"
#include "cleanup/OpenRouterCatalog.h"
#include "cleanup/SpendTracker.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "platform/Workspace.h"
#include "input/GlobalShortcut.h"
#include "recognition/ModelDownloader.h"
#include "recognition/SpeechRuntime.h"
#include "settings/ConfigPatcher.h"
#include "settings/KeyStore.h"
#include "support/Cancellation.h"
#include "support/SerialQueue.h"
#include "support/Task.h"
#include "text/FixLearner.h"
#include "update/AppUpdater.h"
#include "update/UpdateChecker.h"

#include <QUuid>

#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class AudioDeviceSnapshot;
class DictationController;
class DictationIdleGate;
class HotkeyCapture;
class Inbox;
class KeptRecordings;
class KeyboardMonitor;
class NotesWindow;
class PanelFeed;
class PopoverHost;
class SettingsWatcher;
class WhisperServer;
enum class PanelSlice;

// The application object and the composition root: it builds the long-lived components from the
// platform services, hands each area of operations what it needs (settings controls, speech
// models, the OpenRouter key and catalogue, login and links, notes and history, the personal
// dictionary, the last dictation, updates, backups), and assembles the panel's operations from
// those areas. It runs the start sequence (settings, dictation controller, stores, keyboard
// monitor, tray icon, watchers, warm-up, first-run offers) and the stop sequence, and reloads the
// settings when their files change. Main thread only. Its jobs run on the scheduler and end once
// the application-wide token fires; the owner keeps the object until the main loop has drained
// after quitting.
//
// The work is spread over AppDelegate.cpp (building, start and stop), AppDelegateSettings.cpp
// (load, patch, watch, reload), AppDelegateCallbacks.cpp (the dictation controller and what
// reports to the shell), AppDelegatePopover.cpp (the panel's pop-up) and
// AppDelegatePanelFeed.cpp (the panel model following the owners).
class AppDelegate final {
public:
    explicit AppDelegate(AppServices services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- Start and stop ----

    // The start sequence; it ends by posting the first-run offers to the next turn of the loop.
    Task<void> start();
    // Quits (once): cancels the application-wide token, runs the stop sequence, then calls
    // onStopped. `reason` goes to the log.
    void requestQuit(std::string_view reason);
    std::function<void()> onStopped;
    bool isQuitting() const { return m_quitting; }
    // Fires when the program quits; every job of the program takes it.
    CancellationToken token() const { return m_quit.token(); }

    // ---- Settings ----

    const AppSettings& settings() const { return m_settings; }
    // For tests: whether the keys are being read from the keyring (they are put in force once read).
    bool readingKeysForTests() const { return m_keyring.isReadingForTests(); }
    // For tests: whether an answer asked for off the main thread is still to come (the keys, the
    // microphone, desktop accessibility, the sound devices): each changes what the panel shows.
    bool awaitsAnswersForTests() const;
    // The three settings files' fingerprint now (config.json, .env, dictionary.json).
    std::vector<std::string> settingsFilesFingerprint() const { return m_files.fingerprint(); }
    void loadSettings();
    // Loads and hands the new settings to every holder.
    void reloadSettings();
    // Applies the patches to config.json in one write, then reloads (at once when dictation is at
    // rest, else as soon as it is); on failure logs, shows "Couldn't update config.json" and
    // changes nothing. True when applied.
    bool applyConfigPatches(const std::vector<ConfigPatcher::Patch>& patches);
    // The debounced reload of file events (later calls push it back); it waits until dictation
    // is at rest.
    void scheduleReload(Scheduler::Duration after, bool onlyIfChanged);

    // ---- What reports to the shell ----

    using LearnedFix = tamblor::LearnedFix;

    // ---- The panel ----

    // Before the panel shows: remembers the application in front (unless it is this program), closes the full pages and
    // writes the whole model.
    void preparePanelForOpening();
    // Writes every slice of the panel model: before the pop-up or the Notes window shows, for what
    // has no notice of its own.
    void refreshPanel();

    // The status menu's "Show History…": opens the panel when it isn't shown, on the history page.
    void showHistory();

    // ---- The panel's pop-up and key capture (AppDelegatePopover.cpp) ----

    // ---- What it built, for tests ----

    // The components and the areas of operations, for tests and benchmarks only: the program
    // reaches none of them through here (each area gets what it needs at its making). The
    // pointers are null until start() made them (the controller, the monitor, the settings
    // watcher) or the panel first opened the Notes window; the pop-up's host and the key capture
    // are made with the application object.
    struct Parts {
        DictationController* controller;
        KeyboardMonitor* monitor;
        SettingsWatcher* settingsWatcher;
        PopoverHost* popoverHost;
        HotkeyCapture* hotkeyCapture;
        NotesWindow* notesWindow;
        PanelModel& panelModel;
        // What the panel asks of the application, assembled from the areas below.
        PanelActions& panelActions;
        SettingsActions& settingsActions;
        SpeechModelActions& speechModelActions;
        OpenRouterActions& openRouter;
        LinkActions& links;
        NoteActions& notes;
        WordActions& words;
        LastDictationActions& lastDictation;
        DesktopAccess& desktopAccess;
        FirstRunOffers& firstRun;
        TrayMenu& trayMenu;
        OpenRouterCatalog& catalog;
        SpendTracker& spending;
        GlobalShortcut& pasteAgain;
        WhisperServer& englishServer;
        WhisperServer& multilingualServer;
        ModelDownloader& downloader;
        UpdateChecker& updateChecker;
        AppUpdater& updater;
    };
    Parts partsForTests();

private:
    // Start steps.
    void applyStoreSettings();
    void createController();
    void installCallbacks();
    void announceJustInstalled();
    void handSettingsToController();
    void createKeyboardMonitor();
    void watchConfigDir();
    // While an update's new copy starts it has the tray, the keys and the registration; should it
    // not start, this copy takes them back.
    void standAsideForNewCopy();
    void takeBackFromNewCopy();
    // Stop sequence: first what failed to save is written if it can be, then what stays for the
    // next start is logged.
    void saveBeforeQuitting();
    Task<void> stop();
    void showAlertLater(Alert alert);
    // Builds the areas' hooks and the panel's operations; the pop-up is made first.
    void connectAreas();

    AppServices m_services;
    CancellationSource m_quit;
    bool m_quitting = false;
    KeyStore m_keys;
    SettingsFiles m_files;
    AppSettings m_settings;
    // Reads the keys off the main thread at every load, and again after the keyring couldn't give
    // some (AppDelegateSettings.cpp).
    KeyringReader m_keyring;
    void keysRead(const Env& env);
    GlobalShortcut m_pasteAgain;
    std::unique_ptr<WhisperServer> m_englishServer;
    std::unique_ptr<WhisperServer> m_multilingualServer;
    SpeechRuntime m_speech;
    LocalSpeechServers m_localSpeech;
    ModelDownloader m_downloader;
    CleanupRuntime m_cleanup;
    OpenRouterCatalog m_catalog;
    SpendTracker m_spending;
    // The dictation controller's own queues for starting sounds and for the media players.
    SerialQueue m_soundQueue;
    SerialQueue m_mediaQueue;
    std::shared_ptr<DictationController> m_controller;
    std::unique_ptr<DictationIdleGate> m_idleGate;
    // The update's restart waits behind it (its own, so that it never replaces the reload's wait).
    std::shared_ptr<DictationIdleGate> m_restartGate;
    std::unique_ptr<Inbox> m_inbox;
    // The recordings of unfinished dictations, on disk until they are finished.
    std::unique_ptr<KeptRecordings> m_keptRecordings;
    std::unique_ptr<AudioDeviceSnapshot> m_devices;
    std::unique_ptr<KeyboardMonitor> m_monitor;
    std::unique_ptr<SettingsWatcher> m_watcher;
    std::unique_ptr<ReadableWatch> m_watcherEvents;
    SettingsReloadTimer m_reloadTimer;
    // Their jobs hold them; both stop at quit. The checker's timers outlive this object only
    // while a check runs, and then learn from m_gone that it is gone.
    CancellationSource m_gone;
    std::shared_ptr<UpdateChecker> m_updateChecker;
    std::shared_ptr<AppUpdater> m_updater;
    // The panel's state; the areas and the pop-up show it.
    std::unique_ptr<PanelModel> m_panelModel;
    // The panel model follows the owners through it (AppDelegatePanelFeed.cpp).
    void createPanelFeed();
    void disconnectPanelFeed();
    // What this object or one of its areas owns changed (the switch, permissions, learned fixes,
    // the login item).
    void panelSlicesChanged(std::initializer_list<PanelSlice> slices);
    std::unique_ptr<PanelFeed> m_panelFeed;
    // The first failed save of the history or the statistics is told on the pill, once it is at
    // rest (AppDelegatePanelFeed.cpp, with the stores' notices).
    void showSaveFailure(const std::string& text);
    SaveFailureNotice m_saveFailures{m_services.scheduler, [this](const std::string& text) { showSaveFailure(text); }};
    // The status icon, the keyboard monitor's start and the permissions; the panel's refresh
    // reads the answers.
    DesktopAccess m_access;
    // The areas of operations, each built with what it needs.
    SettingsActions m_settingsActions;
    SpeechModelActions m_speechModelActions;
    OpenRouterActions m_openRouter;
    LinkActions m_links;
    NoteActions m_notes;
    WordActions m_words;
    LastDictationActions m_lastDictation;
    UpdateActions m_updates;
    std::unique_ptr<BackupFlows> m_backupFlows;
    FirstRunOffers m_firstRun;
    TrayMenu m_trayMenu;
    // The panel.
    std::optional<RunningApplication> m_previousApp;
    // The panel's pop-up and key capture; the capture outlives the host, which refers to it.
    void createPopover();
    std::unique_ptr<HotkeyCapture> m_hotkeyCapture;
    std::unique_ptr<PopoverHost> m_popoverHost;
    // What the panel asks of the application, assembled from the areas; the program's own steps
    // and, without file panels, backups that only log.
    std::unique_ptr<ProgramActions> m_program;
    UnavailableBackups m_unavailableBackups;
    std::unique_ptr<PanelActions> m_panelActions;

    // The Notes window, once the panel has opened it; it lives until the program stops. Last, so
    // that it goes first: it shows the panel model and the inbox.
    std::unique_ptr<NotesWindow> m_notesWindow;
};

} // namespace tamblor

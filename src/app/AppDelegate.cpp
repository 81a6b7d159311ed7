#include "app/AppDelegate.h"

#include "app/Alerts.h"
#include "app/DictationIdleGate.h"
#include "app/FirstRunTexts.h"
#include "app/HotkeyCapture.h"
#include "app/KeptRecordings.h"
#include "app/KeysInUse.h"
#include "app/PanelFeed.h"
#include "app/PopoverHost.h"
#include "app/SettingsWatcher.h"
#include "dictation/DictationController.h"
#include "dictation/DictationTimings.h"
#include "input/AudioDeviceSnapshot.h"
#include "input/KeyboardMonitor.h"
#include "notes/Inbox.h"
#include "notes/views/NotesWindow.h"
#include "panel/pages/AppIcons.h"
#include "panel/PanelModel.h"
#include "pill/PillPresenter.h"
#include "platform/InstanceRegistry.h"
#include "platform/KeyPoster.h"
#include "platform/SpeechAnalyzer.h"
#include "recognition/LocalWhisper.h"
#include "recognition/TempAudioFile.h"
#include "recognition/WhisperServer.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "settings/SingleInstance.h"
#include "settings/StatsStore.h"
#include "support/JobHandle.h"
#include "support/MainThread.h"
#include "support/ResumeOnce.h"
#include "support/Text.h"

#include <utility>

namespace tamblor {

namespace {

// The services as given, with this process as the running copy when none is named.
AppServices withRunningCopy(AppServices services)
{
    if (!services.runningCopy)
        services.runningCopy = RunningCopy::thisProcess();
    return services;
}

// Until dictation is at rest: returns in the turn in which the gate found it so (the caller acts
// in that turn, before a new recording can start). The gate is created before the updater can
// restart; the update's restart is its only waiter.
Task<void> untilNoDictation(std::shared_ptr<DictationIdleGate> gate, Scheduler& scheduler, CancellationToken stop)
{
    bool said = false;
    while (gate && !gate->isIdle()) {
        if (!std::exchange(said, true))
            Log::info("Update: waiting for the dictation under way to end before restarting");
        // Named before the co_await: GCC 12 frees a lambda temporary's captures twice.
        auto arm = [gate, stop](const Resumer<void>& resumer) {
            resumer.failOnCancel(stop);
            gate->whenIdle([resumer] { resumer.resume(); });
        };
        co_await resumeOnce<void>(scheduler, std::move(arm));
    }
    if (said)
        Log::info("Update: the dictation has ended; restarting");
}

// Until the cancelled jobs have ended (they end at once but for what can't be cut short, a typing
// run until its next key); at most a few seconds.
Task<void> untilEnded(std::vector<JobHandle> jobs, Scheduler& scheduler)
{
    constexpr auto limit = std::chrono::seconds(5);
    CancellationSource late;
    const Scheduler::TimerId timer = scheduler.schedule(limit, [late]() mutable { late.cancel(); });
    for (const JobHandle& job : jobs) {
        try {
            co_await job.finished(late.token());
        } catch (const Cancelled&) {
            Log::error("Quitting: a dictation's job hasn't ended within 5 s");
            break;
        }
    }
    scheduler.cancelTimer(timer);
}

} // namespace

AppDelegate::AppDelegate(AppServices services)
    : m_services(withRunningCopy(std::move(services)))
    , m_keys(m_services.secrets)
    , m_files(SettingsFiles::inSettingsFolder())
    , m_keyring({m_services.scheduler, m_services.pool, m_services.secrets, m_keys,
          [this](const Env& env) { keysRead(env); }, [this]() -> const Env& { return m_settings.env; },
          [this] { return KeysInUse::unreadable(m_settings.config, m_settings.env); }, m_quit.token()})
    , m_pasteAgain(m_services.globalHotKeys, m_services.scheduler)
    , m_englishServer(WhisperServer::makeEnglish(m_services.scheduler, m_services.pool))
    , m_multilingualServer(WhisperServer::makeMultilingual(m_services.scheduler, m_services.pool))
    , m_speech{m_services.scheduler, m_services.pool, *m_englishServer, *m_multilingualServer, m_services.speechPlaces,
          m_services.remoteHosts}
    , m_localSpeech({m_speech, *m_englishServer, *m_multilingualServer, m_quit.token()})
    , m_downloader(m_services.scheduler, m_services.pool, m_services.speechPlaces.modelsDir, m_services.modelHost)
    , m_cleanup{m_services.scheduler, m_services.pool, m_services.onDeviceModel, m_services.apiHosts}
    , m_catalog(m_services.scheduler, m_services.pool, m_services.apiHosts.openRouter)
    , m_spending(m_services.defaults, m_services.scheduler, m_services.calendar)
    , m_soundQueue(&m_services.scheduler, "tamblor.sounds")
    , m_mediaQueue(&m_services.scheduler, "tamblor.media")
    , m_devices(std::make_unique<AudioDeviceSnapshot>(m_services.scheduler, m_services.audioDevices))
    , m_reloadTimer(
          m_services.scheduler,
          [this] { return m_files.fingerprint(); },
          [this] { return m_settings.loadedFiles; },
          [this] { reloadSettings(); })
    , m_updateChecker(UpdateChecker::make({m_services.scheduler, m_services.pool, m_services.defaults,
          m_services.updateService, m_services.runningCopy->version, m_quit.token()}))
    , m_updater(AppUpdater::make({m_services.scheduler, m_services.pool, m_services.defaults, m_services.updateService,
          *m_services.runningCopy, std::filesystem::temp_directory_path(), m_quit.token(), {}}))
    , m_panelModel(std::make_unique<PanelModel>(m_services.scheduler))
    , m_access({m_services.scheduler, m_services.pool, m_services.microphone, m_services.statusItem,
          m_services.switchOnAccessibility, m_services.text.keyboardGrab, m_monitor,
          [this] { return m_settingsActions.isEnabled(); }, [this] { m_trayMenu.scheduleUpdate(); }, m_quit.token()})
    , m_settingsActions({
          .settings = m_settings,
          .defaults = m_services.defaults,
          .alerts = m_services.alerts,
          .pill = m_services.pill,
          .spending = m_spending,
          .speechPlaces = m_services.speechPlaces,
          .pool = m_services.pool,
          .applications = m_services.applications,
          .filePanels = m_services.filePanels,
          .applyPatches
          = [this](const std::vector<ConfigPatcher::Patch>& patches) { return applyConfigPatches(patches); },
          .downloadSpeechModels
          = [this](const std::vector<SpeechModel>& models) { m_firstRun.downloadSpeechModels(models); },
          .warmUpLocalEngine
          = [this](const Config::Transcription& transcription) { m_localSpeech.warmUp(transcription); },
          .controller = [this] { return m_controller.get(); },
          .updateIcon = [this] { m_access.updateIcon(); },
          .holdPanelOpen = [this] { return m_popoverHost ? m_popoverHost->holdOpen() : PopoverHost::Hold(); },
      })
    , m_speechModelActions(
          {m_settings, m_services.speechPlaces, m_services.alerts, *m_englishServer, *m_multilingualServer})
    , m_openRouter({m_keys, m_services.pool, m_settings, m_catalog, m_services.text.workspace, m_services.scheduler,
          [this] { reloadSettings(); }, m_quit.token()})
    , m_links({m_services.text.workspace, m_services.loginItem, m_services.pool, m_services.switchOnAccessibility,
          [this](Alert alert) { showAlertLater(std::move(alert)); }, [this] { loadSettings(); }, m_quit.token()})
    , m_notes({m_services.scheduler, *m_panelModel, m_services.defaults, m_services.alerts,
          m_services.languageRecognizer, [this] { return m_inbox.get(); }, [this] { return m_controller.get(); },
          [this] { return m_popoverHost && m_popoverHost->isShown(); }, m_notesWindow})
    , m_words({m_settings, m_files, m_services.spellChecker, m_services.scheduler,
          [this] {
              if (m_controller)
                  handSettingsToController();
          }})
    , m_lastDictation({m_services.scheduler, m_services.pasteboard, m_services.text.workspace,
          [this] { return m_controller.get(); },
          [this] { return m_popoverHost ? m_popoverHost->previousApp() : std::optional<RunningApplication>(); },
          m_quit.token(), [this] { m_keyring.askAgainNext(); }})
    , m_updates({*m_updater, *m_updateChecker, m_services.defaults})
    , m_firstRun(
          {m_settings, m_services.defaults, m_services.alerts, m_services.pill, m_downloader, m_services.speechPlaces,
              [this](const std::vector<ConfigPatcher::Patch>& patches) { return applyConfigPatches(patches); },
              [this](const Config::Transcription& transcription) { m_localSpeech.warmUp(transcription); },
              [this] { m_access.requestPermissions().detach(); }, m_quit.token()})
    , m_trayMenu(TrayMenu::Sources{m_services.scheduler, m_services.statusItem, m_settings, m_services.defaults,
                     m_speech, m_services.speechPlaces, m_cleanup, m_catalog, m_spending, *m_devices, *m_updater,
                     *m_updateChecker, m_services.applications, m_services.text.workspace, m_services.loginItem,
                     m_words, [this] { return m_controller.get(); }, [this] { return m_access.iconShown(); },
                     [this](StatusMenuState& s) {
                         s.phase = PanelSlices::controllerPhase(m_controller.get());
                         s.enabled = m_settingsActions.isEnabled();
                         s.microphoneAllowed = m_access.microphoneAllowed();
                         s.accessibilityOn = m_access.accessibilityOn();
                         s.keyboardWatched = m_monitor && m_monitor->isRunning();
                         s.keyboardHeldElsewhere = m_access.keyboardHeldElsewhere();
                     }},
          TrayMenu::Operations{m_settingsActions, m_openRouter, m_links, m_lastDictation, m_words, m_updates,
              [this](const std::vector<ConfigPatcher::Patch>& patches) { return applyConfigPatches(patches); },
              [this] { reloadSettings(); }, [this] { m_firstRun.offerSpeechModels().detach(); },
              [this] { m_program->showWelcome(); }, [this] { showHistory(); }, [this] { requestQuit("Quit Tamblor"); }})
{
    m_services.statusItem.onQuit = [this] { requestQuit("Quit Tamblor"); };
    // The full pages' application icons come from the installed applications.
    AppIcons::use(&m_services.applications);
    m_services.statusItem.onMenuAction
        = [this](const std::string& action, const std::string& value) { m_trayMenu.act(action, value); };
    m_services.statusItem.onMenuOpening = [this] { m_trayMenu.updateForOpening(); };
    createPopover();
    // Whatever the panel shows follows its owner; the menu is built anew.
    createPanelFeed();
    connectAreas();
    m_panelModel->setActions(m_panelActions.get());
    m_updater->quit = [this] { requestQuit("the update's new copy has started"); };
    m_updater->standAside = [this] { standAsideForNewCopy(); };
    m_updater->takeBack = [this] { takeBackFromNewCopy(); };
    m_updater->untilNoDictation = [this](CancellationToken stop) {
        return untilNoDictation(m_restartGate, m_services.scheduler, std::move(stop));
    };
    // The download page of a release that can't be installed in place.
    m_updater->openURL = [workspace = m_services.text.workspace](const std::string& address) {
        if (workspace)
            workspace->open(address);
    };
}

AppDelegate::~AppDelegate()
{
    m_services.statusItem.onQuit = nullptr;
    AppIcons::use(nullptr);
    m_updater->quit = nullptr;
    m_updater->standAside = nullptr;
    m_updater->takeBack = nullptr;
    m_updater->untilNoDictation = nullptr;
    m_updater->openURL = nullptr;
    m_gone.cancel();
    // The pop-up goes first: its closing still reads the capture and the model.
    m_services.statusItem.onClick = nullptr;
    m_panelModel->setActions(nullptr);
    m_popoverHost.reset();
    m_panelActions.reset();
    m_hotkeyCapture.reset();
    m_services.statusItem.onMenuAction = nullptr;
    m_services.statusItem.onMenuOpening = nullptr;
    disconnectPanelFeed();
    m_access.stop();
    m_reloadTimer.setIdleGate(nullptr);
    m_pasteAgain.onPress = nullptr;
    if (m_monitor)
        m_monitor->stop();
    m_monitor.reset();
    // Jobs still running hold the controller: nothing of it may call back into this object.
    if (m_controller) {
        m_controller->onStateChange = nullptr;
        m_controller->onKeyboardWaitChange = nullptr;
        m_controller->openNoteProvider = nullptr;
        m_controller->speechModelProblem = nullptr;
        m_controller->enterCapture = nullptr;
        m_controller->onEnabledChange = nullptr;
        m_controller->cancelEverything(false);
    }
    m_controller.reset();
    m_notesWindow.reset();
    m_downloader.setOnInstalled(nullptr);
    m_soundQueue.shutdown();
    m_mediaQueue.shutdown();
    if (m_inbox) {
        m_inbox->recordSpend = nullptr;
        Inbox::install(nullptr);
    }
}

Task<void> AppDelegate::start()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_services.startWatchdog)
        m_services.startWatchdog();
    Log::info("Tamblor starting");
    co_await SingleInstance::takeOver(
        m_services.scheduler, m_services.pool, m_services.registry, m_services.processes, m_quit.token());
    if (m_quit.isCancelled())
        co_return;
    AppUpdater::removeOldCopies(m_updater->runningCopy().installFolder);
    WhisperServer::killStale();
    m_links.followThisCopy();
    // No Edit menu to install: Qt's text fields bring their editing shortcuts with them.
    // Until the keyring answers, the keys are those of the environment and .env.
    m_settings.env = Env::beforeKeyring(m_keys.envFile());
    m_keyring.watch();
    loadSettings();
    // The inbox is read before the dictation jobs that save into it exist; its settings come below.
    m_inbox = std::make_unique<Inbox>(
        m_services.scheduler, Inbox::Setup{Inbox::defaultFile(), m_services.calendar, std::string()});
    Inbox::install(m_inbox.get());
    m_inbox->recordSpend = [this](double cost) { m_spending.recordNotes(cost); };
    // Whether this system shows live words is fixed for the run, once the settings name the engine.
    m_panelModel->modifyUnseen([supported = m_services.speechAnalyzer.isSupported()](
                                   PanelModel::State& s) { s.liveTextSupported = supported; });
    // The pill is the owner's; the controller gets the settings (and live words are made ready),
    // then the on/off switch.
    createController();
    // Audio that runs which ended mid-transcription left in the temporary folder is of no use now.
    TempAudioFile::sweep(m_services.speechPlaces.tempDir);
    m_keptRecordings = std::make_unique<KeptRecordings>(m_services.scheduler, Paths::keptRecordingFile().parent_path());
    m_keptRecordings->attach(m_controller);
    handSettingsToController();
    m_controller->setEnabled(m_settingsActions.isEnabled());
    if (!m_controller->enabled())
        m_controller->cancelEverything(false);
    installCallbacks();
    announceJustInstalled();
    m_updateChecker->startAutomaticChecks(
        [this, gone = m_gone.token()] { return !gone.isCancelled() && m_settings.config.ui.checkForUpdates; });
    applyStoreSettings();
    // The device list tells the panel feed of every change from here on.
    m_devices->start();
    createKeyboardMonitor();
    m_controller->enterCapture = [this](bool active) {
        if (m_monitor)
            m_monitor->setEnterCapture(active);
    };
    m_pasteAgain.onPress = [this] {
        if (m_controller)
            m_controller->pasteLastAgain();
    };
    m_pasteAgain.set(m_settings.pasteAgainHotkey);
    m_access.showIcon();
    m_services.statusItem.show();
    // Whatever an earlier run left in the state folder is read once the tray is up.
    m_keptRecordings->restore(DictationTimings::from(m_settings.config, false).maxRecordingSeconds);
    if (m_services.announceRunning)
        m_services.announceRunning("Tamblor is running: hold " + m_settings.hotkey.displayName()
            + " to dictate. Log: " + Paths::logFile().string() + " · settings: " + Paths::configDir().string());
    m_access.checkMicrophone(false).detach();
    // The icon is up: once the dictation key is listened to, the program has started.
    m_access.onMonitorRunning = [this] {
        if (auto announce = std::exchange(m_services.announceStarted, nullptr))
            announce();
    };
    m_access.startMonitorOrRetry();
    watchConfigDir();
    m_openRouter.refreshCatalogIfUseful();
    // On the next turn of the loop: the tray icon's requests go out before the engine's child
    // process takes the processors.
    m_services.scheduler.post([this] {
        if (!m_quit.isCancelled())
            m_localSpeech.warmUpIfChosen(m_settings.config.transcription);
    });
    co_await m_firstRun.reportSettingsProblem();
    m_services.scheduler.post([this] {
        if (!m_quit.isCancelled())
            m_firstRun.run().detach();
    });
}

bool AppDelegate::awaitsAnswersForTests() const
{
    return m_keyring.isReadingForTests() || m_access.isAskingForTests()
        || (m_devices && m_devices->isRefreshingForTests());
}

void AppDelegate::announceJustInstalled()
{
    const auto version = AppUpdater::takeJustInstalled(m_services.defaults, m_updateChecker->runningVersion());
    if (!version)
        return;
    Log::info("Updated to Tamblor " + *version);
    m_services.pill.show(PillModel::Notice{"Updated to Tamblor " + *version, "checkmark.circle.fill"});
    m_services.pill.scheduleHide(3.0);
}

void AppDelegate::createKeyboardMonitor()
{
    m_monitor = std::make_unique<KeyboardMonitor>(m_settings.hotkey, m_services.keyEvents, m_services.scheduler);
    m_monitor->updateNoteHotkey(m_settings.noteHotkey);
    m_monitor->setDelegate(m_controller);
    m_monitor->setDictationOn(m_controller->enabled());
    m_controller->onEnabledChange = [this](bool on) {
        if (m_monitor)
            m_monitor->setDictationOn(on);
    };
}

void AppDelegate::requestQuit(std::string_view reason)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_quitting)
        return;
    m_quitting = true;
    Log::info("Quitting (" + std::string(reason) + ")");
    saveBeforeQuitting();
    m_quit.cancel();
    stop().detach();
}

void AppDelegate::saveBeforeQuitting()
{
    // What the disk refused earlier (it was full, say) is written now, if it can be: a dictation
    // caught in the inbox, the history and the statistics. A dictation the inbox holds only in
    // memory keeps its recording for the next start.
    if (m_inbox)
        m_inbox->saveIfUnsaved();
    DictationHistory::shared().saveIfUnsaved();
    StatsStore::shared().saveIfUnsaved();
    if (m_keptRecordings)
        m_keptRecordings->quitting();
}

Task<void> AppDelegate::stop()
{
    // The jobs under way end before the program does, with what they still keep: a text being
    // typed stops at its next key, and how far it went in stays with its recording.
    std::vector<JobHandle> jobs;
    if (m_controller) {
        jobs = m_controller->queue().handles();
        m_controller->cancelEverything(false);
    }
    if (m_services.text.keys)
        m_services.text.keys->stop();
    if (m_monitor)
        m_monitor->stop();
    m_access.stop();
    m_reloadTimer.cancel();
    m_watcherEvents.reset();
    m_watcher.reset();
    m_pasteAgain.set(std::nullopt);
    // Each pid file goes once its server is gone.
    co_await WhisperServer::stopBothAndWait(*m_englishServer, *m_multilingualServer);
    co_await untilEnded(std::move(jobs), m_services.scheduler);
    m_services.statusItem.hide();
    if (onStopped)
        onStopped();
}

void AppDelegate::standAsideForNewCopy()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The pop-up stays open where it is: should the new copy not start, it says so there.
    Log::info("Update: leaving the tray and the keys to the new copy while it starts");
    // The new copy reads the stores as it starts: what a failed save left only in memory (a
    // dictation caught in the inbox among it) is written now, if it can be.
    if (m_inbox)
        m_inbox->saveIfUnsaved();
    DictationHistory::shared().saveIfUnsaved();
    StatsStore::shared().saveIfUnsaved();
    if (m_controller)
        m_controller->cancelEverything(false);
    m_access.stop();
    if (m_monitor)
        m_monitor->stop();
    m_pasteAgain.set(std::nullopt);
    m_services.statusItem.hide();
    m_services.registry.unregister();
}

void AppDelegate::takeBackFromNewCopy()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_quitting)
        return;
    // The new copy has ended: its registration goes with it, if only a moment later.
    if (!m_services.registry.tryRegister())
        m_services.registry.registerWhenFree();
    m_services.statusItem.show();
    m_access.updateIcon();
    m_pasteAgain.set(m_settings.pasteAgainHotkey);
    m_access.startMonitorOrRetry();
}

void AppDelegate::connectAreas()
{
    const auto refresh = [this] { refreshPanel(); };
    const auto close = [this] {
        if (m_popoverHost)
            m_popoverHost->close();
    };
    // What the areas own themselves reaches the panel through the feed; what they change in other
    // owners (settings, history, the catalogue, the controller) reaches it through those owners.
    // A refused or cancelled settings change shows the settings in force again.
    m_settingsActions.refreshPanel = [this] { panelSlicesChanged({PanelSlice::settings, PanelSlice::status}); };
    m_speechModelActions.closePopover = close;
    // The removal's question closed the pop-up: its page shows the outcome all the same.
    m_speechModelActions.refreshPanel = [this] {
        m_panelFeed->changedWithRedraw({PanelSlice::speechModels, PanelSlice::status});
    };
    m_openRouter.closePopover = close;
    m_links.closePopover = close;
    m_links.refreshPanel = [this] { panelSlicesChanged({PanelSlice::login}); };
    m_links.scheduleMenuUpdate = [this] { m_trayMenu.scheduleUpdate(); };
    m_notes.closePopover = close;
    // Opening the Notes window shows every slice, as opening the pop-up does.
    m_notes.refreshPanel = refresh;
    m_lastDictation.closePopover = close;
    m_updates.closePopover = close;
    m_words.onLearnedChange = [this] { panelSlicesChanged({PanelSlice::learnedFixes}); };
    // The Words page shows a taught or learned word at once.
    m_words.onDictionaryChange = [this] { panelSlicesChanged({PanelSlice::settings}); };
    m_access.onStatusChange = [this] { panelSlicesChanged({PanelSlice::status}); };
    if (m_services.filePanels) {
        const std::string version = m_updateChecker->runningVersion();
        m_backupFlows = std::make_unique<BackupFlows>(
            BackupFlows::Services{m_services.scheduler, m_services.alerts, *m_services.filePanels, m_services.pill,
                m_services.calendar, m_files.folder, version.empty() ? "dev" : version, {}, [this] {
                    if (m_inbox)
                        m_inbox->reloadFromDisk();
                    StatsStore::shared().reload();
                    reloadSettings();
                }});
    }
    m_settingsActions.quitToken = m_quit.token();
    m_speechModelActions.quitToken = m_quit.token();
    m_notes.quitToken = m_quit.token();
    if (m_backupFlows)
        m_backupFlows->quitToken = m_quit.token();
    m_program = std::make_unique<ProgramActions>(ProgramActions::Steps{m_services.scheduler, m_quit.token(), refresh,
        close, [this] { m_firstRun.showWelcome().detach(); }, [this] { requestQuit("Quit from the panel"); }});
    BackupPanelActions& backups
        = m_backupFlows ? static_cast<BackupPanelActions&>(*m_backupFlows) : m_unavailableBackups;
    m_panelActions
        = std::make_unique<PanelActions>(PanelActions{m_settingsActions, *m_hotkeyCapture, m_speechModelActions,
            m_openRouter, m_links, m_words, backups, m_notes, m_notes, m_lastDictation, m_updates, *m_program});
}

AppDelegate::Parts AppDelegate::partsForTests()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return Parts{m_controller.get(), m_monitor.get(), m_watcher.get(), m_popoverHost.get(), m_hotkeyCapture.get(),
        m_notesWindow.get(), *m_panelModel, *m_panelActions, m_settingsActions, m_speechModelActions, m_openRouter,
        m_links, m_notes, m_words, m_lastDictation, m_access, m_firstRun, m_trayMenu, m_catalog, m_spending,
        m_pasteAgain, *m_englishServer, *m_multilingualServer, m_downloader, *m_updateChecker, *m_updater};
}

void AppDelegate::showAlertLater(Alert alert)
{
    auto show = [](Alerts& alerts, Alert shown, CancellationToken token) -> Task<void> {
        const std::size_t answer = co_await alerts.show(std::move(shown), std::move(token));
        (void)answer;
    };
    show(m_services.alerts, std::move(alert), m_quit.token()).detach();
}

} // namespace tamblor

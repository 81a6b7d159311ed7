/*
 * Runs the tray application from the display check to the shutdown after its main loop. The
 * services are locals of one function, lent to the delegate by reference or pointer, so the order
 * of declaration is the order of lifetime: a service may use those above it, and they go in
 * reverse. A quit request travels through a watched descriptor to the delegate, whose onStopped
 * ends the Qt loop. The steps after exec() then stop the watchdog and the pool while the services
 * that jobs may use still exist.
 */
#include "program/TrayApplication.h"

#include "app/AppDelegate.h"
#include "app/OwnPopupWatch.h"
#include "app/QtAlerts.h"
#include "app/QtFilePanels.h"
#include "app/QuitRequests.h"
#include "app/ReadableWatch.h"
#include "app/TrayStatusItem.h"
#include "platform/JsonFileUserDefaults.h"
#include "pill/PillWindowController.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/Cld2LanguageRecognizer.h"
#include "platform/linux/GlibMainLoopActivity.h"
#include "platform/linux/HunspellSpellChecker.h"
#include "platform/linux/MprisMediaPlayers.h"
#include "platform/linux/ProcFsProcesses.h"
#include "platform/linux/PulseSounds.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/SystemCalendar.h"
#include "platform/linux/UnixInstanceRegistry.h"
#include "platform/linux/X11Display.h"
#include "platform/linux/X11GlobalHotKey.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyState.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "platform/linux/X11OpenMenus.h"
#include "platform/linux/X11OwnKeyPosts.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XdgApplicationIndex.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "program/ProgramBase.h"
#include "recognition/SpeechPlaces.h"
#include "settings/Log.h"
#include "settings/MainThreadWatch.h"
#include "settings/Paths.h"
#include "support/ProgramLayout.h"
#include "text/TextDesktop.h"
#include "update/ReadinessPipe.h"

#include <QApplication>
#include <QCoreApplication>

#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include <unistd.h>

namespace tamblor::TrayApplication {

int run(int argc, char** argv, int startedNotice)
{
    // Asked before the QApplication is made: Qt ends the process itself when its platform can't
    // reach the display, and the log would then get no message from here.
    if (const auto problem = X11Display::problem()) {
        Log::error("No X display: " + *problem);
        fmt::print(stderr, "Tamblor needs an X11 display (or Xwayland): {}\n", *problem);
        return 1;
    }
    // Set before the QApplication, which chooses its platform while it is constructed. In a
    // Wayland session Qt might otherwise choose Wayland, while the services below speak X11.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamblor"));
    // The program goes on in the tray without windows; with Qt's default, closing the last one
    // would end the main loop.
    QApplication::setQuitOnLastWindowClosed(false);

    // Declared above the services that borrow its scheduler, pool and sound connection, so it
    // outlives them.
    ProgramBase base;
    QtScheduler& scheduler = base.scheduler;
    WorkerPool& pool = base.pool;
    WhisperLiveAnalyzer& speechAnalyzer = base.speechAnalyzer;
    const ServiceAddresses& addresses = base.addresses;
    // Stopped and joined before the scheduler goes; asleep while the main loop waits for events.
    GlibMainLoopActivity mainLoop;
    MainThreadWatch watchdog(scheduler, &mainLoop);

    JsonFileUserDefaults defaults(Paths::userDefaultsFile(), [](const std::string& problem) { Log::error(problem); });
    UnixInstanceRegistry registry(UnixInstanceRegistry::defaultFolder(), TAMBLOR_VERSION);
    ProcFsProcesses processes;
    // A menu over the focused window takes the keys as a grab does, whether or not it holds one;
    // an Escape that closes it is its own.
    X11OpenMenus openMenus(::getpid());
    // One record of the keys the program types, shared by the poster and the key monitor.
    auto ownKeyPosts = std::make_shared<X11OwnKeyPosts>();
    X11KeyEvents keyEvents(ownKeyPosts, &openMenus);
    // The panel's pop-up takes the program's keys while it is open: its grab is not another
    // window's.
    const OwnPopupWatch ownPopup;
    // Takes the addresses of keyEvents and ownPopup, so both must be declared above it.
    XTestKeyPoster keyPoster(XTestKeyPoster::Pace{}, ownKeyPosts, &keyEvents, &ownPopup);
    X11KeyState keyState(ownKeyPosts);
    X11GlobalHotKey globalHotKeys(scheduler);
    PulseSounds sounds(base.pulse, PulseSounds::installedFolders());
    MprisMediaPlayers mediaPlayers;
    HunspellSpellChecker spellChecker;
    const auto applications = XdgApplicationIndex::forThisSession();
    X11Workspace workspace;
    AtspiAccessibility accessibility(workspace);
    QtPasteboard pasteboard(scheduler);
    X11KeyboardGrab keyboardGrab(&keyEvents, &ownPopup, &openMenus);
    // Filled by position: the order here must follow TextDesktop's members. The pause blocks
    // whichever thread calls it.
    const TextDesktop text{&accessibility, &workspace, &keyPoster, &pasteboard, &scheduler, &pool,
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }, &keyboardGrab, &ownPopup};
    // What is installed points at locals of this function, so an empty TextDesktop replaces it
    // before they go.
    TextDesktop::install(text);
    QtScreens screens;
    PillWindowController pill(scheduler, screens, text);
    QtAlerts alerts(scheduler);
    QtFilePanels filePanels(scheduler);
    const Cld2LanguageRecognizer languageRecognizer;
    TrayStatusItem statusItem;
    // A login starts the program as a person does: through its start.
    XdgAutostartLoginItem loginItem(Paths::autostartDir(), ProgramLayout::root() / ProgramLayout::start());

    for (const std::string& address : addresses.overrides)
        Log::info("Service address from the environment: " + address);

    // C++20 wants designated initializers in the order of the members, so a new service goes in at
    // its member's place. The lambdas hold references to locals declared above; the delegate is
    // destroyed before them. startedNotice is captured by value.
    AppDelegate delegate(AppServices{
        .scheduler = scheduler,
        .pool = pool,
        .defaults = defaults,
        .secrets = base.secrets,
        .registry = registry,
        .processes = processes,
        .keyEvents = keyEvents,
        .keyState = keyState,
        .globalHotKeys = globalHotKeys,
        .microphone = base.microphone,
        .audioDevices = base.audioDevices,
        .pasteboard = pasteboard,
        .mediaPlayers = mediaPlayers,
        .speechAnalyzer = speechAnalyzer,
        .onDeviceModel = base.onDeviceModel,
        .sounds = sounds,
        .spellChecker = spellChecker,
        .applications = *applications,
        .text = text,
        .pill = pill,
        .alerts = alerts,
        .statusItem = statusItem,
        .watchReadable = watchReadableInQt,
        .calendar = SystemCalendar::current(),
        .speechPlaces = SpeechPlaces::forThisProcess(),
        .modelHost = addresses.models,
        .apiHosts = addresses.api,
        .remoteHosts = addresses.speech,
        .makeJobs = {},
        .startWatchdog = [&watchdog] { watchdog.start(); },
        .announceRunning = [](const std::string& line) { std::cout << line << std::endl; },
        .announceStarted = [startedNotice] { ReadinessPipe::notify(startedNotice); },
        .switchOnAccessibility = [&accessibility] { return accessibility.switchOnDesktopAccessibility(); },
        .liveSpeechSettings
        = [&speechAnalyzer](const Config::Transcription& settings) { speechAnalyzer.setSettings(settings); },
        .filePanels = &filePanels,
        .languageRecognizer = &languageRecognizer,
        .loginItem = &loginItem,
    });

    // A request from another copy goes from the registry's handler into quitRequests, and the
    // watch on its descriptor passes it on to the delegate. take() may come back empty; then
    // nothing is asked of the delegate.
    QuitRequests quitRequests;
    registry.setQuitHandler([&quitRequests] { quitRequests.requestFromAnotherCopy(); });
    const auto quitWatch = watchReadableInQt(quitRequests.fd(), [&quitRequests, &delegate] {
        if (const auto reason = quitRequests.take())
            delegate.requestQuit(QuitRequests::describe(*reason));
    });
    // Set before start(), so that a stop finds it in place however early it comes.
    delegate.onStopped = [] { QCoreApplication::quit(); };

    // Detached because this function can't await it: what it schedules on the main thread runs in
    // the loop that exec() enters next.
    delegate.start().detach();
    QApplication::exec();

    // Every job has seen the application-wide token: let them end, then wait for the pool.
    registry.setQuitHandler(nullptr);
    // The main loop no longer turns and the pool's shutdown below blocks this thread, so the
    // watchdog must not go on expecting answers from it.
    watchdog.stop();
    // With exec() over, posted events are delivered only by hand: here those already queued, and
    // again after the shutdown those that the last jobs posted.
    QCoreApplication::sendPostedEvents();
    pool.shutdown();
    QCoreApplication::sendPostedEvents();
    TextDesktop::install(TextDesktop{});
    return 0;
}

} // namespace tamblor::TrayApplication

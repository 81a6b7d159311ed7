#include "app/AppDelegate.h"
#include "cli/CLI.h"
#include "cli/PanelPreview.h"
#include "cli/PillDemo.h"
#include "app/QtAlerts.h"
#include "app/QtFilePanels.h"
#include "app/QuitRequests.h"
#include "app/ReadableWatch.h"
#include "app/ServiceAddresses.h"
#include "app/TrayStatusItem.h"
#include "platform/JsonFileUserDefaults.h"
#include "pill/PillWindowController.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiSupport.h"
#include "platform/linux/Cld2LanguageRecognizer.h"
#include "platform/linux/HunspellSpellChecker.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/MprisMediaPlayers.h"
#include "platform/linux/ProcFsProcesses.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSounds.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/SystemCalendar.h"
#include "platform/linux/UnavailableOnDeviceModel.h"
#include "platform/linux/UnixInstanceRegistry.h"
#include "platform/linux/X11Display.h"
#include "platform/linux/X11GlobalHotKey.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyState.h"
#include "platform/linux/X11OwnKeyPosts.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XdgApplicationIndex.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "recognition/SpeechPlaces.h"
#include "recognition/WhisperLiveAnalyzer.h"
#include "settings/Log.h"
#include "settings/MainThreadWatch.h"
#include "settings/Paths.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"
#include "text/TextDesktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QStyleFactory>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>

using namespace tamblor;

namespace {

// The mode named by the arguments, or nothing for the tray application. Words are matched
// exactly; "--render-panel" counts only with a folder after it.
std::optional<std::string_view> modeOf(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const std::string_view word = argv[1];
    const auto& words = CLI::words();
    if (word == "--probe-popover" || word == "--download-models"
        || std::find(words.begin(), words.end(), word) != words.end())
        return word;
    if (word == "--render-panel" && argc >= 3)
        return word;
    return std::nullopt;
}

// What every run of the program starts with, a command-line mode or the tray application: the
// scheduler on Qt's main loop (made after the Qt application), background jobs' failures logged,
// the worker pool, and the services both use. The pool is shut down by its owner before this goes.
struct ProgramBase {
    QtScheduler scheduler;
    WorkerPool pool{&scheduler, std::clamp(std::thread::hardware_concurrency(), 2U, 4U), "tamblor.pool"};
    LibsecretStore secrets;
    std::shared_ptr<PulseConnection> pulse = std::make_shared<PulseConnection>("Tamblor");
    PulseAudioInput microphone{pulse};
    PulseAudioDevices audioDevices{pulse};
    WhisperLiveAnalyzer speechAnalyzer{SpeechPlaces::forThisProcess()};
    UnavailableOnDeviceModel onDeviceModel;
    const ServiceAddresses addresses = ServiceAddresses::fromEnvironment();

    ProgramBase()
    {
        setUnhandledTaskExceptionHandler([](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                Log::error(std::string("A background job failed: ") + failure.what());
            } catch (...) {
                Log::error("A background job failed");
            }
        });
    }
};

// The look of the panel's offscreen images and of the pop-up probe: the same style and font on
// every desktop.
void usePreviewLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

// One command-line mode, to its end. Modes that show nothing make no GUI application and need
// no display; the pill demonstration gets one when an X display answers.
int runCommandLine(int argc, char** argv, std::string_view mode)
{
    if (mode == "--render-panel") {
        // Always offscreen: the images are drawn into memory, never shown.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        usePreviewLook();
        return PanelPreview::render(argv[2], std::cout);
    }
    if (mode == "--probe-popover") {
        // The real popover on the display, beside a small window of its own.
        if (const auto problem = X11Display::problem()) {
            std::cout << "--probe-popover needs a display: " << *problem << std::endl;
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication application(argc, argv);
        usePreviewLook();
        PanelPreview::probePopover(false, std::cout);
        PanelPreview::probePopover(true, std::cout);
        return 0;
    }
    const bool wantsDisplay = mode == "--pill-demo";
    const auto displayProblem = wantsDisplay ? X11Display::problem() : std::optional<std::string>();
    std::unique_ptr<QCoreApplication> application;
    if (wantsDisplay && !displayProblem) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Tamblor"));

    ProgramBase base;
    QtScheduler& scheduler = base.scheduler;
    WorkerPool& pool = base.pool;
    WhisperLiveAnalyzer& speechAnalyzer = base.speechAnalyzer;
    const ServiceAddresses& addresses = base.addresses;
    std::unique_ptr<QtScreens> screens;
    std::function<Task<int>(PillDemoRequest)> pillDemo;
    if (wantsDisplay && !displayProblem) {
        screens = std::make_unique<QtScreens>();
        pillDemo = [&scheduler, &screens](PillDemoRequest request) {
            return PillDemo::run(std::move(request), std::cout, scheduler, *screens);
        };
    }

    const CliServices services{
        .out = std::cout,
        .scheduler = scheduler,
        .pool = pool,
        .secrets = base.secrets,
        .microphone = base.microphone,
        .audioDevices = base.audioDevices,
        .speechAnalyzer = speechAnalyzer,
        .onDeviceModel = base.onDeviceModel,
        .places = SpeechPlaces::forThisProcess(),
        .apiHosts = addresses.api,
        .speechHosts = addresses.speech,
        .modelHost = addresses.models,
        .accessibilityEnabled = [] { return AtspiSupport::a11yStatus(false).value_or(false); },
        .keyEventsAvailable = [] { return X11Display::hasKeyEvents(); },
        .pillDemo = pillDemo,
        .noDisplayReason = displayProblem.value_or(""),
        .liveSpeechSettings
        = [&speechAnalyzer](const Config::Transcription& settings) { speechAnalyzer.setSettings(settings); },
    };

    std::vector<std::string> arguments(argv, argv + argc);
    Task<int> job = mode == "--download-models"
        ? CLI::downloadModels(std::vector<std::string>(arguments.begin() + 2, arguments.end()), services)
        : CLI::run(arguments, services);
    const int status = CLI::runToEnd(std::move(job), std::cout, [](const std::function<bool()>& done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    pool.shutdown();
    QCoreApplication::sendPostedEvents();
    return status;
}

// The tray application, until its main loop returns.
int runApplication(int argc, char** argv)
{
    if (const auto problem = X11Display::problem()) {
        Log::error("No X display: " + *problem);
        fmt::print(stderr, "Tamblor needs an X11 display (or Xwayland): {}\n", *problem);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamblor"));
    QApplication::setQuitOnLastWindowClosed(false);

    ProgramBase base;
    QtScheduler& scheduler = base.scheduler;
    WorkerPool& pool = base.pool;
    WhisperLiveAnalyzer& speechAnalyzer = base.speechAnalyzer;
    const ServiceAddresses& addresses = base.addresses;
    // Stopped and joined before the scheduler goes.
    MainThreadWatch watchdog(scheduler);

    JsonFileUserDefaults defaults(Paths::userDefaultsFile(), [](const std::string& problem) { Log::error(problem); });
    UnixInstanceRegistry registry(UnixInstanceRegistry::defaultFolder(), TAMBLOR_VERSION);
    ProcFsProcesses processes;
    // One record of the keys the program types, shared by the poster and the key monitor.
    auto ownKeyPosts = std::make_shared<X11OwnKeyPosts>();
    X11KeyEvents keyEvents(ownKeyPosts);
    XTestKeyPoster keyPoster(XTestKeyPoster::Pace{}, ownKeyPosts);
    X11KeyState keyState;
    X11GlobalHotKey globalHotKeys(scheduler);
    PulseSounds sounds(base.pulse, PulseSounds::installedFolders());
    MprisMediaPlayers mediaPlayers;
    HunspellSpellChecker spellChecker;
    const auto applications = XdgApplicationIndex::forThisSession();
    X11Workspace workspace;
    AtspiAccessibility accessibility(workspace);
    QtPasteboard pasteboard(scheduler);
    const TextDesktop text{&accessibility, &workspace, &keyPoster, &pasteboard, &scheduler, &pool,
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
    TextDesktop::install(text);
    QtScreens screens;
    PillWindowController pill(scheduler, screens, text);
    QtAlerts alerts(scheduler);
    QtFilePanels filePanels(scheduler);
    const Cld2LanguageRecognizer languageRecognizer;
    TrayStatusItem statusItem;
    XdgAutostartLoginItem loginItem(Paths::autostartDir(), std::filesystem::read_symlink("/proc/self/exe"));

    for (const std::string& address : addresses.overrides)
        Log::info("Service address from the environment: " + address);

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
        .switchOnAccessibility
        = [&accessibility] { return accessibility.isTrusted() || accessibility.switchOnDesktopAccessibility(); },
        .liveSpeechSettings
        = [&speechAnalyzer](const Config::Transcription& settings) { speechAnalyzer.setSettings(settings); },
        .filePanels = &filePanels,
        .languageRecognizer = &languageRecognizer,
        .loginItem = &loginItem,
    });

    QuitRequests quitRequests;
    registry.setQuitHandler([&quitRequests] { quitRequests.requestFromAnotherCopy(); });
    const auto quitWatch = watchReadableInQt(quitRequests.fd(), [&quitRequests, &delegate] {
        if (const auto reason = quitRequests.take())
            delegate.requestQuit(QuitRequests::describe(*reason));
    });
    delegate.onStopped = [] { QCoreApplication::quit(); };

    delegate.start().detach();
    QApplication::exec();

    // Every job has seen the application-wide token: let them end, then wait for the pool.
    registry.setQuitHandler(nullptr);
    watchdog.stop();
    QCoreApplication::sendPostedEvents();
    pool.shutdown();
    QCoreApplication::sendPostedEvents();
    TextDesktop::install(TextDesktop{});
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto mode = modeOf(argc, argv))
        return runCommandLine(argc, argv, *mode);
    return runApplication(argc, argv);
}

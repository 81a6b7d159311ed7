/*
 * Runs one command-line mode from start to exit status. It builds the program's base objects,
 * hands them to the mode as a bundle of services, and starts the mode as a task. The Qt event loop
 * is then turned until that task is done, after which the worker pool is shut down. The caller
 * must already have made the Qt application.
 */
#include "program/CommandLineMode.h"

#include "platform/linux/A11yStatus.h"
#include "platform/linux/X11Display.h"
#include "program/ProgramBase.h"
#include "recognition/SpeechPlaces.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <iostream>
#include <vector>

namespace tamblor::CommandLineMode {

int run(int argc,
    char** argv,
    std::string_view mode,
    const PillDemoMaker& makePillDemo,
    const std::string& noDisplayReason)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tamblor"));

    // Declared first so that it outlives the services and the task, which use its members.
    ProgramBase base;
    const SpeechPlaces places = SpeechPlaces::forThisProcess();
    CLI::guardTemporaryAudio(places.tempDir);
    WhisperLiveAnalyzer& speechAnalyzer = base.speechAnalyzer;
    const CliServices services{
        .out = std::cout,
        .err = std::cerr,
        .scheduler = base.scheduler,
        .pool = base.pool,
        .secrets = base.secrets,
        .microphone = base.microphone,
        .audioDevices = base.audioDevices,
        .speechAnalyzer = speechAnalyzer,
        .onDeviceModel = base.onDeviceModel,
        .places = places,
        .apiHosts = base.addresses.api,
        .speechHosts = base.addresses.speech,
        .modelHost = base.addresses.models,
        .accessibilityEnabled = [] { return A11yStatus::read(A11yStatus::startLimit).value_or(false); },
        .keyEventsAvailable = [] { return X11Display::hasKeyEvents(); },
        .pillDemo = makePillDemo ? makePillDemo(base.scheduler) : nullptr,
        .noDisplayReason = noDisplayReason,
        .liveSpeechSettings
        = [&speechAnalyzer](const Config::Transcription& settings) { speechAnalyzer.setSettings(settings); },
    };

    std::vector<std::string> arguments(argv, argv + argc);
    // The download mode gets only what follows the mode name, so argv must hold at least two
    // entries; the other modes get the whole list.
    Task<int> job = mode == "--download-models"
        ? CLI::downloadModels(std::vector<std::string>(arguments.begin() + 2, arguments.end()), services)
        : CLI::run(arguments, services);
    // The task needs events to go on, so this thread handles them until it is done, sleeping while
    // there are none rather than spinning.
    const int status = CLI::runToEnd(std::move(job), std::cerr, [](const std::function<bool()>& done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    base.pool.shutdown();
    // Delivers events still queued once the pool has shut down, while `base` is still alive; the
    // event loop no longer runs to do it.
    QCoreApplication::sendPostedEvents();
    return status;
}

} // namespace tamblor::CommandLineMode

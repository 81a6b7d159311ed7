/*
 * Wires the dictation controller and its job runner to a live desktop's text services, with
 * microphone, sounds and media players simulated, so that a test can drive them from its own
 * process. The constructor makes the stores and the speech runtime first, then the controller,
 * then the runner that works through it. A test picks the speech model with hear() and starts a
 * job with edit(), which waits in runUntil(). That wait runs the Qt event loop, which the work
 * posted to the main thread needs to move on.
 */
#include "dictation/LiveProgram.h"

#include "settings/TestHome.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace tamblor::test {

std::filesystem::path modelHearing(const std::string& name, const std::string& phrase)
{
    const auto folder = std::filesystem::path(TAMBLOR_BINARY_DIR) / "test-models";
    // The name alone decides whether a model is made, so each phrase needs a name of its own.
    const auto model = folder / ("ggml-test-" + name + ".bin");
    if (!std::filesystem::exists(model)) {
        std::filesystem::create_directories(folder);
        // Built under a name with the process id and renamed when complete, so a test process
        // running alongside finds either no model or a whole one. Both names are in one folder,
        // which keeps the rename on one file system.
        const auto written = folder / (model.filename().string() + ".live." + std::to_string(::getpid()));
        const std::string command = std::string("python3 ") + TAMBLOR_SOURCE_DIR + "/tests/fixtures/make_test_model.py "
            + written.string() + " --phrase '" + phrase + "' --lang en";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
        std::filesystem::rename(written, model);
    }
    return model;
}

AudioRecorder::Samples toneSecond()
{
    AudioRecorder::Samples samples(AudioRecorder::sampleRate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // At 16000 samples a second a 440 Hz cycle takes about 36 samples; the wave peaks at 0.3.
        samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    }
    return samples;
}

LiveProgram::LiveProgram(LiveDesktop& live)
{
    SpeechPlaces places;
    places.modelsDir = folder / "models";
    places.tempDir = folder;
    places.installPrefix = folder / "prefix";
    speech = std::make_unique<SpeechRuntime>(SpeechRuntime{scheduler, pool, english, multilingual, places, {}});
    onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
    applications.add(DesktopEntry{"text-fixture", "Text Fixture", "", "Text Fixture", "", {}});
    Inbox::Setup setup;
    setup.file = folder / "inbox.json";
    inbox = std::make_unique<Inbox>(scheduler, setup);
    history = std::make_unique<DictationHistory>(folder / "history.json");
    stats = std::make_unique<StatsStore>(folder / "stats.json");
    env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";

    DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
        pasteboard, mediaPlayers, speechAnalyzer, keyState, sounds, *speech, pill, {}, {}, {}};
    // Bare pointers into the live desktop, so it has to outlive this object.
    services.text.accessibility = &live.accessibility;
    services.text.workspace = &live.workspace;
    services.text.keys = &live.keys;
    services.text.pasteboard = &pasteboard;
    services.text.scheduler = &scheduler;
    services.text.background = &pool;
    controller = DictationController::create(std::move(services), Config(), env);
    runner = DictationJobRunner::create(controller,
        DictationJobRunner::Services{cleanup, applications, spellChecker, *inbox, *history, *stats, spending,
            Calendar("UTC", Calendar::Weekday::Monday)});
}

LiveProgram::~LiveProgram()
{
    controller->cancelEverything(false);
    // The condition never holds, so this runs the event loop for the full 100 ms and lets
    // cancelled work unwind while the runner, controller and queues still exist.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    runner.reset();
    controller.reset();
    pool.shutdown();
    soundQueue.shutdown();
    mediaQueue.shutdown();
    llm.stop();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

void LiveProgram::hear(const std::filesystem::path& model, Config config)
{
    config.transcription.engine = "local";
    config.transcription.languageMode = "english";
    config.transcription.whisperBinary = std::string(TAMBLOR_RUNTIME_DIR) + "/whisper-cli";
    config.transcription.localModel = model.string();
    config.transcription.keepLoadedMinutes = 0;
    config.cleanup.provider = "openrouter";
    controller->applySettings(
        config, env, PersonalDictionary{}, *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
}

bool LiveProgram::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events, and one met during the last round still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool LiveProgram::edit(std::optional<AudioRecorder::Samples> samples)
{
    runner->processEdit(std::move(samples), std::nullopt);
    // Relies on processEdit() having left the idle state by the time it returns, as the first
    // check comes before any event is handled.
    return runUntil([this] { return controller->state() == DictationController::State::idle(); });
}

std::filesystem::path LiveProgram::makeFolder()
{
    testing::TestHome::get();
    // A writable array, because mkdtemp puts the chosen name in place of the six X's.
    char pattern[] = "/tmp/tamblor-live-program.XXXXXX";
    return ::mkdtemp(pattern);
}

QGuiApplication& LiveProgram::application()
{
    // Qt keeps referring to argc and argv for as long as the application lives, so they are
    // static. The application is made once, shared by every LiveProgram in the process and never
    // deleted.
    static int argc = 1;
    static char name[] = "tamblor-live-program";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

} // namespace tamblor::test

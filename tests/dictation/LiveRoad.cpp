/*
 * Runs whole dictations on a real desktop session: synthetic X key presses reach the keyboard
 * monitor, speech is played into a virtual microphone, and the resulting text lands in a fixture
 * program. The constructor prepares the desktop services and stores; start() then adds the speech
 * servers, controller, runner and monitor, and has to succeed before loadSpeechServer() or
 * dictate() is used. Nearly every step waits by running the main loop until a condition holds or a
 * limit passes. Calls that would block that loop for long, such as playing the sound, get a thread
 * of their own.
 */
#include "dictation/LiveRoad.h"

#include "fixtures/text-fixture/FixtureProcess.h"
#include "platform/QtEventLoop.h"
#include "platform/XTestClient.h"
#include "recognition/LocalWhisper.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;

// The key that start() registers as "right_option"; dictate() holds it down to record.
constexpr int xAltR = 108;

} // namespace

std::filesystem::path modelHearing(const std::string& name, const std::string& phrase)
{
    const auto folder = std::filesystem::path(tamblor::testBinaryDir()) / "test-models";
    const auto model = folder / ("ggml-" + name + ".bin");
    // When the script fails nothing is renamed, yet the path is still returned, so a caller may
    // get a path with no file behind it.
    if (!std::filesystem::exists(model)) {
        std::filesystem::create_directories(folder);
        const auto written = folder / (model.filename().string() + "." + std::to_string(::getpid()));
        const std::string command = std::string("python3 ") + tamblor::testSourceDir()
            + "/tests/fixtures/make_test_model.py " + written.string() + " --phrase '" + phrase + "' --lang en";
        if (std::system(command.c_str()) == 0) {
            std::filesystem::rename(written, model);
        }
    }
    return model;
}

std::filesystem::path helloModel()
{
    return modelHearing("job-hello", "Hello from the test model.");
}

std::string ask(FixtureProcess& fixture, const std::string& command)
{
    std::optional<std::string> answer;
    std::atomic<bool> done = false;
    // The command blocks until the fixture answers, so it waits on a second thread while this one
    // keeps the main loop going.
    std::thread asking([&] {
        answer = fixture.command(command);
        done = true;
    });
    testing::runEventsUntil([&] { return done.load(); }, 25s);
    // Joining also makes `answer` readable here without a lock. After the 25 s limit it still
    // waits for the command to return, this time without running events.
    asking.join();
    return answer.value_or("<no answer>");
}

std::string waitForField(FixtureProcess& fixture, const std::string& field, const std::string& expected)
{
    // The fixture answers in quoted form, so the comparison is made in that form, and the text
    // returned is quoted too.
    const std::string quoted = FixtureProcess::quoted(expected);
    std::string text;
    testing::runEventsUntil(
        [&] {
            // Each check runs the main loop itself through ask(), so the 10 s limit can't cut
            // short a question already under way.
            text = ask(fixture, "get " + field);
            return text == quoted;
        },
        10s);
    return text;
}

LiveRoad::LiveRoad(std::filesystem::path where, ApiHosts cleanupHosts, unsigned poolThreads)
    : folder(std::move(where))
    , pool(&scheduler, poolThreads, "job-desktop")
{
    std::error_code error;
    m_logStart = std::filesystem::file_size(Paths::logFile(), error);
    accessibility.switchOnDesktopAccessibility();
    FixtureProcess::waitFor([&] { return accessibility.isTrusted(); });
    onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
    analyzer.setSupported(false);
    cleanup.reset(new CleanupRuntime{scheduler, pool, onDevice, std::move(cleanupHosts)});
    Inbox::Setup setup;
    setup.file = folder / "inbox.json";
    inbox = std::make_unique<Inbox>(scheduler, setup);
    history = std::make_unique<DictationHistory>(folder / "history.json");
    stats = std::make_unique<StatsStore>(folder / "stats.json");
    spending = std::make_unique<SpendTracker>(defaults, scheduler, Calendar("UTC", Calendar::Weekday::Monday));
    // These point at members of this object, which holds because a road can't be copied. They are
    // filled in before the pill controller is given the desktop.
    desktop.accessibility = &accessibility;
    desktop.workspace = &workspace;
    desktop.keys = &keys;
    desktop.pasteboard = &pasteboard;
    desktop.scheduler = &scheduler;
    desktop.background = &pool;
    // Really sleeps, and blocks whichever thread calls it.
    desktop.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    pill = std::make_unique<PillWindowController>(scheduler, screens, desktop);
}

LiveRoad::~LiveRoad()
{
    // Key events are cut off first, so that no press can start a new job during the teardown. The
    // monitor and controller are still null if start() was never called.
    if (monitor) {
        monitor->stop();
    }
    if (controller) {
        controller->cancelEverything(false);
    }
    testing::runEventsFor(100ms);
    runner.reset();
    controller.reset();
    // start() makes both servers together, so testing one covers both.
    if (english) {
        english->stop();
        multilingual->stop();
        // Stopping is not immediate: the process ids drop to 0 while events run. This has to come
        // before the pool is shut down, since the servers run on it by default.
        testing::runEventsUntil([&] { return english->runningPID() == 0 && multilingual->runningPID() == 0; }, 5s);
    }
    pool.waitForIdle();
    soundQueue.shutdown();
    mediaQueue.shutdown();
    pool.shutdown();
}

bool LiveRoad::start(const Config& config, const Env& env)
{
    SpeechPlaces places;
    places.toolsDir = tamblor::testPartsDir();
    places.modelsDir = folder / "models";
    places.tempDir = folder;
    // The executor is read here, so a test that wants its own has to set speechExecutor before
    // start().
    english = std::make_unique<WhisperServer>(scheduler, *speechExecutor, "english", folder / "english.pid");
    multilingual
        = std::make_unique<WhisperServer>(scheduler, *speechExecutor, "multilingual", folder / "multilingual.pid");
    speech.reset(new SpeechRuntime{scheduler, *speechExecutor, *english, *multilingual, places, {}});
    DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
        pasteboard, players, *liveAnalyzer, keyState, sounds, *speech, *pill, desktop,
        DictationJobRunner::cleanupPort(workspace, *applications, *cleanup), {}};
    controller = DictationController::create(std::move(services), config, env);
    runner = DictationJobRunner::create(controller,
        DictationJobRunner::Services{*cleanup, *applications, spellChecker, *inbox, *history, *stats, *spending,
            Calendar("UTC", Calendar::Weekday::Monday)});
    inbox->setSettings(config.inbox);
    const Hotkey hotkey = *Hotkey::parse("right_option");
    controller->applySettings(config, env, PersonalDictionary{}, hotkey, Hotkey::parse("right_control"));
    monitor = std::make_unique<KeyboardMonitor>(hotkey, keyEvents, scheduler);
    // The delegate is in place before the monitor starts, so the first key event already has a
    // receiver.
    monitor->setDelegate(controller);
    // Empty means no answer yet. No answer within 5 s and an answer of false are both reported as
    // a failed start.
    std::optional<bool> running;
    monitor->start([&running](bool outcome) { running = outcome; });
    if (!testing::runEventsUntil([&] { return running.has_value(); }, 5s) || !*running) {
        problem = "the keyboard monitor did not start";
        return false;
    }
    return true;
}

bool LiveRoad::loadSpeechServer()
{
    // Shared, because the detached coroutine may still be running when the 30 s are over and this
    // function has returned.
    auto loaded = std::make_shared<bool>(false);
    LocalWhisper whisper(controller->transcriptionSettings(), *speech);
    // The values are passed as parameters, not captured: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    [](LocalWhisper local, std::shared_ptr<bool> done) -> Task<void> {
        co_await local.prepare();
        *done = true;
    }(whisper, loaded)
                                                              .detach();
    // Asks for the English server in particular, so settings that load only the multilingual one
    // end in false after 30 s.
    return testing::runEventsUntil([&] { return *loaded && english->runningPID() != 0; }, 30s);
}

bool LiveRoad::focus(FixtureProcess& fixture, const std::string& field, const std::string& role)
{
    // An "ok" only means that the fixture took the command; the desktop's own view is checked
    // below.
    if (fixture.command("focus " + field) != "ok") {
        return false;
    }
    return testing::runEventsUntil(
        [&] {
            const auto front = workspace.frontmostApplication();
            // Until the fixture is in front, the element stays empty and the check fails, so it is
            // tried again. What is compared in the end is the focused element's role, not the
            // field's name.
            const ElementRef app
                = front && front->pid == fixture.pid() ? accessibility.application(fixture.pid()) : ElementRef();
            const auto answer = app ? accessibility.focusedElement(app) : Accessibility::Answer{};
            return answer.element && accessibility.role(answer.element) == role;
        },
        10s);
}

bool LiveRoad::dictate(const std::optional<std::string>& words, std::optional<int> heldKey)
{
    // Half a second of quiet before the words: a playback stream that starts may lose its
    // first moment, and with it the first syllable.
    const auto spoken = folder / "spoken.wav";
    const auto speechFile = folder / "speech.wav";
    if (words
        && std::system(("espeak-ng -s 140 -w '" + spoken.string() + "' '" + *words + "' && sox '" + spoken.string()
               + "' '" + speechFile.string() + "' pad 0.5 0.2")
                           .c_str())
            != 0) {
        problem = "espeak-ng failed";
        return false;
    }
    testing::XTestClient client;
    if (heldKey) {
        client.key(*heldKey, true);
    }
    client.key(xAltR, true);
    // Passing this also shows that the key press made its way through the X server and the monitor
    // to the controller.
    if (!testing::runEventsUntil([&] { return controller->micName() == "VirtualMic"; }, 10s)) {
        problem = "the microphone did not open: " + controller->micName();
        return false;
    }
    // A fresh null sink delivers late: wait until audio flows, then speak.
    if (!testing::runEventsUntil([&] { return controller->recorder().samples().size() > 8000; }, 10s)) {
        problem = "no audio from the microphone";
        return false;
    }
    if (words) {
        // Until the whole speech and a little quiet have come through the sound server.
        const std::size_t wanted = controller->recorder().samples().size()
            + AudioRecorder::loadSamples(speechFile).size() + AudioRecorder::sampleRate / 2;
        std::atomic<bool> played = false;
        // std::system returns only when paplay has ended, so it runs beside the main loop, which
        // has to keep serving the recording.
        std::thread player([&] {
            std::system(("paplay --device=vsink '" + speechFile.string() + "'").c_str());
            played = true;
        });
        testing::runEventsUntil([&] { return played.load(); }, 30s);
        player.join();
        // With 9000 samples recorded before playback, a file of 32000 and a sample rate of 16000,
        // `wanted` is 9000 + 32000 + 8000 = 49000. Running out of time is no failure here: the key
        // is let go with whatever has arrived.
        testing::runEventsUntil([&] { return controller->recorder().samples().size() >= wanted; }, 10s);
    } else {
        testing::runEventsFor(1500ms);
    }
    // Taken just before the release, so times measured from it include the key event's own way to
    // the controller.
    keyUpAt = std::chrono::steady_clock::now();
    client.key(xAltR, false);
    if (heldKey) {
        client.key(*heldKey, false);
    }
    // The release still has to travel through the X server, so the controller is recording at the
    // first check, and the idle state seen here is the one after the job.
    if (!testing::runEventsUntil([&] { return controller->state() == DictationController::State::idle(); }, 30s)) {
        problem = "the job did not end";
        return false;
    }
    return true;
}

std::string LiveRoad::logText() const
{
    // Lines still waiting to be written would otherwise be absent from the text read next.
    Log::detail::waitForWrites();
    const std::string text = Files::read(Paths::logFile());
    return text.substr(std::min(m_logStart, text.size()));
}

} // namespace tamblor::test

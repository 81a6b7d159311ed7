// The main road for real, in the desktop test session: Right Alt held through XTest while
// espeak-ng speaks into PulseAudio's virtual microphone; the real keyboard monitor, recorder,
// whisper-server (kept loaded, with a generated model that hears a fixed phrase), cleanup through
// a stand-in provider, AT-SPI, the Qt clipboard and XTest paste the words into the Qt fixture's
// field. Also through the remote engine against a stand-in that recognises the speech with
// pocketsphinx, so the phrase spoken is the phrase that lands.
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/RecordingPill.h"

#include "cleanup/CleanupRuntime.h"
#include "cleanup/SpendTracker.h"
#include "fixtures/text-fixture/FixtureProcess.h"
#include "input/KeyboardMonitor.h"
#include "notes/Inbox.h"
#include "pill/PillWindowController.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/HunspellSpellChecker.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyState.h"
#include "platform/linux/X11OwnKeyPosts.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyPoster.h"
#include "platform/linux/XdgApplicationIndex.h"
#include "platform/sim/MemoryUserDefaults.h"
#include "platform/sim/ScriptedOnDeviceModel.h"
#include "platform/sim/ScriptedSpeechAnalyzer.h"
#include "platform/sim/SimMediaPlayers.h"
#include "platform/sim/SimSounds.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"
#include "settings/DictationHistory.h"
#include "settings/LogLines.h"
#include "settings/StatsStore.h"
#include "standins/LanguageModelStandin.h"
#include "standins/SpeechRecognizerStandin.h"
#include "support/QtScheduler.h"
#include "support/SerialQueue.h"
#include "support/Files.h"
#include "support/Text.h"
#include "support/WorkerPool.h"

#include "platform/QtEventLoop.h"
#include "platform/XTestClient.h"

#include <QApplication>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::SizeIs;

constexpr int xAltR = 108;

// A generated model that hears this phrase whatever it is given (tests/fixtures/make_test_model.py).
std::filesystem::path helloModel()
{
    const auto folder = std::filesystem::path(TAMBLOR_BINARY_DIR) / "test-models";
    const auto model = folder / "ggml-job-hello.bin";
    if (!std::filesystem::exists(model)) {
        std::filesystem::create_directories(folder);
        const auto written = folder / ("ggml-job-hello.bin." + std::to_string(::getpid()));
        const std::string command = std::string("python3 ") + TAMBLOR_SOURCE_DIR + "/tests/fixtures/make_test_model.py "
            + written.string() + " --phrase 'Hello from the test model.' --lang en";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::filesystem::rename(written, model);
    }
    return model;
}

// The program as the app shell builds it, on the session's desktop, with test stand-ins only for
// the language model and (in the second road) the transcription service.
class LiveRoad {
public:
    explicit LiveRoad(const std::filesystem::path& folder)
        : m_folder(folder)
    {
        accessibility.switchOnDesktopAccessibility();
        FixtureProcess::waitFor([&] { return accessibility.isTrusted(); });
        onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
        analyzer.setSupported(false);
        Inbox::Setup setup;
        setup.file = folder / "inbox.json";
        inbox = std::make_unique<Inbox>(scheduler, setup);
        desktop.accessibility = &accessibility;
        desktop.workspace = &workspace;
        desktop.keys = &keys;
        desktop.pasteboard = &pasteboard;
        desktop.scheduler = &scheduler;
        desktop.background = &pool;
        desktop.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
        pill = std::make_unique<PillWindowController>(scheduler, screens, desktop);
    }

    ~LiveRoad()
    {
        if (monitor) {
            monitor->stop();
        }
        if (controller) {
            controller->cancelEverything(false);
        }
        testing::runEventsFor(100ms);
        runner.reset();
        controller.reset();
        english.stop();
        multilingual.stop();
        testing::runEventsUntil([&] { return english.runningPID() == 0; }, 5s);
        pool.waitForIdle();
        soundQueue.shutdown();
        mediaQueue.shutdown();
        pool.shutdown();
    }

    void start(const Config& config, const Env& env)
    {
        DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
            pasteboard, players, analyzer, keyState, sounds, speech, *pill, desktop,
            DictationJobRunner::cleanupPort(workspace, *applications, cleanup), {}};
        controller = DictationController::create(std::move(services), config, env);
        runner = DictationJobRunner::create(controller,
            DictationJobRunner::Services{cleanup, *applications, spellChecker, *inbox, history, stats, spending,
                Calendar("UTC", Calendar::Weekday::Monday)});
        inbox->setSettings(config.inbox);
        const Hotkey hotkey = *Hotkey::parse("right_option");
        controller->applySettings(config, env, PersonalDictionary{}, hotkey, Hotkey::parse("right_control"));
        monitor = std::make_unique<KeyboardMonitor>(hotkey, keyEvents, scheduler);
        monitor->setDelegate(controller);
        std::optional<bool> running;
        monitor->start([&running](bool outcome) { running = outcome; });
        ASSERT_TRUE(testing::runEventsUntil([&] { return running.has_value(); }, 5s));
        ASSERT_EQ(running, true);
    }

    // Focuses a fixture field and waits until the desktop reports it in front and focused.
    bool focus(FixtureProcess& fixture, const std::string& field, const std::string& role)
    {
        if (fixture.command("focus " + field) != "ok") {
            return false;
        }
        return testing::runEventsUntil(
            [&] {
                const auto front = workspace.frontmostApplication();
                const ElementRef app
                    = front && front->pid == fixture.pid() ? accessibility.application(fixture.pid()) : ElementRef();
                const auto answer = app ? accessibility.focusedElement(app) : Accessibility::Answer{};
                return answer.element && accessibility.role(answer.element) == role;
            },
            10s);
    }

    // Holds Right Alt while espeak-ng says `words` into the virtual microphone (nothing: silence),
    // then lets go and waits until the job has ended.
    void dictate(const std::optional<std::string>& words)
    {
        const auto speechFile = m_folder / "speech.wav";
        if (words) {
            ASSERT_EQ(std::system(("espeak-ng -w " + speechFile.string() + " '" + *words + "'").c_str()), 0);
        }
        testing::XTestClient client;
        client.key(xAltR, true);
        ASSERT_TRUE(testing::runEventsUntil([&] { return controller->micName() == "VirtualMic"; }, 10s))
            << "the microphone did not open: " << controller->micName();
        // A fresh null sink delivers late: wait until audio flows, then speak.
        ASSERT_TRUE(testing::runEventsUntil([&] { return controller->recorder().samples().size() > 8000; }, 10s));
        if (words) {
            std::atomic<bool> played = false;
            std::thread player([&] {
                std::system(("paplay --device=vsink " + speechFile.string()).c_str());
                played = true;
            });
            testing::runEventsUntil([&] { return played.load(); }, 30s);
            player.join();
            testing::runEventsFor(500ms);
        } else {
            testing::runEventsFor(1500ms);
        }
        keyUpAt = std::chrono::steady_clock::now();
        client.key(xAltR, false);
        ASSERT_TRUE(
            testing::runEventsUntil([&] { return controller->state() == DictationController::State::idle(); }, 30s))
            << "the job did not end: " << log.all();
    }

    std::filesystem::path m_folder;
    testing::LogLines log;
    QtScheduler scheduler;
    WorkerPool pool{&scheduler, 3, "job-desktop"};
    SerialQueue soundQueue{&scheduler, "test.sounds"};
    SerialQueue mediaQueue{&scheduler, "test.media"};
    std::shared_ptr<X11OwnKeyPosts> ownKeys = std::make_shared<X11OwnKeyPosts>();
    X11KeyEvents keyEvents{ownKeys};
    XTestKeyPoster keys{XTestKeyPoster::Pace{}, ownKeys};
    X11Workspace workspace;
    AtspiAccessibility accessibility{workspace};
    X11KeyState keyState;
    std::shared_ptr<PulseConnection> connection = std::make_shared<PulseConnection>("Tamblor tests");
    PulseAudioInput microphone{connection};
    PulseAudioDevices audioDevices{connection};
    QtPasteboard pasteboard{scheduler};
    SimMediaPlayers players;
    ScriptedSpeechAnalyzer analyzer;
    SimSounds sounds;
    WhisperServer english{scheduler, pool, "english", m_folder / "english.pid"};
    WhisperServer multilingual{scheduler, pool, "multilingual", m_folder / "multilingual.pid"};
    SpeechRuntime speech{scheduler, pool, english, multilingual,
        SpeechPlaces{TAMBLOR_RUNTIME_DIR, m_folder, std::nullopt, m_folder / "models", m_folder, ""}, {}};
    QtScreens screens;
    TextDesktop desktop;
    std::unique_ptr<PillWindowController> pill;
    LanguageModelStandin llm;
    ScriptedOnDeviceModel onDevice;
    CleanupRuntime cleanup{scheduler, pool, onDevice, llm.hosts()};
    std::unique_ptr<XdgApplicationIndex> applications = XdgApplicationIndex::forThisSession();
    HunspellSpellChecker spellChecker{"/usr/share/hunspell", "en_US"};
    std::unique_ptr<Inbox> inbox;
    DictationHistory history{m_folder / "history.json"};
    StatsStore stats{m_folder / "stats.json"};
    MemoryUserDefaults defaults;
    SpendTracker spending{defaults, scheduler, Calendar("UTC", Calendar::Weekday::Monday)};
    std::shared_ptr<DictationController> controller;
    std::shared_ptr<DictationJobRunner> runner;
    std::unique_ptr<KeyboardMonitor> monitor;
    std::chrono::steady_clock::time_point keyUpAt;
};

// Asks the fixture while the program's main loop keeps running: a fixture that is pasting asks
// the program for the clipboard, which only the main loop answers.
std::string ask(FixtureProcess& fixture, const std::string& command)
{
    std::optional<std::string> answer;
    std::atomic<bool> done = false;
    std::thread asking([&] {
        answer = fixture.command(command);
        done = true;
    });
    testing::runEventsUntil([&] { return done.load(); }, 25s);
    asking.join();
    return answer.value_or("<no answer>");
}

// Waits until the fixture's field holds `expected`; answers what it holds.
std::string waitForField(FixtureProcess& fixture, const std::string& field, const std::string& expected)
{
    const std::string quoted = FixtureProcess::quoted(expected);
    std::string text;
    testing::runEventsUntil(
        [&] {
            text = ask(fixture, "get " + field);
            return text == quoted;
        },
        10s);
    return text;
}

class DictationJobDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_PULSE") || !std::getenv("TAMBLOR_TEST_DESKTOP")) {
            GTEST_SKIP() << "needs the desktop test session (tests/desktop/session)";
        }
        testing::ensureQtApplication<QApplication>();
        char pattern[] = "/tmp/tamblor-job-desktop.XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // The settings of a road: no sounds (the speaker feeds the microphone), no live words.
    static Config settings()
    {
        Config config;
        config.ui.sounds = false;
        config.ui.liveText = false;
        config.cleanup.provider = "openrouter";
        return config;
    }

    std::filesystem::path folder;
};

TEST_F(DictationJobDesktopTest, RightAltHeldSpeechLandsCleanedInTheFieldThroughTheKeptLoadedServer)
{
    LiveRoad road(folder);
    Config config = settings();
    config.transcription.engine = "local";
    config.transcription.languageMode = "english";
    config.transcription.whisperBinary = std::string(TAMBLOR_RUNTIME_DIR) + "/whisper-cli";
    config.transcription.localModel = helloModel().string();
    config.transcription.keepLoadedMinutes = 5;
    Env env;
    env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";
    road.start(config, env);
    // The server is loaded before the dictation, as the program keeps it.
    LocalWhisper warm(road.controller->transcriptionSettings(), road.speech);
    auto warming = std::make_shared<bool>(false);
    [](LocalWhisper whisper, std::shared_ptr<bool> done) -> Task<void> {
        co_await whisper.prepare();
        *done = true;
    }(warm, warming)
                                                                .detach();
    ASSERT_TRUE(testing::runEventsUntil([&] { return *warming && road.english.runningPID() != 0; }, 30s))
        << road.log.all();

    FixtureProcess fixture;
    ASSERT_TRUE(road.focus(fixture, "line", "AXTextField"));
    road.llm.answer("Hello from the cleaned test model.");
    road.dictate("Hello from the virtual microphone");
    const std::string expected = "Hello from the cleaned test model. ";
    EXPECT_EQ(waitForField(fixture, "line", expected), FixtureProcess::quoted(expected)) << road.log.all();
    ASSERT_EQ(road.llm.requestCount(), 1u);
    EXPECT_THAT(road.llm.body(0).dump(), ::testing::HasSubstr("Hello from the test model."));
    EXPECT_THAT(road.log.containing("whisper-server"), ::testing::Not(::testing::IsEmpty()));
    ASSERT_THAT(road.history.entries(), SizeIs(1));
    EXPECT_EQ(road.history.entries()[0].text, "Hello from the cleaned test model.");
    EXPECT_EQ(road.stats.current.allTime().words, 6);

    // A button in front: the dictation is caught in inbox.json.
    ASSERT_TRUE(road.focus(fixture, "button", "AXButton"));
    road.llm.answer("Caught by the inbox this time.");
    road.dictate("Hello again from the virtual microphone");
    const auto saved = InboxEntry::decodeList(Files::read(folder / "inbox.json"));
    ASSERT_THAT(saved, SizeIs(1));
    EXPECT_EQ(saved[0].kind, InboxEntry::Kind::caught);
    EXPECT_EQ(saved[0].text, "Caught by the inbox this time.");
    EXPECT_EQ(ask(fixture, "get line"), FixtureProcess::quoted(expected)) << "nothing pasted";
    EXPECT_THAT(road.log.containing("saved to the Inbox instead of pasting"), SizeIs(1));
}

TEST_F(DictationJobDesktopTest, ThePhraseSpokenIsThePhraseThatLands)
{
    SpeechRecognizerStandin recognizer(
        {"hello world this is a dictation test", "please call me back tomorrow", "scratch that", "send message"});
    LiveRoad road(folder);
    road.speech.remote.groqBase = recognizer.groqBase();
    Config config = settings();
    config.transcription.engine = "groq";
    config.transcription.fallbackToLocal = false;
    config.cleanup.enabled = false; // the words as heard
    Env env;
    env.values["GROQ_API_KEY"] = "gsk_testkey0123456789";
    road.start(config, env);

    FixtureProcess fixture;
    ASSERT_TRUE(road.focus(fixture, "line", "AXTextField"));
    road.dictate("please call me back tomorrow");
    std::string expected = "please call me back tomorrow ";
    EXPECT_EQ(waitForField(fixture, "line", expected), FixtureProcess::quoted(expected)) << road.log.all();

    road.dictate("hello world this is a dictation test");
    expected = "please call me back tomorrow hello world this is a dictation test ";
    EXPECT_EQ(waitForField(fixture, "line", expected), FixtureProcess::quoted(expected)) << road.log.all();

    // Silence lands nothing.
    road.dictate(std::nullopt);
    testing::runEventsFor(500ms);
    EXPECT_EQ(ask(fixture, "get line"), FixtureProcess::quoted(expected));
    EXPECT_THAT(recognizer.requests(), SizeIs(2));
    EXPECT_THAT(road.log.containing("Dropped: silent"), SizeIs(1));
}

} // namespace
} // namespace tamblor::test

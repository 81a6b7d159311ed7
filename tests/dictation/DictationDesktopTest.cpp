// The controller against the real desktop of the test session: its sounds reach the virtual
// speaker through PulseAudio's sample cache, and Right Alt held on the X server while espeak-ng
// speaks into the virtual microphone becomes one trimmed recording at the jobs' seam.
#include "dictation/DictationFixture.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSounds.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyState.h"
#include "platform/linux/X11OwnKeyPosts.h"
#include "platform/linux/XTestConnection.h"
#include "support/QtScheduler.h"

#include "platform/ChildProcess.h"
#include "platform/QtEventLoop.h"
#include "platform/XTestClient.h"
#include "TestPaths.h"
#include "Polling.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::SizeIs;

// X keycodes, not keysyms: the number names a key position, so these hold only while the session's
// keyboard map puts Alt_R, Control_L and F8 there.
constexpr int xAltR = 108;
constexpr int xControlL = 37;
constexpr int xF8 = 74;

// Reads a snapshot, often of a file another process is still appending to. A file that can't be
// opened gives an empty string, so callers that count events simply see none yet.
std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
int occurrences(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// The loudest sample of raw 16-bit audio from `offset` bytes on, 0…1.
double peak(const std::string& audio, std::size_t offset)
{
    int loudest = 0;
    // The start is rounded down to an even byte, so both halves of a sample stay together: offset
    // 8821 starts at 8820. A last odd byte, from a sample still being written, is left out.
    for (std::size_t at = offset & ~std::size_t{1}; at + 1 < audio.size(); at += 2) {
        // Low byte first, as s16le stores it. Going through uint8_t keeps a byte above 0x7F from
        // being sign-extended and spoiling the other half.
        const auto sample = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(audio[at]) | (static_cast<std::uint8_t>(audio[at + 1]) << 8));
        // Widened to int before abs, since the magnitude of -32768 doesn't fit 16 bits.
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    return loudest / 32768.0;
}

bool waitReal(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::pollUntil(done, limit, {}, 20ms);
}

// Connects one more client to the sound server and waits until `events` (a running
// "pactl subscribe") reports it: everything the server did before is in the file by then.
bool eventsCaughtUp(const std::filesystem::path& events)
{
    // Counted before the first client connects, so only a client that arrives after this call can
    // end the wait.
    const int before = occurrences(fileText(events), "'new' on client");
    // Every poll runs pactl again and so connects another client. If the watcher had not
    // subscribed yet when the first one came, a later one is still reported. A failing pactl
    // counts as not yet.
    return waitReal(
        [&] {
            if (std::system("pactl info >/dev/null 2>&1") != 0) {
                return false;
            }
            return occurrences(fileText(events), "'new' on client") > before;
        },
        5s);
}

class DictationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_PULSE") || !std::getenv("TAMBLOR_TEST_DESKTOP")) {
            GTEST_SKIP() << "needs the desktop test session (tests/desktop/session)";
        }
        // An array rather than a pointer to the literal, because mkdtemp writes the chosen name
        // over the X's.
        char pattern[] = "/tmp/tamblor-dictation-desktop.XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override
    {
        // After a skipped SetUp the path is empty and nothing is removed. The error code keeps a
        // failed removal from throwing out of TearDown.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    std::filesystem::path folder;
};

// The speaker's output as heard by its monitor, and every new playback stream, while a sound
// plays through the controller.
TEST_F(DictationDesktopTest, TinkReachesTheVirtualSpeakerAtTheVolumeSet)
{
    // One sound played with its settings: `newStreams` is how many playback streams the server
    // must report, and `loud` picks which limit the recorded peak is held to. The count tells a
    // silent sound, which still opens a stream, from one that was never played.
    struct Row {
        std::string name;
        bool sounds;
        double volume;
        int newStreams;
        bool loud;
    };
    const std::vector<Row> rows{
        {"volume 1.7 plays at full volume", true, 1.7, 1, true},
        {"volume -0.2 plays, silently", true, -0.2, 1, false},
        {"sounds off: nothing plays", false, 0.4, 0, false},
    };
    auto connection = std::make_shared<PulseConnection>("Tamblor tests");
    PulseSounds pulse(connection, {std::filesystem::path(tamblor::testSourceDir()) / "resources" / "sounds"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto heard = folder / "heard.raw";
        const auto events = folder / "events.txt";
        // With exec the shell becomes parec itself, so stopping the child stops the recorder and
        // not just a shell around it.
        testing::ChildProcess recorder({"sh", "-c",
            "exec parec --device=vsink.monitor --raw --format=s16le --rate=44100 --channels=1 --latency-msec=20 > "
                + heard.string()});
        testing::ChildProcess watcher({"sh", "-c", "exec pactl subscribe > " + events.string()});
        // The existence check comes first because file_size throws for a missing file. At 44100
        // mono samples of 2 bytes, a second is 88200 bytes, so 8820 bytes are 0.1 s of audio.
        ASSERT_TRUE(
            waitReal([&] { return std::filesystem::exists(heard) && std::filesystem::file_size(heard) > 8820; }, 5s))
            << "the speaker's monitor delivers nothing";
        ASSERT_TRUE(eventsCaughtUp(events)) << "the event watcher reports nothing";
        // The byte position from which the peak is measured; whatever the monitor delivered before
        // the sound doesn't count.
        const std::size_t before = std::filesystem::file_size(heard);

        DictationFixture f;
        f.soundsOverride = &pulse;
        Config config = DictationFixture::defaults();
        config.ui.sounds = row.sounds;
        config.ui.soundVolume = row.volume;
        f.start(config);
        f.controller->playSound("Tink");
        f.settle();
        // Every stream the sound opened has played to its end, and the speaker's monitor has
        // delivered a little more after it (0.2 s of audio).
        ASSERT_TRUE(eventsCaughtUp(events));
        // The order matters: before the watcher has caught up, a new stream might be missing from
        // the file, and 0 >= 0 would end this wait too early. With sounds off that same 0 >= 0 is
        // the right answer.
        ASSERT_TRUE(waitReal(
            [&] {
                const std::string seen = fileText(events);
                return occurrences(seen, "'remove' on sink-input") >= occurrences(seen, "'new' on sink-input");
            },
            5s))
            << fileText(events);
        const std::size_t ended = std::filesystem::file_size(heard);
        ASSERT_TRUE(waitReal([&] { return std::filesystem::file_size(heard) >= ended + 17640; }, 5s));
        // Both writers are stopped before the files are read for the verdict.
        recorder.stop();
        watcher.stop();

        EXPECT_EQ(occurrences(fileText(events), "'new' on sink-input"), row.newStreams);
        const double loudest = peak(fileText(heard), before);
        if (row.loud) {
            // On the 0…1 scale of peak(), 0.5 is a sample of 16384 and the silent limit of 0.01 is
            // about 327.
            EXPECT_GT(loudest, 0.5);
        } else {
            EXPECT_LT(loudest, 0.01);
        }
        EXPECT_THAT(f.log.containing("Sounds: "), ::testing::IsEmpty());
        // The next row waits for files of these same names; leftovers could satisfy that wait
        // before its own recorder has written anything.
        std::filesystem::remove(heard);
        std::filesystem::remove(events);
    }
}

TEST_F(DictationDesktopTest, WithoutItsFileASoundSaysWhy)
{
    auto connection = std::make_shared<PulseConnection>("Tamblor tests");
    // The test's fresh, empty folder is the only place to look for sounds, so Tink.wav can't be
    // found.
    PulseSounds pulse(connection, {folder});
    EXPECT_EQ(pulse.play("Tink", 1.0f), "Tink.wav not found or unreadable");
}

// Right Alt held on the X server while espeak-ng speaks into the virtual microphone: one
// dictation reaches the jobs, trimmed to the speech.
TEST_F(DictationDesktopTest, RightAltHeldWithSpeechReachesTheSeamTrimmed)
{
    testing::ensureQtApplication();
    const auto speech = folder / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -w " + speech.string() + " 'Hello from the virtual microphone'").c_str()), 0);
    // Length of the speech in seconds, counted at 16000 samples per second like the two lengths
    // compared with it below.
    const double spoken = static_cast<double>(AudioRecorder::loadSamples(speech).size()) / 16000;

    // Locals are destroyed in reverse order, so the scheduler and the pool, declared first,
    // outlive the objects built on them.
    QtScheduler scheduler;
    WorkerPool pool(&scheduler, 3, "desktop-test");
    SerialQueue soundQueue(&scheduler, "test.sounds");
    SerialQueue mediaQueue(&scheduler, "test.media");
    auto connection = std::make_shared<PulseConnection>("Tamblor tests");
    // Microphone, device list and keys are the real ones here; pasteboard, media players, sounds
    // and the text side are simulated, so the desktop's own state stays out of the result.
    PulseAudioInput microphone(connection);
    PulseAudioDevices audioDevices(connection);
    X11KeyEvents keyEvents(std::make_shared<X11OwnKeyPosts>());
    X11KeyState keyState;
    SimPasteboard pasteboard;
    SimMediaPlayers mediaPlayers;
    ScriptedSpeechAnalyzer analyzer;
    analyzer.setSupported(false);
    SimSounds sounds;
    SimAccessibility accessibility;
    SimWorkspace workspace;
    SimKeyPoster keyPoster;
    WhisperServer english(scheduler, pool, "english", folder / "english.pid");
    WhisperServer multilingual(scheduler, pool, "multilingual", folder / "multilingual.pid");
    SpeechRuntime speechRuntime{scheduler, pool, english, multilingual, {}, {}};
    RecordingPill pill(scheduler);
    auto jobs = std::make_shared<TestJobs>(scheduler, scheduler.now());
    testing::LogLines log;

    TextDesktop text;
    text.accessibility = &accessibility;
    text.workspace = &workspace;
    text.keys = &keyPoster;
    text.pasteboard = &pasteboard;
    text.scheduler = &scheduler;
    text.background = &pool;
    text.pause = [](std::chrono::milliseconds) {};
    Config config = DictationFixture::defaults();
    config.ui.sounds = false; // the speaker feeds the microphone
    DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
        pasteboard, mediaPlayers, analyzer, keyState, sounds, speechRuntime, pill, text, {},
        [](const Config::Transcription&) {}};
    auto controller = DictationController::create(std::move(services), config, Env{});
    // The two are linked both ways before the key monitor starts, so the first dictation already
    // finds its jobs.
    jobs->setController(controller);
    controller->setJobs(jobs);
    const Hotkey hotkey = *Hotkey::parse("right_option");
    controller->applySettings(config, Env{}, PersonalDictionary{}, hotkey, Hotkey::parse("right_control"));
    KeyboardMonitor monitor(hotkey, keyEvents, scheduler);
    monitor.setDelegate(controller);
    // Empty until the monitor answers, which tells "no answer yet" from "could not start".
    std::optional<bool> running;
    monitor.start([&running](bool outcome) { running = outcome; });
    ASSERT_TRUE(testing::runEventsUntil([&] { return running.has_value(); }, 5s));
    ASSERT_EQ(running, true);

    testing::XTestClient client;
    client.key(xAltR, true);
    ASSERT_TRUE(testing::runEventsUntil([&] { return controller->micName() == "VirtualMic"; }, 10s))
        << "the microphone did not open: " << controller->micName() << "\n"
        << log.all();
    // A fresh null sink delivers late: wait until audio flows, then a little quiet lead-in.
    ASSERT_TRUE(testing::runEventsUntil([&] { return controller->recorder().samples().size() > 8000; }, 10s));
    // paplay blocks until the speech has played, so it runs on a thread of its own while this one
    // keeps handling Qt events. The flag is atomic because both threads use it.
    std::atomic<bool> played = false;
    std::thread player([&] {
        std::system(("paplay --device=vsink " + speech.string()).c_str());
        played = true;
    });
    testing::runEventsUntil([&] { return played.load(); }, 30s);
    player.join();
    // A quiet tail after the speech, so there is something to trim at the end as well as at the
    // start.
    testing::runEventsFor(700ms);
    // Taken before the key goes up, as the untrimmed length to compare the handed-over recording
    // with.
    const double recorded = static_cast<double>(controller->recorder().samples().size()) / 16000;
    client.key(xAltR, false);
    ASSERT_TRUE(testing::runEventsUntil([&] { return !jobs->handed.empty(); }, 10s));

    ASSERT_THAT(jobs->handed, SizeIs(1));
    EXPECT_EQ(jobs->handed[0].what, "dictation");
    const double handed = static_cast<double>(jobs->handed[0].samples) / 16000;
    // For speech of 2.0 s the recording handed over must last between 1.7 s and 2.6 s.
    EXPECT_GT(handed, spoken - 0.3) << "the speech was cut";
    EXPECT_LT(handed, spoken + 0.6) << "the quiet ends were kept";
    // More than 8000 samples, 0.5 s, had come in before the speech began, and 0.7 s of events ran
    // after it, so trimming must take off more than half a second.
    EXPECT_LT(handed, recorded - 0.5);
    EXPECT_THAT(log.containing("Hotkey up after"), SizeIs(1));
    EXPECT_THAT(log.containing("Levels: "), SizeIs(1));

    // The monitor stops first, so no further key reaches the controller. Then the dictation is
    // cancelled and events run for what that left pending. The pool is shut down last, after the
    // servers and queues that were built beside it.
    monitor.stop();
    controller->cancelEverything(false);
    testing::runEventsFor(100ms);
    english.stop();
    multilingual.stop();
    pool.waitForIdle();
    soundQueue.shutdown();
    mediaQueue.shutdown();
    pool.shutdown();
}

// The Control of the program's own Ctrl+V, held for a few milliseconds, is no modifier of the
// user's: a press of the dictation key meanwhile (the next dictation right after a paste) starts a
// dictation, not an edit of the selection. The user's Control still makes it an edit.
TEST_F(DictationDesktopTest, TheProgramsOwnControlNeverMakesAPressAnEdit)
{
    // Who holds Control while the dictation key goes down, and whether that makes it an edit. Rows
    // that name no key use the defaults, Right Alt as "right_option"; `hotkey` and `key` must be
    // changed together, as they name the same key for the controller and for X.
    struct Case {
        const char* name;
        bool programsControl;
        bool edit;
        const char* hotkey = "right_option";
        int key = xAltR;
    };
    const Case cases[] = {
        {"the Control of the program's own paste", true, false},
        {"the user's Control", false, true},
        // A key with no modifiers is pressed as itself only with none held.
        {"F8 as the dictation key, during the program's own paste", true, false, "f8", xF8},
    };
    testing::ensureQtApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtScheduler scheduler;
        WorkerPool pool(&scheduler, 3, "desktop-test");
        SerialQueue soundQueue(&scheduler, "test.sounds");
        SerialQueue mediaQueue(&scheduler, "test.media");
        SimAudioInput microphone;
        // The same id, "vmic", stands in the source list below, so the input and the device query
        // agree on the microphone.
        microphone.setDevices({{"vmic", "Test Microphone"}}, AudioInput::CaptureDevice{"vmic", "Test Microphone"});
        SimAudioDeviceQuery audioDevices;
        audioDevices.setSources({AudioSource{1, "vmic", "Test Microphone", "usb", "", false}}, 1);
        // One record shared by the posting connection, the key events and the key state. That is
        // how the readers can tell the program's Control from the user's; with separate records
        // the program's own keys would look like anyone's.
        auto ownPosts = std::make_shared<X11OwnKeyPosts>();
        X11KeyEvents keyEvents(ownPosts);
        X11KeyState keyState(ownPosts);
        SimPasteboard pasteboard;
        SimMediaPlayers mediaPlayers;
        ScriptedSpeechAnalyzer analyzer;
        analyzer.setSupported(false);
        SimSounds sounds;
        SimAccessibility accessibility;
        SimWorkspace workspace;
        SimKeyPoster keyPoster;
        WhisperServer english(scheduler, pool, "english", folder / "english.pid");
        WhisperServer multilingual(scheduler, pool, "multilingual", folder / "multilingual.pid");
        SpeechRuntime speechRuntime{scheduler, pool, english, multilingual, {}, {}};
        RecordingPill pill(scheduler);
        auto jobs = std::make_shared<TestJobs>(scheduler, scheduler.now());
        testing::LogLines log;
        TextDesktop text;
        text.accessibility = &accessibility;
        text.workspace = &workspace;
        text.keys = &keyPoster;
        text.pasteboard = &pasteboard;
        text.scheduler = &scheduler;
        text.background = &pool;
        text.pause = [](std::chrono::milliseconds) {};
        Config config = DictationFixture::defaults();
        config.ui.sounds = false;
        DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
            pasteboard, mediaPlayers, analyzer, keyState, sounds, speechRuntime, pill, text, {},
            [](const Config::Transcription&) {}};
        auto controller = DictationController::create(std::move(services), config, Env{});
        jobs->setController(controller);
        controller->setJobs(jobs);
        const Hotkey hotkey = *Hotkey::parse(c.hotkey);
        controller->applySettings(config, Env{}, PersonalDictionary{}, hotkey, Hotkey::parse("right_control"));
        KeyboardMonitor monitor(hotkey, keyEvents, scheduler);
        monitor.setDelegate(controller);
        std::optional<bool> running;
        monitor.start([&running](bool outcome) { running = outcome; });
        ASSERT_TRUE(testing::runEventsUntil([&] { return running.has_value(); }, 5s));
        ASSERT_EQ(running, true);

        // The program pastes as its key poster does, on a connection of its own, each key noted
        // just before it goes out; the user presses the dictation key while Ctrl+V is down.
        const std::atomic<bool> hotkeyHeld = false;
        const std::atomic<bool> stopping = false;
        XTestConnection program(XOpenDisplay(nullptr), ownPosts, &keyEvents, nullptr, 0ms, hotkeyHeld);
        testing::XTestClient user;
        // Two signals hold the overlap in place: `down` says Ctrl+V is pressed, `pressed` lets the
        // paste thread release it. The key press therefore falls inside the paste without relying
        // on timing.
        std::promise<void> down;
        std::promise<void> pressed;
        std::shared_future<void> pressedSeen = pressed.get_future().share();
        std::thread paste;
        if (c.programsControl) {
            paste = std::thread([&] {
                std::lock_guard lock(program.xlib());
                // The callback runs while the shortcut is down and keeps it there until the main
                // thread has seen the outcome. Its wait is limited to 10 s, so it ends even
                // without the signal.
                static_cast<void>(program.shortcut({XK_Control_L}, program.codeOf(XK_v), 2s, stopping, [&] {
                    down.set_value();
                    pressedSeen.wait_for(10s);
                }));
            });
            down.get_future().wait();
        } else {
            // Pressed through a client that was not given `ownPosts`, so this Control is not noted
            // as the program's.
            user.key(xControlL, true);
        }
        user.key(c.key, true);
        // Checked while Control is still held, and kept in a variable rather than asserted: a
        // fatal assertion would leave the test here with the paste thread unjoined, and destroying
        // a joinable std::thread ends the process.
        const bool recording = testing::runEventsUntil(
            [&] { return controller->state() == DictationController::State::recording(RecordingMode::hold); }, 5s);
        pressed.set_value();
        // Only the program's case started the thread, so joinable() also tells which Control has
        // to be let go.
        if (paste.joinable()) {
            paste.join();
        } else {
            user.key(xControlL, false);
        }
        EXPECT_TRUE(recording) << log.all();
        EXPECT_EQ(controller->isEdit(), c.edit) << log.all();
        // The log line must appear exactly once for an edit and not at all otherwise, so the
        // decision is checked in the log as well as in the controller's state.
        EXPECT_THAT(log.containing("Hotkey with Control: editing the selection"), SizeIs(c.edit ? 1 : 0));
        user.key(c.key, false);
        testing::runEventsFor(200ms);

        // Taken down in every pass, since the next case builds its own monitor, controller and
        // pool on the same X server.
        monitor.stop();
        controller->cancelEverything(false);
        testing::runEventsFor(100ms);
        english.stop();
        multilingual.stop();
        pool.waitForIdle();
        soundQueue.shutdown();
        mediaQueue.shutdown();
        pool.shutdown();
    }
}

} // namespace
} // namespace tamblor::test

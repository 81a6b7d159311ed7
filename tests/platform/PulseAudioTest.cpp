// The microphone and the device list against the real PulseAudio server of the test session
// (a virtual microphone "vmic" that hears what is played into the "vsink" speaker).
#include "input/AudioDeviceSnapshot.h"
#include "input/AudioDevices.h"
#include "input/AudioRecorder.h"
#include "platform/linux/LidState.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "support/QtScheduler.h"
#include "support/WorkerPool.h"

#include "platform/ChildProcess.h"
#include "platform/QtEventLoop.h"
#include "settings/TestHome.h"
#include "CommandOutput.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace tamblor;
using namespace std::chrono_literals;
using Samples = AudioRecorder::Samples;

namespace {

// Passes the command to a shell as written, so callers quote whatever holds spaces. Both output
// streams are discarded, and the result is the status from std::system, which is 0 when the
// command succeeded.
int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// The amplitude of one frequency in the loudest tenth of a second of the samples (Goertzel).
double loudestTone(const Samples& samples, double hertz)
{
    // A tenth of a second at 16 kHz. It holds 44 whole periods of 440 Hz and 88 of 880 Hz, so in a
    // full window neither tone shows up in the measurement of the other.
    constexpr std::size_t window = 1600;
    const double coefficient = 2 * std::cos(2 * M_PI * hertz / 16000);
    double loudest = 0;
    // Windows overlap by half, so a tone of 2400 samples or more fills at least one of them
    // completely wherever it starts. Fewer than 1600 samples give no window and a result of 0.
    for (std::size_t start = 0; start + window <= samples.size(); start += window / 2) {
        double previous = 0;
        double beforePrevious = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            const double current = coefficient * previous - beforePrevious + samples[i];
            beforePrevious = previous;
            previous = current;
        }
        // Rounding can leave the power slightly below zero, hence the clamp before the root. The
        // factor 2 / window turns the magnitude back into an amplitude: a sine of 0.3 filling the
        // window has magnitude 0.3 * 1600 / 2 = 240, and 2 * 240 / 1600 is 0.3 again.
        const double power
            = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        loudest = std::max(loudest, 2 * std::sqrt(std::max(power, 0.0)) / window);
    }
    return loudest;
}

// Stops or starts the session's sound server (tests/desktop/pulse).
bool pulse(const std::string& command)
{
    return run(tamblor::testSourceDir() + "/tests/desktop/pulse " + command) == 0;
}

// Gives each test its own connection, shared by the microphone input and the device list, so what
// one learns about the server shows in the other. The sound server itself outlives a test:
// whatever a test changes there has to be undone before it ends.
class PulseAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // googletest calls this before it constructs the first fixture, so the Qt application
        // exists by the time the scheduler member is built.
        tamblor::testing::TestHome::get();
        tamblor::testing::ensureQtApplication();
    }

    void SetUp() override
    {
        // The skip returns from SetUp, but TearDown still runs. It then finds no modules and an
        // empty path, for which remove_all does nothing.
        if (!std::getenv("TAMBLOR_TEST_PULSE"))
            GTEST_SKIP() << "needs the desktop test session's PulseAudio (tests/desktop/session)";
        // The process id keeps test processes that run at the same time out of each other's files.
        m_dir = std::filesystem::temp_directory_path() / ("pulse-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }

    void TearDown() override
    {
        // The exit status is not looked at, so a module that is already gone, for instance after
        // the server was restarted, doesn't fail the test.
        for (const std::string& module : m_modules)
            run("pactl unload-module " + module);
        std::filesystem::remove_all(m_dir);
    }

    // The predicate is checked between slices of the Qt main loop on this thread, so work posted
    // to the loop gets its turn while the test waits. Returns false when the limit passes first.
    static bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 10s)
    {
        return tamblor::testing::runEventsUntil(predicate, limit);
    }
    static void runFor(std::chrono::milliseconds duration) { tamblor::testing::runEventsFor(duration); }

    std::string loadModule(const std::string& arguments)
    {
        // pactl prints the index of the new module followed by a newline. The index is trimmed
        // because it goes into the unload command later; an empty one means that the module was
        // not loaded.
        std::string index = test::commandOutput("pactl load-module " + arguments);
        while (!index.empty() && (index.back() == '\n' || index.back() == ' '))
            index.pop_back();
        if (!index.empty())
            m_modules.push_back(index);
        return index;
    }

    // A spoken phrase as a WAV file (espeak-ng speaks at 22050 Hz).
    std::filesystem::path speech(const std::string& phrase)
    {
        // The name is fixed, so a second phrase in the same test replaces the first. The phrase
        // stands in single quotes on the command line and must not contain one itself.
        const auto file = m_dir / "speech.wav";
        EXPECT_EQ(run("espeak-ng -w " + file.string() + " '" + phrase + "'"), 0);
        return file;
    }

    // Opens the device and waits for the completion; returns the device name.
    std::string startAndWait(AudioRecorder& recorder, const std::string& preference)
    {
        // Empty until the completion has run, which keeps "no answer within the limit" apart from
        // "answered with an error".
        std::optional<AudioRecorder::StartResult> result;
        recorder.start(preference, [&result](AudioRecorder::StartResult r) { result = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        // Either failure is recorded without ending the test, and the empty name returned makes a
        // caller's comparison with the expected device fail too.
        if (!result || !*result) {
            ADD_FAILURE() << "open failed: " << (result ? result->error()->description() : "no answer");
            return {};
        }
        // The first star unwraps the optional, the second the result inside it.
        return **result;
    }

    // A fresh null sink delivers nothing for about two seconds: waits until audio flows.
    void waitForAudio(AudioRecorder& recorder)
    {
        // Sound played before this point could be missing from the recording, and the checks on
        // length would come out short.
        EXPECT_TRUE(waitFor([&] { return !recorder.samples().empty(); }));
    }

    // A sine tone at `hertz` as a WAV file.
    std::filesystem::path tone(const std::string& name, int hertz, double seconds)
    {
        const auto file = m_dir / name;
        // Written at 16 kHz mono, the format in which the recorder hands out its samples.
        EXPECT_EQ(
            run(fmt::format("sox -n -r 16000 -c 1 {} synth {} sine {} vol 0.3", file.string(), seconds, hertz)), 0);
        return file;
    }

    // Plays a file into the speaker while the main loop keeps running.
    void play(const std::filesystem::path& file, const std::string& sink = "vsink")
    {
        // Set by the player thread and read by this one, hence atomic.
        std::atomic<bool> done = false;
        // paplay returns when the file has ended. Waiting for it on this thread would stop the
        // main loop for that long, and with it whatever the recorder has to deliver there.
        std::thread player([&] {
            run("paplay --device=" + sink + " " + file.string());
            done = true;
        });
        waitFor([&] { return done.load(); }, 30s);
        // The join is needed even after the limit has passed: destroying a std::thread that is
        // still joinable ends the process.
        player.join();
    }

    // The order of these members matters. The pool is given a pointer to the scheduler, and input
    // and devices are built from the connection, so each is declared after what it uses and
    // destroyed before it.
    QtScheduler scheduler;
    WorkerPool devicePool{&scheduler, 2, "test.devices"};
    std::shared_ptr<PulseConnection> connection = std::make_shared<PulseConnection>("Tamblor tests");
    PulseAudioInput input{connection};
    PulseAudioDevices devices{connection};
    std::filesystem::path m_dir;
    std::vector<std::string> m_modules;
};

} // namespace

TEST_F(PulseAudioTest, ListsMicrophonesWithoutMonitorsAndTheDefault)
{
    const std::vector<AudioDevice> inputs = AudioDevices::inputs(devices);
    // The uid is the source's name on the server, the name shown to users its description.
    const auto vmic = std::find_if(inputs.begin(), inputs.end(), [](const AudioDevice& d) { return d.uid == "vmic"; });
    ASSERT_NE(vmic, inputs.end());
    EXPECT_EQ(vmic->name, "VirtualMic");
    for (const AudioDevice& device : inputs)
        EXPECT_EQ(device.uid.find(".monitor"), std::string::npos) << device.uid;
    EXPECT_EQ(AudioDevices::defaultInputID(devices), vmic->id);
    EXPECT_EQ(AudioDevices::resolve(devices, "auto"), *vmic);
    // The preference also matches the shown name, without regard to case: "virtualmic" finds
    // "VirtualMic".
    EXPECT_EQ(AudioDevices::resolve(devices, "virtualmic"), *vmic);
    // Comes after the listing, which has reached the server through the shared connection. Asking
    // for the permission doesn't connect by itself, as the test with the unreachable server
    // checks.
    EXPECT_EQ(input.permission(), AudioInput::Permission::authorised);
    EXPECT_EQ(input.defaultCaptureDevice(), (AudioInput::CaptureDevice{"vmic", "VirtualMic"}));
}

TEST_F(PulseAudioTest, ANewMicrophoneIsReportedAfterItAppearsAndMonitorsNeverAre)
{
    AudioDeviceSnapshot snapshot(scheduler, devices);
    std::vector<std::vector<AudioDevice>> reported; // what each change notice found
    // Keeps a copy of the list at every notice, so a state that lasted for one notice can still be
    // examined at the end.
    snapshot.setOnChange([&] { reported.push_back(snapshot.devices()); });
    snapshot.start();
    ASSERT_TRUE(waitFor([&] { return !reported.empty(); }));
    const auto has = [](const std::vector<AudioDevice>& list, const std::string& uid) {
        return std::any_of(list.begin(), list.end(), [&](const AudioDevice& d) { return d.uid == uid; });
    };
    EXPECT_TRUE(has(reported.back(), "vmic"));
    EXPECT_FALSE(has(reported.back(), "extramic"));
    // The first report is the starting list. Later notices are recognised by a count above this
    // one.
    const std::size_t before = reported.size();

    // A sink brings its monitor source, the remap brings a microphone.
    ASSERT_FALSE(
        loadModule("module-null-sink sink_name=extra sink_properties=device.description=ExtraSpeaker").empty());
    // The remapped source takes its sound from extra.monitor, so the sink has to be loaded first.
    ASSERT_FALSE(loadModule("module-remap-source master=extra.monitor source_name=extramic "
                            "source_properties=device.description=ExtraMic")
                     .empty());
    // The sink alone may already cause a notice, so a higher count is not enough: the wait goes on
    // until the microphone is in the newest list.
    ASSERT_TRUE(waitFor([&] { return reported.size() > before && has(reported.back(), "extramic"); }));
    // Looks through every recorded list, since a monitor might appear in one and be gone from the
    // next.
    for (const auto& list : reported)
        EXPECT_FALSE(has(list, "extra.monitor"));
}

TEST_F(PulseAudioTest, RecordsSpeechPlayedIntoTheVirtualMicrophone)
{
    const auto file = speech("Hello from the virtual microphone, this is a test.");
    // The length in seconds of the whole file after loading, at 16000 samples per second. The
    // recording is measured the same way below.
    const double spoken = static_cast<double>(AudioRecorder::loadSamples(file).size()) / 16000;
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    std::vector<float> levels;
    recorder.onLevel = [&](float level) { levels.push_back(level); };

    EXPECT_EQ(startAndWait(recorder, "auto"), "VirtualMic");
    waitForAudio(recorder);
    play(file);
    // paplay has ended, but the last of the sound may still be in the server's buffers. Stopping
    // at once could cut off the end.
    runFor(300ms);
    const Samples samples = recorder.stop();

    // The speech comes back whole at 16 kHz mono: as long as the file that was played.
    EXPECT_FALSE(AudioRecorder::isSilent(samples));
    // The recording also holds the quiet before and after playback, which has to go before the
    // lengths can be compared.
    const Samples voiced = AudioRecorder::trimSilence(samples, 0.0);
    // Half a second either way is 8000 samples: for a phrase of 3 seconds, between 40000 and 56000
    // voiced samples pass.
    EXPECT_NEAR(static_cast<double>(voiced.size()) / 16000, spoken, 0.5) << AudioRecorder::levelsSummary(samples);
    ASSERT_GT(levels.size(), 5u);
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.3f);
}

TEST_F(PulseAudioTest, AFortyEightKilohertzStereoSourceComesBackAsSixteenKilohertzMono)
{
    // The length check below catches a conversion that was left out. Two seconds of this format
    // are 96000 frames or 192000 single values, against 32000 samples at 16 kHz mono, far outside
    // the tolerance of half a second.
    ASSERT_FALSE(loadModule("module-null-sink sink_name=hifi rate=48000 channels=2 "
                            "sink_properties=device.description=HiFiSpeaker")
                     .empty());
    ASSERT_FALSE(loadModule("module-remap-source master=hifi.monitor source_name=hifimic rate=48000 channels=2 "
                            "source_properties=device.description=HiFiMic")
                     .empty());
    // A silent stream keeps the new sink running, as the session does for its own speaker.
    const tamblor::testing::ChildProcess keepAlive({"pacat", "--playback", "--device=hifi", "--latency-msec=20",
        "--raw", "--format=s16le", "--rate=48000", "--channels=2", "/dev/zero"});
    const auto file = speech("Stereo at forty eight kilohertz.");
    const double spoken = static_cast<double>(AudioRecorder::loadSamples(file).size()) / 16000;
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    EXPECT_EQ(startAndWait(recorder, "hifimic"), "HiFiMic");
    waitForAudio(recorder);
    // Played into the sink whose monitor feeds hifimic; the default speaker would not be heard
    // there.
    play(file, "hifi");
    runFor(300ms);
    const Samples samples = recorder.stop();

    EXPECT_FALSE(AudioRecorder::isSilent(samples));
    const Samples voiced = AudioRecorder::trimSilence(samples, 0.0);
    EXPECT_NEAR(static_cast<double>(voiced.size()) / 16000, spoken, 0.5);
}

TEST_F(PulseAudioTest, MutingDropsWhatIsHeardWhileMuted)
{
    // 440 Hz before and after, 880 Hz only while muted: none of the 880 Hz may be kept.
    const auto low = tone("low.wav", 440, 1.0);
    const auto high = tone("high.wav", 880, 1.0);
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    startAndWait(recorder, "vmic");
    waitForAudio(recorder);
    play(low);
    // Lets the end of the first tone arrive while the recorder is still unmuted.
    runFor(300ms);
    recorder.setMuted(true);
    play(high);
    runFor(300ms); // the end of the muted tone has left the server's buffers
    recorder.setMuted(false);
    play(low);
    runFor(300ms);
    const Samples samples = recorder.stop();
    // The 440 Hz tones come through (about 0.15 at the microphone for a tone played at 0.3); of
    // the 880 Hz tone not even a tenth of a second is kept.
    EXPECT_GT(loudestTone(samples, 440), 0.1);
    // The limit is tight: at an amplitude of about 0.15, some 107 samples of the muted tone (7 ms)
    // inside one window of 1600 would already measure 0.01.
    EXPECT_LT(loudestTone(samples, 880), 0.01);
}

TEST_F(PulseAudioTest, StopBeforeTheDeviceOpensGivesNothing)
{
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    int completions = 0;
    recorder.start("auto", [&completions](AudioRecorder::StartResult) { ++completions; });
    // Called before the main loop has run again, so the completion has had no chance to arrive.
    const Samples samples = recorder.stop();
    // Lets the open run to its end on the pool, and the pause after it lets anything posted to the
    // main loop arrive. Without both, a count of zero would prove nothing.
    devicePool.waitForIdle();
    runFor(300ms);
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(completions, 0);
}

TEST_F(PulseAudioTest, AMissingSourceFallsBackToTheDefault)
{
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    // A preference that matches no device is not an error. The default opens instead, and the
    // returned name tells the caller which microphone it got.
    EXPECT_EQ(startAndWait(recorder, "no such microphone"), "VirtualMic");
    static_cast<void>(recorder.stop());
}

TEST_F(PulseAudioTest, AMonitorAsTheDefaultSourceIsNoMicrophone)
{
    // What the server does when no microphone is left: an output's monitor becomes the default.
    ASSERT_EQ(run("pactl set-default-source vsink.monitor"), 0);
    // The default source belongs to the server and would carry over into later tests. A destructor
    // puts it back even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { run("pactl set-default-source vmic"); }
    } restore;
    EXPECT_EQ(input.defaultCaptureDevice(), std::nullopt);

    AudioRecorder recorder(scheduler, devicePool, input, devices);
    std::optional<AudioRecorder::StartResult> result;
    // Started directly, because startAndWait would report the expected error as a failure.
    recorder.start("auto", [&result](AudioRecorder::StartResult r) { result = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value()) << "recorded from " << **result;
    EXPECT_EQ(result->error()->description(), "No microphone found");
    static_cast<void>(recorder.stop());
}

TEST_F(PulseAudioTest, TheMicrophoneWorksAgainAfterTheSoundServerRestarts)
{
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    // A first success makes the connection and the permission known, so what follows tests the
    // loss of a working server and not a first contact.
    EXPECT_EQ(startAndWait(recorder, "auto"), "VirtualMic");
    static_cast<void>(recorder.stop());

    // The server goes away: a start in that moment fails, and nothing is decided for good.
    ASSERT_TRUE(pulse("stop"));
    bool restarted = false;
    struct Restart {
        // A reference, so the destructor sees the value at the moment the test ends, whichever way
        // it ends.
        const bool& restarted;
        ~Restart()
        {
            if (!restarted)
                pulse("start"); // whatever failed, the next test has its server
        }
    } restart{restarted};
    std::optional<AudioRecorder::StartResult> away;
    recorder.start("auto", [&away](AudioRecorder::StartResult r) { away = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return away.has_value(); }));
    ASSERT_FALSE(away->has_value());
    // A server that is away must not look like a refusal by the user: the permission falls back
    // from authorised to undecided and can recover.
    EXPECT_NE(away->error()->description(), "Microphone access denied");
    static_cast<void>(recorder.stop());
    EXPECT_EQ(input.permission(), AudioInput::Permission::notDetermined);

    // It comes back: the next recording records.
    restarted = pulse("start");
    ASSERT_TRUE(restarted);
    // The same recorder and the same connection object are used again; nothing is rebuilt after
    // the restart.
    EXPECT_EQ(startAndWait(recorder, "auto"), "VirtualMic");
    waitForAudio(recorder);
    EXPECT_FALSE(recorder.stop().empty());
    EXPECT_EQ(input.permission(), AudioInput::Permission::authorised);
}

TEST_F(PulseAudioTest, ASoundServerThatGoesAwayMidRecordingBreaksTheStreamAndSaysSoOnce)
{
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    std::vector<std::string> failures;
    recorder.onStreamFailed = [&failures](const std::string& reason) { failures.push_back(reason); };
    EXPECT_EQ(startAndWait(recorder, "auto"), "VirtualMic");
    waitForAudio(recorder);

    ASSERT_TRUE(pulse("stop"));
    bool restarted = false;
    struct Restart {
        const bool& restarted;
        ~Restart()
        {
            if (!restarted)
                pulse("start"); // whatever failed, the next test has its server
        }
    } restart{restarted};
    ASSERT_TRUE(waitFor([&] { return !failures.empty(); }));
    // Gives a second report the time to arrive, so the count of one below means something.
    runFor(300ms);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].empty());
    // A broken stream doesn't end the recording by itself. The caller still has to stop it, and
    // gets the samples collected until then.
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_FALSE(recorder.stop().empty()) << "what came before the break stays";

    restarted = pulse("start");
    ASSERT_TRUE(restarted);
}

TEST(LidState, ReadsTheAcpiStateFile)
{
    const auto root = std::filesystem::temp_directory_path() / ("lid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "LID0");
    // A lid folder without a state file gives no answer, which is different from an open lid.
    EXPECT_EQ(LidState::fromAcpi(root), std::nullopt);
    std::ofstream(root / "LID0" / "state") << "state:      closed\n";
    EXPECT_EQ(LidState::fromAcpi(root), true);
    // Opening the file again empties it first, and the temporary stream is closed at the end of
    // the statement, before the state is read.
    std::ofstream(root / "LID0" / "state") << "state:      open\n";
    EXPECT_EQ(LidState::fromAcpi(root), false);
    std::filesystem::remove_all(root);
}

TEST(PulseAudioUnreachable, AnUnreachableServerMeansUndecidedAccessAndNoDevices)
{
    // libpulse reads the server address when a context connects.
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied before the variable is changed, since setenv may invalidate the text that getenv
    // pointed to. Afterwards the pointer serves just to tell whether the variable was set.
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    {
        auto connection = std::make_shared<PulseConnection>("Tamblor tests");
        PulseAudioInput input(connection);
        PulseAudioDevices devices(connection);
        EXPECT_EQ(input.permission(), AudioInput::Permission::notDetermined);
        // Has to come before requestPermission, which does try to connect. No value means that
        // nobody has tried yet.
        EXPECT_EQ(connection->lastKnownReachable(), std::nullopt) << "asking for the permission connected";
        EXPECT_FALSE(input.requestPermission());
        EXPECT_EQ(input.permission(), AudioInput::Permission::notDetermined) << "unreachable is not denied";
        EXPECT_TRUE(devices.sources().empty());
        EXPECT_EQ(devices.defaultSourceIndex(), std::nullopt);
        // Listing devices answers with an empty list when the server is away, while opening one
        // throws.
        EXPECT_THROW(static_cast<void>(input.open({"vmic", "VirtualMic"}, [](const AudioInput::Chunk&) {}, {})), Error);
    }
    // A variable that was not set before is removed again and not left behind as an empty one.
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

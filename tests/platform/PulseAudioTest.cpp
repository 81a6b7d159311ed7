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

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace tamblor;
using namespace std::chrono_literals;
using Samples = AudioRecorder::Samples;

namespace {

int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

class PulseAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tamblor::testing::TestHome::get();
        tamblor::testing::ensureQtApplication();
    }

    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_PULSE"))
            GTEST_SKIP() << "needs the desktop test session's PulseAudio (tests/desktop/session)";
        m_dir = std::filesystem::temp_directory_path() / ("pulse-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }

    void TearDown() override
    {
        for (const std::string& module : m_modules)
            run("pactl unload-module " + module);
        std::filesystem::remove_all(m_dir);
    }

    static bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 10s)
    {
        return tamblor::testing::runEventsUntil(predicate, limit);
    }
    static void runFor(std::chrono::milliseconds duration) { tamblor::testing::runEventsFor(duration); }

    std::string loadModule(const std::string& arguments)
    {
        std::string index = output("pactl load-module " + arguments);
        while (!index.empty() && (index.back() == '\n' || index.back() == ' '))
            index.pop_back();
        if (!index.empty())
            m_modules.push_back(index);
        return index;
    }

    // A spoken phrase as a WAV file (espeak-ng speaks at 22050 Hz).
    std::filesystem::path speech(const std::string& phrase)
    {
        const auto file = m_dir / "speech.wav";
        EXPECT_EQ(run("espeak-ng -w " + file.string() + " '" + phrase + "'"), 0);
        return file;
    }

    // Opens the device and waits for the completion; returns the device name.
    std::string startAndWait(AudioRecorder& recorder, const std::string& preference)
    {
        std::optional<AudioRecorder::StartResult> result;
        recorder.start(preference, [&result](AudioRecorder::StartResult r) { result = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        if (!result || !*result) {
            ADD_FAILURE() << "open failed: " << (result ? result->error()->description() : "no answer");
            return {};
        }
        return **result;
    }

    // A fresh null sink delivers nothing for about two seconds: waits until audio flows and
    // returns when it did, with the samples collected by then.
    std::pair<std::chrono::steady_clock::time_point, std::size_t> waitForAudio(AudioRecorder& recorder)
    {
        EXPECT_TRUE(waitFor([&] { return !recorder.samples().empty(); }));
        return {std::chrono::steady_clock::now(), recorder.samples().size()};
    }

    // Plays a file into the speaker while the main loop keeps running.
    void play(const std::filesystem::path& file, const std::string& sink = "vsink")
    {
        std::atomic<bool> done = false;
        std::thread player([&] {
            run("paplay --device=" + sink + " " + file.string());
            done = true;
        });
        waitFor([&] { return done.load(); }, 30s);
        player.join();
    }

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
    const auto vmic = std::find_if(inputs.begin(), inputs.end(), [](const AudioDevice& d) { return d.uid == "vmic"; });
    ASSERT_NE(vmic, inputs.end());
    EXPECT_EQ(vmic->name, "VirtualMic");
    for (const AudioDevice& device : inputs)
        EXPECT_EQ(device.uid.find(".monitor"), std::string::npos) << device.uid;
    EXPECT_EQ(AudioDevices::defaultInputID(devices), vmic->id);
    EXPECT_EQ(AudioDevices::resolve(devices, "auto"), *vmic);
    EXPECT_EQ(AudioDevices::resolve(devices, "virtualmic"), *vmic);
    EXPECT_EQ(input.permission(), AudioInput::Permission::authorised);
    EXPECT_EQ(input.defaultCaptureDevice(), (AudioInput::CaptureDevice{"vmic", "VirtualMic"}));
}

TEST_F(PulseAudioTest, ANewSourceAppearsAfterOneRefresh)
{
    AudioDeviceSnapshot snapshot(scheduler, devices);
    int changes = 0;
    snapshot.setOnChange([&changes] { ++changes; });
    snapshot.start();
    ASSERT_TRUE(waitFor([&] { return changes == 1; }));

    // A sink brings its monitor source, the remap brings a microphone: one burst of events.
    ASSERT_FALSE(
        loadModule("module-null-sink sink_name=extra sink_properties=device.description=ExtraSpeaker").empty());
    ASSERT_FALSE(loadModule("module-remap-source master=extra.monitor source_name=extramic "
                            "source_properties=device.description=ExtraMic")
                     .empty());
    ASSERT_TRUE(waitFor([&] {
        const auto list = snapshot.devices();
        return std::any_of(list.begin(), list.end(), [](const AudioDevice& d) { return d.uid == "extramic"; });
    }));
    runFor(400ms);
    EXPECT_EQ(changes, 2) << "the burst of server events gave one refresh";
    for (const AudioDevice& device : snapshot.devices())
        EXPECT_NE(device.uid, "extra.monitor");
}

TEST_F(PulseAudioTest, RecordsSpeechPlayedIntoTheVirtualMicrophone)
{
    const auto file = speech("Hello from the virtual microphone, this is a test.");
    const double spoken = static_cast<double>(AudioRecorder::loadSamples(file).size()) / 16000;
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    std::vector<float> levels;
    std::vector<std::chrono::steady_clock::time_point> levelTimes;
    recorder.onLevel = [&](float level) {
        levels.push_back(level);
        levelTimes.push_back(std::chrono::steady_clock::now());
    };

    EXPECT_EQ(startAndWait(recorder, "auto"), "VirtualMic");
    const auto [flowing, before] = waitForAudio(recorder);
    play(file);
    runFor(300ms);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - flowing).count();
    const Samples samples = recorder.stop();

    EXPECT_NEAR(static_cast<double>(samples.size() - before) / 16000, recorded, 0.2)
        << "16 kHz mono for the time recorded";
    EXPECT_FALSE(AudioRecorder::isSilent(samples));
    const Samples voiced = AudioRecorder::trimSilence(samples, 0.0);
    EXPECT_NEAR(static_cast<double>(voiced.size()) / 16000, spoken, 0.5) << AudioRecorder::levelsSummary(samples);
    ASSERT_GT(levels.size(), 5u);
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.3f);
    // At most one level per 0.08 s (the main loop may deliver two posted levels together, so
    // count them over the whole recording).
    const double span = std::chrono::duration<double>(levelTimes.back() - levelTimes.front()).count();
    EXPECT_LE(static_cast<double>(levels.size() - 1), span / 0.08 + 1);
}

TEST_F(PulseAudioTest, AFortyEightKilohertzStereoSourceComesBackAsSixteenKilohertzMono)
{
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
    const auto [flowing, before] = waitForAudio(recorder);
    play(file, "hifi");
    runFor(300ms);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - flowing).count();
    const Samples samples = recorder.stop();

    EXPECT_NEAR(static_cast<double>(samples.size() - before) / 16000, recorded, 0.2);
    EXPECT_FALSE(AudioRecorder::isSilent(samples));
    const Samples voiced = AudioRecorder::trimSilence(samples, 0.0);
    EXPECT_NEAR(static_cast<double>(voiced.size()) / 16000, spoken, 0.5);
}

TEST_F(PulseAudioTest, MutingDropsTheMutedStretch)
{
    // A steady tone keeps the microphone busy the whole time.
    const auto tone = m_dir / "tone.wav";
    ASSERT_EQ(run("sox -n -r 16000 -c 1 " + tone.string() + " synth 3.5 sine 440 vol 0.3"), 0);
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    startAndWait(recorder, "vmic");
    const auto [flowing, before] = waitForAudio(recorder);
    std::atomic<bool> done = false;
    std::thread player([&] {
        run("paplay --device=vsink " + tone.string());
        done = true;
    });
    runFor(1000ms);
    recorder.setMuted(true);
    runFor(1000ms);
    recorder.setMuted(false);
    runFor(1000ms);
    const Samples samples = recorder.stop();
    waitFor([&] { return done.load(); }, 10s);
    player.join();
    EXPECT_NEAR(static_cast<double>(samples.size() - before) / 16000, 2.0, 0.2);
}

TEST_F(PulseAudioTest, StopBeforeTheDeviceOpensGivesNothing)
{
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    int completions = 0;
    recorder.start("auto", [&completions](AudioRecorder::StartResult) { ++completions; });
    const Samples samples = recorder.stop();
    devicePool.waitForIdle();
    runFor(300ms);
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(completions, 0);
}

TEST_F(PulseAudioTest, AMissingSourceFallsBackToTheDefault)
{
    AudioRecorder recorder(scheduler, devicePool, input, devices);
    EXPECT_EQ(startAndWait(recorder, "no such microphone"), "VirtualMic");
    static_cast<void>(recorder.stop());
}

TEST_F(PulseAudioTest, AMonitorAsTheDefaultSourceIsNoMicrophone)
{
    // What the server does when no microphone is left: an output's monitor becomes the default.
    ASSERT_EQ(run("pactl set-default-source vsink.monitor"), 0);
    struct Restore {
        ~Restore() { run("pactl set-default-source vmic"); }
    } restore;
    EXPECT_EQ(input.defaultCaptureDevice(), std::nullopt);

    AudioRecorder recorder(scheduler, devicePool, input, devices);
    std::optional<AudioRecorder::StartResult> result;
    recorder.start("auto", [&result](AudioRecorder::StartResult r) { result = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value()) << "recorded from " << **result;
    EXPECT_EQ(result->error()->description(), "No microphone found");
    static_cast<void>(recorder.stop());
}

TEST(LidState, ReadsTheAcpiStateFile)
{
    const auto root = std::filesystem::temp_directory_path() / ("lid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "LID0");
    EXPECT_EQ(LidState::fromAcpi(root), std::nullopt);
    std::ofstream(root / "LID0" / "state") << "state:      closed\n";
    EXPECT_EQ(LidState::fromAcpi(root), true);
    std::ofstream(root / "LID0" / "state") << "state:      open\n";
    EXPECT_EQ(LidState::fromAcpi(root), false);
    std::filesystem::remove_all(root);
}

TEST(PulseAudioUnreachable, AnUnreachableServerMeansNoMicrophoneAccessAndNoDevices)
{
    // libpulse reads the server address when a context connects.
    const char* previous = std::getenv("PULSE_SERVER");
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    {
        auto connection = std::make_shared<PulseConnection>("Tamblor tests");
        PulseAudioInput input(connection);
        PulseAudioDevices devices(connection);
        EXPECT_EQ(input.permission(), AudioInput::Permission::denied);
        EXPECT_FALSE(input.requestPermission());
        EXPECT_TRUE(devices.sources().empty());
        EXPECT_EQ(devices.defaultSourceIndex(), std::nullopt);
        EXPECT_THROW(static_cast<void>(input.open({"vmic", "VirtualMic"}, [](const AudioInput::Chunk&) {})), Error);
    }
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

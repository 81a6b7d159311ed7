/*
 * Drives the recorder through its whole life with a simulated microphone: start, open on the
 * device queue, chunks, stop and close. Starting and stopping happen on the test thread, opening
 * happens on the serial queue, and results come back through the virtual scheduler. A test
 * therefore sees the outcome of a start only after settling. By holding back opens or leaving out
 * the settling, the tests put events into awkward orders and check that late results do not reach
 * the wrong recording.
 */
#include "input/AudioRecorder.h"

#include "platform/sim/SimAudioDeviceQuery.h"
#include "platform/sim/SimAudioInput.h"
#include "support/SerialQueue.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tamblor;
using namespace std::chrono_literals;
using Samples = AudioRecorder::Samples;
using Kind = AudioRecorder::RecorderError::Kind;

namespace {

// The recorder over a simulated microphone; the test thread plays both the main thread and
// (through push) the capture thread.
class RecorderTest : public ::testing::Test {
public:
    // The same two microphones are set up twice, with equal uids and names: once as the list from
    // which a device is chosen, once as the devices that can be opened. The USB one is the default
    // in both, so "auto" leads to it.
    RecorderTest()
    {
        devices.setSources({AudioSource{1, "alsa_input.pci.analog", "Built-in Microphone", "pci", "internal", false},
                               AudioSource{2, "alsa_input.usb.codec", "USB Audio CODEC", "usb", "", false}},
            2);
        input.setDevices(
            {{"alsa_input.pci.analog", "Built-in Microphone"}, {"alsa_input.usb.codec", "USB Audio CODEC"}},
            AudioInput::CaptureDevice{"alsa_input.usb.codec", "USB Audio CODEC"});
    }
    // Work still on the queue may use the recorder, so the queue is emptied and stopped before the
    // members are destroyed. This also lets a test end while it is still recording.
    ~RecorderTest() override
    {
        queue.waitForIdle();
        queue.shutdown();
    }

    // Counts the calls besides keeping the last result, since a completion that comes twice, or
    // one that should never come, is what several tests look for.
    struct Outcome {
        int calls = 0;
        std::optional<AudioRecorder::StartResult> result;
    };

    std::shared_ptr<Outcome> start(std::string_view preference = "auto")
    {
        // The completion shares ownership of the outcome, so a late call writes into live memory
        // even when the test has ignored the returned pointer.
        auto outcome = std::make_shared<Outcome>();
        recorder.start(preference, [outcome](AudioRecorder::StartResult result) {
            ++outcome->calls;
            outcome->result = std::move(result);
        });
        return outcome;
    }
    // Lets the device queue finish and delivers what it posted.
    void settle()
    {
        // The order matters: the queue's work posts its results to the scheduler, so running the
        // scheduler first would find nothing to deliver.
        queue.waitForIdle();
        scheduler.runPending();
    }

    VirtualScheduler scheduler;
    SerialQueue queue{&scheduler, "test.mic.open"};
    SimAudioInput input;
    SimAudioDeviceQuery devices;
    AudioRecorder recorder{scheduler, queue, input, devices};
};

// Empty both for a success and for an error of another type, such as one passed on from the audio
// input. Callers check first that the start failed.
std::optional<Kind> errorKind(const AudioRecorder::StartResult& result)
{
    if (result)
        return std::nullopt;
    const auto* error = dynamic_cast<const AudioRecorder::RecorderError*>(result.error().get());
    return error ? std::optional(error->kind()) : std::nullopt;
}

} // namespace

TEST_F(RecorderTest, RecordsWhatTheDeviceDeliversAndReportsItsName)
{
    const auto outcome = start("usb");
    // Recording counts as begun when start returns, before the device is open; the completion
    // follows only with the settling.
    EXPECT_TRUE(recorder.isRecording());
    settle();
    ASSERT_EQ(outcome->calls, 1);
    ASSERT_TRUE(outcome->result->has_value());
    // The first star opens the optional of the outcome, the second the start's result, which holds
    // the device's name.
    EXPECT_EQ(**outcome->result, "USB Audio CODEC");

    const Samples chunk(1600, 0.25f);
    ASSERT_TRUE(input.push(chunk));
    ASSERT_TRUE(input.push(chunk));
    // Reading the samples leaves them in place: stop still returns both chunks.
    EXPECT_EQ(recorder.samples().size(), 3200u);
    const Samples all = recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(all, Samples(3200, 0.25f));
    // Stop returns the audio at once, but the device is closed on the queue, so the open streams
    // are counted only afterwards.
    settle();
    EXPECT_EQ(input.openStreams(), 0) << "the device is closed after stop";
    EXPECT_FALSE(input.push(chunk));
}

// "built-in" picks the same microphone from the device list each time; only the devices that can
// be opened change. A uid that has vanished is made up for by the name, and if that fails too,
// recording goes on with the default device.
TEST_F(RecorderTest, ChoosesTheCaptureDeviceByUidThenNameThenDefault)
{
    struct Case {
        const char* name;
        std::vector<AudioInput::CaptureDevice> captureDevices;
        std::string expectedUid;
    };
    const std::vector<Case> cases = {
        {"by uid", {{"alsa_input.pci.analog", "Built-in Microphone"}, {"alsa_input.usb.codec", "USB Audio CODEC"}},
            "alsa_input.pci.analog"},
        {"uid gone, name matches",
            {{"renamed.source", "Built-in Microphone"}, {"alsa_input.usb.codec", "USB Audio CODEC"}}, "renamed.source"},
        {"nothing matches: default", {{"alsa_input.usb.codec", "USB Audio CODEC"}}, "alsa_input.usb.codec"},
    };
    for (const Case& c : cases) {
        input.setDevices(c.captureDevices, AudioInput::CaptureDevice{"alsa_input.usb.codec", "USB Audio CODEC"});
        const auto outcome = start("built-in");
        settle();
        ASSERT_TRUE(input.lastOpened()) << c.name;
        EXPECT_EQ(input.lastOpened()->uid, c.expectedUid) << c.name;
        EXPECT_EQ(outcome->calls, 1) << c.name;
        // Without this stop the next round's start would do nothing, as the recording would still
        // be going on.
        static_cast<void>(recorder.stop());
        settle();
    }
}

// Each round breaks one thing, checks the report, stops and then repairs everything for the next
// round. A refused open keeps the device's own error and text, so it has no recorder kind.
TEST_F(RecorderTest, StartFailures)
{
    struct Case {
        const char* name;
        std::function<void(RecorderTest&)> setUp;
        std::optional<Kind> kind;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"no device at all",
            [](RecorderTest& t) {
                t.devices.setSources({}, std::nullopt);
                t.input.setDevices({}, std::nullopt);
            },
            Kind::noInputDevice, "No microphone found"},
        {"device refuses to open", [](RecorderTest& t) { t.input.failOpens("Device busy"); }, std::nullopt,
            "Device busy"},
        {"stream does not run", [](RecorderTest& t) { t.input.setStartsStopped(true); }, Kind::couldNotStart,
            "Couldn't start USB Audio CODEC"},
    };
    for (const Case& c : cases) {
        c.setUp(*this);
        const auto outcome = start();
        settle();
        ASSERT_EQ(outcome->calls, 1) << c.name;
        ASSERT_FALSE(outcome->result->has_value()) << c.name;
        EXPECT_EQ(errorKind(*outcome->result), c.kind) << c.name;
        EXPECT_EQ(outcome->result->error()->description(), c.description) << c.name;
        EXPECT_TRUE(recorder.isRecording()) << "a failed open leaves the recording to be stopped";
        // Although the open failed, the recording still has to be stopped, so this start is
        // ignored and its completion is never called.
        const auto again = start();
        settle();
        EXPECT_EQ(again->calls, 0) << "a second start before stop does nothing";
        static_cast<void>(recorder.stop());
        settle();
        EXPECT_EQ(input.openStreams(), 0) << c.name;
        input.failOpens(std::nullopt);
        input.setStartsStopped(false);
        devices.setSources({AudioSource{2, "alsa_input.usb.codec", "USB Audio CODEC", "usb", "", false}}, 2);
        input.setDevices({{"alsa_input.usb.codec", "USB Audio CODEC"}},
            AudioInput::CaptureDevice{"alsa_input.usb.codec", "USB Audio CODEC"});
    }
}

TEST_F(RecorderTest, PermissionDeniedIsReportedBeforeStartReturns)
{
    input.setPermission(AudioInput::Permission::denied);
    const auto outcome = start();
    // Checked without settling: a known refusal is reported from within start. No recording has
    // begun, so no stop is needed, and the device is never opened.
    ASSERT_EQ(outcome->calls, 1);
    EXPECT_EQ(errorKind(*outcome->result), Kind::permissionDenied);
    EXPECT_EQ(outcome->result->error()->description(), "Microphone access denied");
    EXPECT_FALSE(recorder.isRecording());
    settle();
    EXPECT_EQ(input.openCount(), 0);
}

// A missing answer must not be treated as a refusal. It is reported as a missing microphone, and
// the question is put again the next time.
TEST_F(RecorderTest, AnUnansweredPermissionIsAskedAgainAtEachStartAndNeverDeniedForGood)
{
    // Nobody answers (on Linux: the sound server is restarting).
    input.setPermission(AudioInput::Permission::notDetermined);
    input.setRequestsUnanswered(true);
    const auto away = start();
    // Asking may take long, so start returns first and the request is made on the queue.
    EXPECT_EQ(away->calls, 0) << "refused on the main thread";
    settle();
    ASSERT_EQ(away->calls, 1);
    EXPECT_EQ(errorKind(*away->result), Kind::noInputDevice);
    EXPECT_EQ(input.permissionRequests(), 1);
    EXPECT_EQ(input.permissionRequestsOn(std::this_thread::get_id()), 0) << "asked on the main thread";
    EXPECT_EQ(input.openCount(), 0);
    static_cast<void>(recorder.stop());
    std::optional<bool> allowed;
    // The lambda takes its data as parameters because a coroutine keeps these in its frame.
    // Captures would live in the lambda object, which is gone at the end of this statement while
    // the coroutine may still be waiting.
    [](AudioRecorder& r,
        std::optional<bool>& out) -> Task<void> { out = co_await r.ensurePermission(); }(recorder, allowed).detach();
    ASSERT_TRUE(scheduler.waitUntil([&] { return allowed.has_value(); }));
    EXPECT_FALSE(*allowed);

    // It answers again: the next start asks again and records.
    input.setRequestsUnanswered(false);
    const auto back = start();
    settle();
    ASSERT_EQ(back->calls, 1);
    ASSERT_TRUE(back->result->has_value());
    EXPECT_EQ(**back->result, "USB Audio CODEC");
    // One request for each start and one for ensurePermission: no answer was remembered in
    // between.
    EXPECT_EQ(input.permissionRequests(), 3);
    EXPECT_EQ(input.permissionRequestsOn(std::this_thread::get_id()), 0) << "asked on the main thread";
    static_cast<void>(recorder.stop());
}

TEST_F(RecorderTest, StartWhileRecordingDoesNothing)
{
    const auto first = start();
    const auto second = start();
    settle();
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);
    EXPECT_EQ(input.openCount(), 1);
}

TEST_F(RecorderTest, StopBeforeTheDeviceOpensReturnsNothingAndNeverCompletes)
{
    input.holdOpens(true);
    const auto outcome = start();
    // The open is still held, so there is no audio yet and stop must not wait for the device.
    const Samples samples = recorder.stop();
    EXPECT_TRUE(samples.empty());
    // Let go before settling, so that the held open can finish and the queue can become idle.
    input.holdOpens(false);
    settle();
    EXPECT_EQ(outcome->calls, 0);
    // The open was carried out all the same; its result belongs to a recording that is over, so
    // the completion stays silent.
    EXPECT_EQ(input.openCount(), 1);
    EXPECT_EQ(input.openStreams(), 0) << "the late session is closed at once";
}

// Two opens fail in turn, the first for a recording already stopped. Checking merely whether
// something is recording would hand the first failure to the second start, so a failure has to be
// matched to its own recording.
TEST_F(RecorderTest, AStaleFailureNeverReachesANewerRecording)
{
    input.holdOpens(true);
    input.failOpens("Device busy");
    const auto stale = start();
    static_cast<void>(recorder.stop());
    const auto current = start();
    input.holdOpens(false);
    settle(); // the first open fails, then the second (still failing) one
    EXPECT_EQ(stale->calls, 0);
    ASSERT_EQ(current->calls, 1);
    EXPECT_FALSE(current->result->has_value());

    // A failure that comes back after the recording was stopped is dropped as well.
    static_cast<void>(recorder.stop());
    input.holdOpens(true);
    const auto third = start();
    static_cast<void>(recorder.stop());
    input.holdOpens(false);
    settle();
    EXPECT_EQ(third->calls, 0);
}

TEST_F(RecorderTest, AStreamThatBreaksMidRecordingSaysSoOnceAndKeepsWhatCameBefore)
{
    std::vector<std::string> failures;
    recorder.onStreamFailed = [&failures](const std::string& reason) { failures.push_back(reason); };
    start();
    settle();
    ASSERT_TRUE(input.push(Samples(1600, 0.25f)));
    ASSERT_TRUE(input.breakStream("Connection terminated"));
    // The break happens on the capture thread's side and the callback waits for the scheduler, so
    // the owner need not expect calls from another thread.
    EXPECT_TRUE(failures.empty()) << "only on the main thread";
    scheduler.runPending();
    EXPECT_EQ(failures, std::vector<std::string>{"Connection terminated"});
    EXPECT_TRUE(recorder.isRecording()) << "the owner decides what ends the recording";
    EXPECT_EQ(recorder.stop(), Samples(1600, 0.25f));

    // A break that comes after the recording was stopped reaches nobody.
    failures.clear();
    start();
    settle();
    ASSERT_TRUE(input.push(Samples(160, 0.25f)));
    // No settling between stop and break: the stream may still be open, so the break can arrive
    // while the close is on its way.
    static_cast<void>(recorder.stop());
    static_cast<void>(input.breakStream("Connection terminated")); // the stream may still be closing
    scheduler.runPending();
    settle();
    EXPECT_TRUE(failures.empty());
}

// The program's start checks the microphone by opening the default device and closing it again:
// when that comes while a recording's stream is open, the recording goes on hearing the device
// (it heard nothing more when the simulated device kept only the newest stream's handler).
TEST_F(RecorderTest, AnotherStreamOpenedAndClosedMeanwhileLeavesTheRecordingHearing)
{
    start();
    settle();
    ASSERT_TRUE(input.push(Samples(160, 0.25f)));
    {
        // The second stream lives as long as this block; leaving it closes that stream and must
        // not touch the recorder's.
        int heardByCheck = 0;
        const auto check = input.open(*input.defaultCaptureDevice(),
            [&heardByCheck](const AudioInput::Chunk& chunk) { heardByCheck += static_cast<int>(chunk.frames()); }, {});
        ASSERT_TRUE(input.push(Samples(160, 0.5f)));
        EXPECT_EQ(heardByCheck, 160) << "each open stream hears the device";
        EXPECT_EQ(input.openStreams(), 2);
    }
    EXPECT_EQ(input.openStreams(), 1);
    ASSERT_TRUE(input.push(Samples(160, 0.75f)));
    // All three chunks are expected, from before, during and after the second stream, 480 samples
    // without a gap.
    Samples expected(160, 0.25f);
    expected.insert(expected.end(), 160, 0.5f);
    expected.insert(expected.end(), 160, 0.75f);
    EXPECT_EQ(recorder.stop(), expected);
    settle();
    EXPECT_EQ(input.openStreams(), 0);
}

TEST_F(RecorderTest, MutingDropsAudioChunksAndLevel)
{
    std::vector<std::size_t> handed;
    recorder.setChunkHandler([&handed](std::span<const float> chunk) { handed.push_back(chunk.size()); });
    std::vector<float> levels;
    recorder.onLevel = [&levels](float level) { levels.push_back(level); };
    start();
    settle();

    // At 0.5 (about -6 dB) the level is 1. The clock moves by 100 ms after a chunk so that the
    // limit on how often levels come does not swallow the next one.
    ASSERT_TRUE(input.push(Samples(800, 0.5f)));
    scheduler.advance(100ms);
    recorder.setMuted(true);
    ASSERT_TRUE(input.push(Samples(400, 0.5f)));
    scheduler.advance(100ms);
    recorder.setMuted(false);
    ASSERT_TRUE(input.push(Samples(200, 0.5f)));
    scheduler.runPending();

    // 800 + 200 samples: the muted 400 are missing from the recording and from the chunk handler
    // alike, while the level falls to 0 instead of staying where it was.
    EXPECT_EQ(recorder.stop().size(), 1000u);
    EXPECT_EQ(handed, (std::vector<std::size_t>{800, 200}));
    EXPECT_EQ(levels, (std::vector<float>{1.0f, 0.0f, 1.0f})) << "the muted stretch reads 0";
}

TEST_F(RecorderTest, LevelsComeAtMostOncePerEightyMilliseconds)
{
    std::vector<float> levels;
    recorder.onLevel = [&levels](float level) { levels.push_back(level); };
    start();
    settle();
    const Samples chunk(160, 0.01f); // 10 ms each
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(input.push(chunk));
        scheduler.advance(10ms);
    }
    // 300 ms of chunks: levels at 0, 90, 180 and 270 ms.
    EXPECT_EQ(levels.size(), 4u);
    EXPECT_NEAR(levels.front(), AudioRecorder::level(chunk), 1e-6);
}

TEST_F(RecorderTest, ConvertsOtherFormatsToSixteenKilohertzMono)
{
    start();
    settle();
    // 48 kHz stereo: left 0.3, right 0.1 → mono 0.2 at a third of the frames.
    Samples stereo(2 * 4800);
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        stereo[i] = 0.3f;
        stereo[i + 1] = 0.1f;
    }
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(input.push(stereo, 48000, 2));
    const Samples samples = recorder.stop();
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000, 100);
    EXPECT_NEAR(samples[8000], 0.2f, 1e-3);
}

TEST_F(RecorderTest, EnsurePermissionAsksOnlyWhenUndecided)
{
    struct Case {
        AudioInput::Permission permission;
        bool grant;
        bool expected;
        int requests;
    };
    // The second field is what a request would be answered with. In the first two cases it
    // contradicts the standing permission, which shows that nobody was asked. The number of
    // requests adds up over the cases, hence 2 in the last one.
    for (const Case c :
        {Case{AudioInput::Permission::authorised, false, true, 0}, Case{AudioInput::Permission::denied, true, false, 0},
            Case{AudioInput::Permission::notDetermined, true, true, 1},
            Case{AudioInput::Permission::notDetermined, false, false, 2}}) {
        input.setPermission(c.permission, c.grant);
        std::optional<bool> answer;
        [](AudioRecorder& recorder, std::optional<bool>& answer)
            -> Task<void> { answer = co_await recorder.ensurePermission(); }(recorder, answer).detach();
        ASSERT_TRUE(scheduler.waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected);
        EXPECT_EQ(input.permissionRequests(), c.requests);
    }
}

/*
 * Builds a dictation controller and a keyboard monitor over simulated devices and drives them on a
 * virtual clock. The constructor prepares the simulated desktop, start() then makes the controller
 * and monitor, and the key, audio and clock methods act on them; perform() and run() turn short
 * text steps into those calls. The modifier methods share m_flags, which holds the modifiers down
 * at the moment. Results from worker threads reach the clock through settle(), which advanceTo()
 * calls around its 10 ms steps. start() has to come before the keys and times a test wants the
 * controller to see.
 */
#include "dictation/DictationFixture.h"

#include "settings/TestHome.h"

#include <fmt/format.h>

#include <cmath>
#include <sstream>
#include <unistd.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;

// Paths must point into a private home before the log is first used.
const bool homeReady = [] {
    testing::TestHome::get();
    return true;
}();

// Each mask joins the left and right device bits of one modifier, so that modifier() can see
// whether either side is still down before it clears the generic flag.
constexpr std::uint64_t optionKeys = KeyFlags::leftOptionDevice | KeyFlags::rightOptionDevice;
constexpr std::uint64_t controlKeys = KeyFlags::leftControlDevice | KeyFlags::rightControlDevice;
constexpr std::uint64_t shiftKeys = KeyFlags::leftShiftDevice | KeyFlags::rightShiftDevice;
constexpr std::uint64_t commandKeys = KeyFlags::leftCommandDevice | KeyFlags::rightCommandDevice;

} // namespace

std::int64_t DictationFixture::nextPasteboardStart()
{
    // The first fixture starts at 107000 and the second at 207000, so their counts stay apart as
    // long as one fixture uses fewer than 100000. The counter has no lock: fixtures are to be made
    // on one thread.
    static std::int64_t next = 7000;
    next += 100000;
    return next;
}

// startTime reads the scheduler, which works because the header declares scheduler before it;
// members are built in the order of their declaration, not of this list.
DictationFixture::DictationFixture()
    : startTime(scheduler.now())
{
    static_cast<void>(homeReady);
    microphone.setDevices({{"vmic", "Test Microphone"}}, AudioInput::CaptureDevice{"vmic", "Test Microphone"});
    audioDevices.setSources({AudioSource{1, "vmic", "Test Microphone", "usb", "", false}}, 1);
    speechAnalyzer.setSupported(false);
    workspace.setFrontmost(RunningApplication{1234, "org.example.Editor", "Editor", "editor", "Editor", ""});
    keyPoster.onPost = [this](const std::string& event) { posted.push_back(fmt::format("{:.2f} {}", now(), event)); };

    // mkdtemp writes the unique name over the six X characters, so the pattern has to be a
    // writable array and not a string literal.
    char pattern[] = "/tmp/tamblor-dictation-test.XXXXXX";
    speechFolder = ::mkdtemp(pattern);
    englishServer = std::make_unique<WhisperServer>(scheduler, pool, "english", speechFolder / "english.pid");
    multilingualServer
        = std::make_unique<WhisperServer>(scheduler, pool, "multilingual", speechFolder / "multilingual.pid");
    SpeechPlaces places;
    places.modelsDir = speechFolder / "models";
    places.tempDir = speechFolder;
    speech.reset(new SpeechRuntime{scheduler, pool, *englishServer, *multilingualServer, places, {}});
    pill = std::make_unique<RecordingPill>(scheduler);
    jobs = std::make_shared<TestJobs>(scheduler, startTime);
}

// The order matters. Running work is cancelled and its posted steps run while controller and
// monitor still exist; the monitor goes before the controller it reports to; the pool is drained
// before the servers stop and again afterwards, and the queues and the pool shut down last.
DictationFixture::~DictationFixture()
{
    if (controller) {
        controller->cancelEverything(false);
    }
    scheduler.runPending();
    monitor.reset();
    controller.reset();
    pool.waitForIdle();
    scheduler.runPending();
    englishServer->stop();
    multilingualServer->stop();
    pool.waitForIdle();
    scheduler.runPending();
    soundQueue.shutdown();
    mediaQueue.shutdown();
    pool.shutdown();
    // With an error code remove_all reports a failure here and doesn't throw out of the
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(speechFolder, error);
}

Config DictationFixture::defaults()
{
    Config config;
    config.ui.liveText = false;
    config.transcription.keepLoadedMinutes = 0;
    return config;
}

void DictationFixture::start(Config config, const std::string& hotkeyName, const std::optional<std::string>& noteName)
{
    // Kept because the state callback below reads holdSpaceToMute from it at each state change,
    // long after this method has returned.
    settings = config;
    // The braces fill Services by position, so this list has to follow the order of its members.
    // The overrides are looked at here and not again.
    DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
        pasteboard, mediaPlayers, analyzerOverride ? *analyzerOverride : speechAnalyzer, keyState,
        soundsOverride ? *soundsOverride : sounds, *speech, *pill, {}, cleanup, {}};
    services.text.accessibility = &accessibility;
    services.text.workspace = &workspace;
    services.text.keys = &keyPoster;
    services.text.pasteboard = &pasteboard;
    services.text.scheduler = &scheduler;
    services.text.background = &pool;
    // Returns at once: code that asks for a pause through this service doesn't hold up the test.
    services.text.pause = [](std::chrono::milliseconds) {};
    services.text.keyboardGrab = &keyboardGrab;
    services.text.ownPopup = &ownPopup;
    services.prepareSpeech
        = [this](const Config::Transcription&) { speechPreparations.push_back(fmt::format("{:.2f}", now())); };
    controller = DictationController::create(std::move(services), config, env);
    jobs->setController(controller);
    controller->setJobs(jobs);

    // The hotkey's name has to be one that parse() accepts, as the result is used unchecked. A
    // note name that doesn't parse just leaves the note key unset.
    const Hotkey hotkey = *Hotkey::parse(hotkeyName);
    const std::optional<Hotkey> note = noteName ? Hotkey::parse(*noteName) : std::nullopt;
    controller->applySettings(config, env, PersonalDictionary{}, hotkey, note);
    monitor = std::make_unique<KeyboardMonitor>(hotkey, keyEvents, scheduler);
    monitor->updateNoteHotkey(note);
    monitor->setDelegate(controller);
    std::optional<bool> running;
    monitor->start([&running](bool outcome) { running = outcome; });
    settle();
    // If the monitor gave no answer, running is still empty and this fails too. The assertion
    // leaves start() only; the calling test goes on.
    ASSERT_EQ(running, true);
    // As the shell does: Space mutes only hands-free recordings; Return is captured while a send
    // window is open.
    controller->onStateChange = [this](const DictationController::State& state) {
        stateChanges.push_back(fmt::format("{:.2f} {}", now(), state.description()));
        // Called for each state, so leaving a hands-free recording switches the muting off again.
        monitor->setSpaceMute(
            state == DictationController::State::recording(RecordingMode::handsFree) && settings.audio.holdSpaceToMute);
    };
    controller->enterCapture = [this](bool on) { monitor->setEnterCapture(on); };
}

double DictationFixture::now() const
{
    return scheduler.secondsSince(startTime);
}

Scheduler::TimePoint DictationFixture::timeAt(double at) const
{
    return startTime + DictationTimings::seconds(at);
}

// In steps of 10 ms, letting the worker threads answer in between, so that what they post back
// lands at the virtual time it belongs to.
void DictationFixture::advanceTo(double at)
{
    // The target is absolute. From 0 to 0.025 s the clock moves by 10, 10 and 5 ms; a time already
    // past moves nothing, but what is due still runs.
    const auto target = timeAt(at);
    settle();
    while (scheduler.now() < target) {
        scheduler.advance(std::min<Scheduler::Duration>(10ms, target - scheduler.now()));
        settle();
    }
}

// Work hops between the main thread and the worker queues (a posted step may start background
// work that posts back): settle until a round runs nothing new on the main thread.
void DictationFixture::settle()
{
    do {
        // Work held on a pool thread would keep the pool from becoming idle, and this wait would
        // not end. The two queues are waited for even then.
        if (!m_micHeld && !poolBusy) {
            pool.waitForIdle();
        }
        soundQueue.waitForIdle();
        mediaQueue.waitForIdle();
    } while (scheduler.runPending() > 0);
}

void DictationFixture::modifier(std::int64_t keyCode,
    std::uint64_t deviceBit,
    std::uint64_t flag,
    bool down,
    std::optional<double> eventTime)
{
    if (down) {
        m_flags |= deviceBit | flag;
    } else {
        // Letting go clears one side's device bit; the generic flag goes only when neither side is
        // down. With both Option keys held, releasing the right one leaves the left device bit and
        // so the option flag.
        m_flags &= ~deviceBit;
        for (const auto& [generic, devices] :
            {std::pair{KeyFlags::option, optionKeys}, std::pair{KeyFlags::control, controlKeys},
                std::pair{KeyFlags::shift, shiftKeys}, std::pair{KeyFlags::command, commandKeys}}) {
            if ((m_flags & devices) == 0) {
                m_flags &= ~generic;
            }
        }
    }
    // The key state changes before the event is sent, so whoever asks for it while handling the
    // event sees the new state.
    keyState.setFlags(m_flags);
    keyState.setKeyDown(keyCode, down);
    keyEvents.flagsChanged(keyCode, m_flags, eventTime ? timeAt(*eventTime) : scheduler.now());
    scheduler.runPending();
}

void DictationFixture::hotkey(bool down, std::optional<double> eventTime)
{
    // Presses Right Option whatever key start() was given. A test with another dictation key has
    // to press that one itself.
    modifier(KeyCodes::rightOption, KeyFlags::rightOptionDevice, KeyFlags::option, down, eventTime);
}

void DictationFixture::noteKey(bool down, std::optional<double> eventTime)
{
    modifier(KeyCodes::rightControl, KeyFlags::rightControlDevice, KeyFlags::control, down, eventTime);
}

void DictationFixture::leftControl(bool down)
{
    modifier(KeyCodes::leftControl, KeyFlags::leftControlDevice, KeyFlags::control, down);
}

void DictationFixture::leftSuper(bool down)
{
    modifier(KeyCodes::leftCommand, KeyFlags::leftCommandDevice, KeyFlags::command, down);
}

void DictationFixture::leftShift(bool down)
{
    modifier(KeyCodes::leftShift, KeyFlags::leftShiftDevice, KeyFlags::shift, down);
}

void DictationFixture::tapKey(std::int64_t keyCode)
{
    // Down and up carry the same time, and keyState isn't told: a tap shows in the events alone.
    keyEvents.keyDown(keyCode, m_flags, false, scheduler.now());
    keyEvents.keyUp(keyCode, m_flags, scheduler.now());
    scheduler.runPending();
}

void DictationFixture::escape()
{
    tapKey(KeyCodes::escape);
}

void DictationFixture::speak(double seconds)
{
    // One second is 16000 samples of a 440 Hz tone, handed over in one push. The clock isn't moved
    // by the length of the sound; the caller does that.
    const auto count = static_cast<std::size_t>(seconds * AudioRecorder::sampleRate);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    }
    // Recording starts before the microphone has finished opening on its worker thread.
    EXPECT_TRUE(scheduler.waitUntil([&] { return microphone.openStreams() > 0; }, std::chrono::seconds(20)))
        << "the microphone is not open";
    EXPECT_TRUE(microphone.push(samples)) << "the microphone is not open";
    scheduler.runPending();
}

void DictationFixture::silence(double seconds)
{
    const std::vector<float> samples(static_cast<std::size_t>(seconds * AudioRecorder::sampleRate), 0.0f);
    EXPECT_TRUE(microphone.push(samples)) << "the microphone is not open";
    scheduler.runPending();
}

void DictationFixture::holdMicrophone(bool held)
{
    // Set together with the simulated hold, or settle() would wait for the worker that is stuck
    // opening the microphone.
    m_micHeld = held;
    microphone.holdOpens(held);
}

void DictationFixture::perform(const std::string& action)
{
    std::istringstream words(action);
    std::string what;
    std::string how;
    words >> what >> how;
    std::string extra;
    words >> extra;
    // "hotkey down @0.40" gives what = hotkey, how = down and an event time of 0.40. A word other
    // than "down" counts as a release, and the event time is used by the hotkey and note steps
    // alone.
    const bool down = how == "down";
    const std::optional<double> eventTime
        = extra.starts_with("@") ? std::optional(std::stod(extra.substr(1))) : std::nullopt;
    // Has to come before the general hotkey branch, which would take "held" for a release. Only
    // the key state changes here; no event is sent.
    if (what == "hotkey" && how == "held") {
        keyState.setKeyDown(KeyCodes::rightOption, true);
    } else if (what == "hotkey") {
        hotkey(down, eventTime);
    } else if (what == "note") {
        noteKey(down, eventTime);
    } else if (what == "ctrl") {
        leftControl(down);
    } else if (what == "super") {
        leftSuper(down);
    } else if (what == "shift") {
        leftShift(down);
    } else if (what == "key") {
        tapKey(std::stoll(how));
    } else if (what == "escape") {
        escape();
    } else if (what == "space") {
        if (down) {
            keyEvents.keyDown(KeyCodes::space, m_flags, false, scheduler.now());
        } else {
            keyEvents.keyUp(KeyCodes::space, m_flags, scheduler.now());
        }
    } else if (what == "speak") {
        speak(std::stod(how));
    } else if (what == "silence") {
        silence(std::stod(how));
    } else if (what == "mic") {
        holdMicrophone(how == "hold");
    } else if (what == "keyboard") {
        keyboardGrab.setHeldElsewhere(how == "held");
    } else if (what == "menu") {
        keyboardGrab.setMenuOpen(how == "open");
    } else {
        ADD_FAILURE() << "unknown step " << action;
    }
    settle();
}

void DictationFixture::run(const std::vector<KeyStep>& steps, double until)
{
    // Steps have to be in order of time: one that lies before the current time is performed now,
    // as the clock doesn't go back.
    for (const KeyStep& step : steps) {
        advanceTo(step.at);
        perform(step.action);
    }
    advanceTo(until);
}

std::vector<std::string> DictationFixture::soundsPlayed()
{
    // Sounds are played on their own queue, so the list is complete only once that is idle. Sounds
    // played through soundsOverride aren't in it.
    soundQueue.waitForIdle();
    std::vector<std::string> names;
    for (const auto& play : sounds.played()) {
        names.push_back(play.name);
    }
    return names;
}

} // namespace tamblor::test

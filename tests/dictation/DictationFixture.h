#pragma once

#include "dictation/DictationController.h"
#include "dictation/RecordingPill.h"
#include "dictation/TestJobs.h"
#include "input/KeyboardMonitor.h"
#include "platform/sim/ScriptedSpeechAnalyzer.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAudioDeviceQuery.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimKeyEvents.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyState.h"
#include "platform/sim/SimMediaPlayers.h"
#include "platform/sim/SimKeyboardGrab.h"
#include "platform/sim/SimOwnPopup.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimWorkspace.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"
#include "settings/LogLines.h"
#include "support/VirtualScheduler.h"
#include "support/SerialQueue.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tamblor::test {

// The real controller and the real keyboard monitor on a virtual clock, with simulated keys,
// microphone, clipboard, media players, sounds and desktop, a recording pill and test jobs.
// Times are seconds since the fixture started; key events carry their own time.
struct KeyStep {
    double at = 0;
    std::string action;
};

class DictationFixture {
public:
    DictationFixture();
    virtual ~DictationFixture();
    DictationFixture(const DictationFixture&) = delete;
    DictationFixture& operator=(const DictationFixture&) = delete;

    // The settings every test starts from: the defaults, with a pill, sounds and no live words.
    static Config defaults();
    // Makes the controller and the monitor and hands the settings over (as the shell does).
    void start(Config settings = defaults(),
        const std::string& hotkey = "right_option",
        const std::optional<std::string>& noteKey = "right_control");

    // Moves the clock to `at` seconds, running what falls due on the way.
    void advanceTo(double at);
    double now() const;
    Scheduler::TimePoint timeAt(double at) const;
    // Lets the worker threads and queues finish (the microphone opening, sounds, media players)
    // and runs what they posted.
    void settle();

    // Keys, sent at the current time unless an event time is given.
    void hotkey(bool down, std::optional<double> eventTime = std::nullopt);
    void noteKey(bool down, std::optional<double> eventTime = std::nullopt);
    // A lone modifier key: its code, its device bit and its modifier flag.
    void modifier(std::int64_t keyCode,
        std::uint64_t deviceBit,
        std::uint64_t flag,
        bool down,
        std::optional<double> eventTime = std::nullopt);
    void leftControl(bool down);
    void leftSuper(bool down);
    void leftShift(bool down);
    // A plain key pressed and let go (with the modifiers held now).
    void tapKey(std::int64_t keyCode);
    void escape();

    // Speech-like audio (a loud tone) or silence into the open microphone.
    void speak(double seconds);
    void silence(double seconds);
    // The microphone takes until release to open (a sound server that does not answer).
    void holdMicrophone(bool held);
    // Work that holds a pool thread for long (a held transcription): settle() must not wait for
    // the pool then.
    bool poolBusy = false;

    // One step of a key script, at the current time:
    //   "hotkey down", "hotkey up", "hotkey down @0.40" (the event happened at 0.40 s),
    //   "hotkey held" (physically down, its event not delivered yet), "note down", "note up",
    //   "ctrl down", "ctrl up", "super down", "super up", "shift down", "shift up",
    //   "key 8" (a plain key), "escape", "space down", "space up",
    //   "speak 1.5", "silence 1.5", "mic hold", "mic release",
    //   "keyboard held", "keyboard free" (another program takes the whole keyboard, lets it go),
    //   "menu open", "menu closed" (a menu opens over the focused window, holding the keyboard or not).
    void perform(const std::string& action);
    // Performs each step at its time, then moves the clock on to `until`.
    void run(const std::vector<KeyStep>& steps, double until);

    // onStateChange calls, described, with their times: "1.00 recording(hold)".
    std::vector<std::string> stateChanges;
    std::vector<std::string> logged(const std::string& needle) const { return log.containing(needle); }
    std::vector<std::string> soundsPlayed();

    VirtualScheduler scheduler;
    Scheduler::TimePoint startTime;
    WorkerPool pool{&scheduler, 3, "dictation-test"};
    SerialQueue soundQueue{&scheduler, "test.sounds"};
    SerialQueue mediaQueue{&scheduler, "test.media"};
    SimAudioInput microphone;
    SimAudioDeviceQuery audioDevices;
    // Change counts of its own, so that earlier fixtures' writes (remembered process-wide as the
    // program's own) never match this one's.
    SimPasteboard pasteboard{nextPasteboardStart()};
    SimMediaPlayers mediaPlayers;
    ScriptedSpeechAnalyzer speechAnalyzer;
    SimKeyState keyState;
    SimSounds sounds;
    SimKeyEvents keyEvents;
    SimAccessibility accessibility;
    SimWorkspace workspace;
    SimKeyPoster keyPoster;
    // Another program holding the whole keyboard (an open menu), when the test says so.
    SimKeyboardGrab keyboardGrab;
    // The program's own pop-up, open when the test says so.
    SimOwnPopup ownPopup;
    std::filesystem::path speechFolder;
    std::unique_ptr<WhisperServer> englishServer;
    std::unique_ptr<WhisperServer> multilingualServer;
    std::unique_ptr<SpeechRuntime> speech;
    std::unique_ptr<RecordingPill> pill;
    std::shared_ptr<TestJobs> jobs;
    CleanupPort cleanup;
    Env env;
    // Real sounds in place of the simulated ones, when set before start().
    Sounds* soundsOverride = nullptr;
    // Another live speech analyser in place of the scripted one, when set before start().
    SpeechAnalyzer* analyzerOverride = nullptr;
    std::vector<std::string> speechPreparations;
    // Every key the focused application received from us ("ctrl+v", "Return"), with its time.
    std::vector<std::string> posted;

    std::shared_ptr<DictationController> controller;
    std::unique_ptr<KeyboardMonitor> monitor;
    Config settings;
    testing::LogLines log;

private:
    static std::int64_t nextPasteboardStart();

    std::uint64_t m_flags = 0;
    bool m_micHeld = false;
};

// The same, as a GoogleTest fixture.
class DictationTest : public ::testing::Test, public DictationFixture {};

} // namespace tamblor::test

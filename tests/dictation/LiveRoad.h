#pragma once

#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"

#include "cleanup/CleanupRuntime.h"
#include "cleanup/SpendTracker.h"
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
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"
#include "settings/DictationHistory.h"
#include "settings/StatsStore.h"
#include "support/QtScheduler.h"
#include "support/SerialQueue.h"
#include "support/WorkerPool.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tamblor::test {

class FixtureProcess;

// The dictation road as the app shell builds it, on the desktop test session (Xvfb, AT-SPI,
// PulseAudio with its virtual microphone): X11 keys and XTest sharing one record of our own key
// posts, the PulseAudio recorder, AT-SPI, the Qt clipboard, the pill window, kept-loaded speech
// servers, and the real cleaner and stores. Only the language model is a stand-in, at `cleanupHosts`.
// Needs a QApplication and the Qt main loop.
class LiveRoad {
public:
    // `poolThreads`: the program has as many as the machine has cores, 2 to 4.
    LiveRoad(std::filesystem::path folder, ApiHosts cleanupHosts, unsigned poolThreads = 3);
    ~LiveRoad();
    LiveRoad(const LiveRoad&) = delete;
    LiveRoad& operator=(const LiveRoad&) = delete;

    // Makes the controller, its jobs and the keyboard monitor. False (with `problem` set) when the
    // monitor does not start.
    bool start(const Config& config, const Env& env);
    // Keeps the local speech server loaded, as the program does between dictations.
    bool loadSpeechServer();
    // Focuses a fixture field and waits until the desktop reports it in front and focused.
    bool focus(FixtureProcess& fixture, const std::string& field, const std::string& role);
    // Holds Right Alt while espeak-ng says `words` into the virtual microphone (nothing: silence),
    // then lets go and waits until the job has ended. With `heldKey` (an X keycode, Left Control
    // for an edit) that key goes down first and up right after Right Alt.
    bool dictate(const std::optional<std::string>& words, std::optional<int> heldKey = std::nullopt);
    // Every log line written since the road was made.
    std::string logText() const;

    std::filesystem::path folder;
    std::string problem;
    std::chrono::steady_clock::time_point keyUpAt;

    QtScheduler scheduler;
    WorkerPool pool;
    // The speech runtime's executor (a test may time what runs there); the pool by default.
    Executor* speechExecutor = &pool;
    SerialQueue soundQueue{&scheduler, "test.sounds"};
    SerialQueue mediaQueue{&scheduler, "test.media"};
    std::shared_ptr<X11OwnKeyPosts> ownKeys = std::make_shared<X11OwnKeyPosts>();
    X11KeyEvents keyEvents{ownKeys};
    XTestKeyPoster keys{XTestKeyPoster::Pace{}, ownKeys, &keyEvents};
    X11Workspace workspace;
    AtspiAccessibility accessibility{workspace};
    X11KeyState keyState;
    std::shared_ptr<PulseConnection> connection = std::make_shared<PulseConnection>("Tamblor tests");
    PulseAudioInput microphone{connection};
    PulseAudioDevices audioDevices{connection};
    QtPasteboard pasteboard{scheduler};
    SimMediaPlayers players;
    ScriptedSpeechAnalyzer analyzer;
    // The live-words analyser the road uses (set before start()); the scripted one, switched off,
    // by default.
    SpeechAnalyzer* liveAnalyzer = &analyzer;
    SimSounds sounds;
    std::unique_ptr<WhisperServer> english;
    std::unique_ptr<WhisperServer> multilingual;
    std::unique_ptr<SpeechRuntime> speech;
    QtScreens screens;
    // The desktop services the jobs use; a test may put its own key poster in before start().
    TextDesktop desktop;
    std::unique_ptr<PillWindowController> pill;
    ScriptedOnDeviceModel onDevice;
    std::unique_ptr<CleanupRuntime> cleanup;
    std::unique_ptr<XdgApplicationIndex> applications = XdgApplicationIndex::forThisSession();
    HunspellSpellChecker spellChecker{"/usr/share/hunspell", "en_US"};
    std::unique_ptr<Inbox> inbox;
    std::unique_ptr<DictationHistory> history;
    std::unique_ptr<StatsStore> stats;
    MemoryUserDefaults defaults;
    std::unique_ptr<SpendTracker> spending;
    std::shared_ptr<DictationController> controller;
    std::shared_ptr<DictationJobRunner> runner;
    std::unique_ptr<KeyboardMonitor> monitor;

private:
    std::size_t m_logStart = 0;
};

// A generated speech model that hears `phrase` whatever it is given (tests/fixtures/make_test_model.py),
// made once in the build folder as "ggml-<name>.bin".
std::filesystem::path modelHearing(const std::string& name, const std::string& phrase);
// The one that hears "Hello from the test model.".
std::filesystem::path helloModel();

// Asks the fixture while the program's main loop keeps running: a fixture that is pasting asks
// the program for the clipboard, which only the main loop answers.
std::string ask(FixtureProcess& fixture, const std::string& command);
// Waits until the fixture's field holds `expected`; answers what it holds.
std::string waitForField(FixtureProcess& fixture, const std::string& field, const std::string& expected);

} // namespace tamblor::test

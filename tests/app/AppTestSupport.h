#pragma once

#include "app/Alerts.h"
#include "app/AppDelegate.h"
#include "app/ReadableWatch.h"
#include "app/ScriptedFilePanels.h"
#include "app/StatusItem.h"
#include "dictation/RecordingPill.h"
#include "dictation/TestJobs.h"
#include "platform/sim/MemorySecretStore.h"
#include "platform/sim/MemoryUserDefaults.h"
#include "platform/sim/ScriptedOnDeviceModel.h"
#include "platform/sim/ScriptedSpeechAnalyzer.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApplicationIndex.h"
#include "platform/sim/SimAudioDeviceQuery.h"
#include "platform/sim/SimAudioInput.h"
#include "platform/sim/SimGlobalHotKey.h"
#include "platform/sim/SimInstanceRegistry.h"
#include "platform/sim/SimKeyEvents.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyState.h"
#include "platform/sim/SimLanguageRecognizer.h"
#include "platform/sim/SimMediaPlayers.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/WordSetSpellChecker.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/VirtualScheduler.h"

#include <nlohmann/json.hpp>
#include "support/WorkerPool.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor::testing {

// Alerts answered by the test: each shown alert is recorded; it is answered from the scripted
// answers when there is one, else it waits for answer().
class ScriptedAlerts final : public Alerts {
public:
    explicit ScriptedAlerts(Scheduler& scheduler);

    Task<std::size_t> show(Alert alert, CancellationToken token) override;

    // Answers for the next alerts, in order.
    void script(std::vector<std::size_t> answers);
    // Answers the alert that waits; false when none does.
    bool answer(std::size_t button);
    bool isWaiting() const;
    // The messages of every alert shown so far, in order.
    std::vector<std::string> messages() const;
    const std::vector<Alert>& shown() const { return m_shown; }

private:
    struct Waiting;
    Scheduler& m_scheduler;
    std::vector<Alert> m_shown;
    std::deque<std::size_t> m_script;
    std::shared_ptr<Waiting> m_waiting;
};

// A status item that records what it was told.
class RecordingStatusItem final : public StatusItem {
public:
    void show() override { shown = true; }
    void hide() override { shown = false; }
    void setSymbol(StatusSymbol symbol) override { symbols.push_back(symbol); }

    bool shown = false;
    std::vector<StatusSymbol> symbols;
};

// Descriptors to watch, whose callbacks the test runs itself (after the events are queued).
class ManualReadableWatches final {
public:
    WatchReadable factory();
    // Runs the callback of every live watch; false when there is none.
    bool fire();

private:
    struct Entry;
    std::shared_ptr<std::vector<std::weak_ptr<Entry>>> m_entries
        = std::make_shared<std::vector<std::weak_ptr<Entry>>>();
};

// The application object on simulated services, a virtual clock and a private settings folder,
// with the real dictation controller, a recording pill and small test jobs behind it.
class AppFixture {
public:
    AppFixture();
    ~AppFixture();

    // A settings folder and log emptied for this fixture.
    const TestHome& home = freshHome();
    LogLines log;
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "app-test"};
    MemoryUserDefaults defaults;
    MemorySecretStore secrets;
    SimInstanceRegistry registry;
    SimProcesses processes{Processes::Identity{::getpid(), ::getuid(), "/usr/bin/tamblor", 1}};
    SimKeyEvents keyEvents;
    SimKeyState keyState;
    SimGlobalHotKey globalHotKeys{scheduler};
    SimAudioInput microphone;
    SimAudioDeviceQuery audioDevices;
    SimPasteboard pasteboard;
    SimMediaPlayers mediaPlayers;
    ScriptedSpeechAnalyzer speechAnalyzer;
    ScriptedOnDeviceModel onDeviceModel;
    SimSounds sounds;
    WordSetSpellChecker spellChecker{{{"en_US", {"hello", "world", "team", "the", "meeting", "notes"}}}};
    SimApplicationIndex applications;
    SimAccessibility accessibility;
    SimWorkspace workspace;
    SimKeyPoster keyPoster;
    test::RecordingPill pill{scheduler};
    std::shared_ptr<test::TestJobs> jobs = std::make_shared<test::TestJobs>(scheduler, scheduler.now());
    ScriptedAlerts alerts{scheduler};
    RecordingStatusItem statusItem;
    ScriptedFilePanels filePanels{scheduler};
    SimLanguageRecognizer languageRecognizer;
    ManualReadableWatches watches;
    // Whether desktop accessibility is on, switching it on (the program asks on a worker thread).
    std::function<bool()> switchOnAccessibility = [] { return true; };
    // The transcription settings handed to the live speech analyser, in order.
    std::vector<Config::Transcription> liveSpeechSettings;
    // The login item the application is made with; none unless the test sets one before make().
    LoginItem* loginItem = nullptr;
    ModelHost modelHost{"http://127.0.0.1:9", "nobody"};
    ApiHosts apiHosts{"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9"};
    RemoteHosts remoteHosts{"http://127.0.0.1:9/openai/v1/", "http://127.0.0.1:9/v1/"};
    // The update service and the copy an update replaces: the build's service and this test
    // program unless the test names a stand-in and an install folder of its own before make().
    UpdateService updateService = UpdateService::builtIn();
    std::optional<RunningCopy> runningCopy;
    // Set before make(): the recordings go to the program's own dictation jobs (as the program
    // makes them) instead of the small test jobs.
    bool programJobs = false;
    std::unique_ptr<AppDelegate> app;
    bool stopped = false;
    // How often the program said that it has started (AppServices::announceStarted).
    int startedAnnouncements = 0;

    std::filesystem::path configFile() const { return home.config / "config.json"; }
    // The value at a key path of config.json as it is on disk; null when a key is missing.
    nlohmann::ordered_json valueAt(const std::vector<std::string>& keyPath) const;
    // A launch after the first with every speech model in place: no alert comes at start.
    void settleFirstRun();
    // settleFirstRun(), with Groq at `baseUrl` (a stand-in's) as the only engine, a key for it, no
    // clean-up, and the program's own dictation jobs.
    void useGroqOnly(const std::string& baseUrl);
    // Makes the application object (the settings folder as the test left it).
    AppDelegate& make();
    // Makes it and runs the start sequence to its end, the first-run offers included, and waits
    // until the keys are read.
    AppDelegate& start();
    // Runs posted work until what the start asked for off the main thread (the keys, the microphone,
    // desktop accessibility, the sound devices) has been answered and put in force.
    void startAnswered();
    // The same without waiting for the keys (a keyring that doesn't answer).
    AppDelegate& startWhileTheKeysAreRead();
    // Runs posted work, waiting for the worker threads, until `done` holds.
    bool runUntil(const std::function<bool()>& done);
    // The same while the clock moves on 50 ms per 10 ms of real time (for waits on the clock
    // beside real processes).
    bool runWithClockUntil(const std::function<bool()>& done);
    // Runs posted work until the keys being read (after a load, a save or a change of the
    // keyring) are in force.
    void keysRead();
    // Lets the settings watcher read the events queued so far.
    void fileEvents();
    // Quits and waits for the stop sequence.
    void quit();
    // The dictation key (Right Alt) going down or up now.
    void hotkey(bool down);
    // Speech-like sound into the open microphone.
    void speak(double seconds);
    // "Settings reloaded" lines logged since the fixture was made.
    std::size_t reloads() const;

private:
    static const TestHome& freshHome();
    std::uint64_t m_flags = 0;
};

// Writes config.json through a temporary file renamed over it, as editors save.
void saveLikeAnEditor(const std::filesystem::path& file, const std::string& text);

} // namespace tamblor::testing

// The main thread's time for one settings control of the panel: the patch of config.json, the
// settings reload that hands the new values to every holder, and the panel's refresh, on the
// application object with simulated services and a real settings folder.
// Run: build/bench/bin/actions_bench
#include "app/AppDelegate.h"
#include "app/SettingsActions.h"
#include "dictation/RecordingPill.h"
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
#include "platform/sim/SimMediaPlayers.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/WordSetSpellChecker.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include "BenchTiming.h"

#include <fmt/format.h>

#include <unistd.h>

using namespace tamblor;
using namespace tamblor::bench;

namespace {

// Starts a complete AppDelegate without a desktop, then times 200 changes of the output language
// on it. main fills the settings folder, builds the services, and hands them to the application
// object. From then on main itself drives everything: it alternates between running the
// scheduler's posted work and waiting for the worker pool, both to get the start finished and to
// let the quit run out. The two small classes here take the places where a user or a tray would
// be, so no step waits on either.
class AnsweringAlerts final : public Alerts {
public:
    // Gives 0 for every alert at once, so code awaiting a choice goes straight on.
    Task<std::size_t> show(Alert, CancellationToken) override { co_return 0; }
};

class QuietStatusItem final : public StatusItem {
public:
    void show() override {}
    void hide() override {}
    void setSymbol(StatusSymbol) override {}
};

} // namespace

int main()
{
    const auto& home = testing::TestHome::get();
    home.reset();
    std::filesystem::create_directories(home.config / "models");
    // Each catalogue entry gets a file of five bytes under its own file name; the content is not a
    // real model.
    for (const SpeechModel& model : SpeechModel::catalogue())
        Files::writeAtomically(home.config / "models" / model.fileName(), "model");
    // A settings file of a user who has changed a few things.
    Files::writeAtomically(home.config / "config.json",
        R"({"hotkey": "right_option", "transcription": {"engine": "groq", "languageMode": "auto"},
  "cleanup": {"enabled": true, "provider": "openrouter", "openrouterFavorites": ["a/one", "b/two"]},
  "notes": {"customActions": [{"name": "Tweet", "instruction": "Short", "model": ""}]}})");

    // The services are locals declared before the application object, so they are destroyed after
    // it. The scheduler comes before the pool for the same reason, as the pool keeps its address.
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "actions-bench"};
    MemoryUserDefaults defaults;
    defaults.setValue("didShowWelcome", true);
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
    WordSetSpellChecker spellChecker{{{"en_US", {"hello"}}}};
    SimApplicationIndex applications;
    SimAccessibility accessibility;
    SimWorkspace workspace;
    SimKeyPoster keyPoster;
    test::RecordingPill pill{scheduler};
    AnsweringAlerts alerts;
    QuietStatusItem statusItem;
    SpeechPlaces places;
    // The same folder that received the model files above.
    places.modelsDir = home.config / "models";
    places.tempDir = home.root / "tmp";
    std::filesystem::create_directories(places.tempDir);
    // Points at the same simulated objects that AppServices gets below, so text insertion and the
    // rest of the program share one pasteboard and one workspace.
    TextDesktop text;
    text.accessibility = &accessibility;
    text.workspace = &workspace;
    text.keys = &keyPoster;
    text.pasteboard = &pasteboard;
    text.scheduler = &scheduler;
    text.background = &pool;
    // Returns at once, so a requested pause adds no real time to a measurement.
    text.pause = [](std::chrono::milliseconds) {};

    AppDelegate app(AppServices{.scheduler = scheduler,
        .pool = pool,
        .defaults = defaults,
        .secrets = secrets,
        .registry = registry,
        .processes = processes,
        .keyEvents = keyEvents,
        .keyState = keyState,
        .globalHotKeys = globalHotKeys,
        .microphone = microphone,
        .audioDevices = audioDevices,
        .pasteboard = pasteboard,
        .mediaPlayers = mediaPlayers,
        .speechAnalyzer = speechAnalyzer,
        .onDeviceModel = onDeviceModel,
        .sounds = sounds,
        .spellChecker = spellChecker,
        .applications = applications,
        .text = text,
        .pill = pill,
        .alerts = alerts,
        .statusItem = statusItem,
        .watchReadable = [](int, std::function<void()>) { return std::make_unique<ReadableWatch>(); },
        .calendar = Calendar("UTC", Calendar::Weekday::Monday),
        .speechPlaces = places,
        .modelHost = {"http://127.0.0.1:9", "nobody"},
        .apiHosts = {"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9"},
        .remoteHosts = {},
        .makeJobs = {},
        .startWatchdog = {},
        .announceRunning = {},
        .announceStarted = {},
        .switchOnAccessibility = [] { return true; }});
    bool started = false;
    // The delegate and the flag are parameters rather than captures, so the coroutine does not
    // depend on the lambda object; both refer to locals of main that outlive the start.
    auto start = [](AppDelegate& delegate, bool& done) -> Task<void> {
        co_await delegate.start();
        done = true;
    };
    // Once detached, the task has no owner to ask, so the flag is the only sign that the start has
    // finished.
    start(app, started).detach();
    // Worker results may post new work to the scheduler, hence the alternation. The limit of 2000
    // rounds turns a start that never finishes into an error exit instead of a hang.
    for (int i = 0; i < 2000 && !started; ++i) {
        scheduler.runPending();
        pool.waitForIdle();
    }
    // The loop can end right after a wait for the pool; this clears what is still posted, so it
    // does not count towards the first timed run.
    scheduler.runPending();
    if (!started) {
        fmt::print("the application object didn't start\n");
        return 1;
    }

    // One control: the "Type in" row switching between two languages, as a user clicks it.
    SettingsActions& actions = app.partsForTests().settingsActions;
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        const auto began = Clock::now();
        // Even runs set "de" and odd runs "en", so from the second run on each call changes the
        // value set by the one before.
        actions.setOutputLanguage(i % 2 == 0 ? "de" : "en");
        // Inside the timed span, because work the change posts to the main thread is part of its
        // cost. The pool is not waited for here.
        scheduler.runPending();
        times.push_back(ms(Clock::now() - began));
    }
    // With 200 times sorted, the median is index 100, the 90th percentile index 180, and a share
    // of 1.0 gives index 200, which percentile limits to 199, the largest.
    fmt::print(
        "settings control (patch + reload + panel refresh), {} runs: median {:.2f} ms, 90th percentile {:.2f} ms, "
        "max {:.2f} ms (goal: median <= 20 ms)\n",
        times.size(), median(times), percentile(times, 0.9), percentile(times, 1.0));

    app.requestQuit("bench");
    // No flag reports the end of the quit, so all 2000 rounds run before the locals are destroyed.
    for (int i = 0; i < 2000; ++i) {
        scheduler.runPending();
        pool.waitForIdle();
    }
    return 0;
}

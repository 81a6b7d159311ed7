#include "app/AppTestSupport.h"

#include "platform/KeyEvents.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

namespace tamblor::testing {

// One alert on show, shared by the suspended show(), answer() and the cancel callback. It ends
// either answered or cancelled, and whichever is set first wins. `handle` is null until the
// coroutine has suspended.
struct ScriptedAlerts::Waiting {
    std::coroutine_handle<> handle;
    std::optional<std::size_t> answer;
    bool cancelled = false;
    CancellationRegistration registration;
};

ScriptedAlerts::ScriptedAlerts(Scheduler& scheduler)
    : m_scheduler(scheduler)
{
}

// Takes the next scripted answer if there is one; otherwise the alert stays up until answer() or
// the token ends it. A token that has already fired throws before the alert is recorded, so it
// doesn't appear in messages().
Task<std::size_t> ScriptedAlerts::show(Alert alert, CancellationToken token)
{
    token.throwIfCancelled();
    m_shown.push_back(std::move(alert));
    auto waiting = std::make_shared<Waiting>();
    if (!m_script.empty()) {
        waiting->answer = m_script.front();
        m_script.pop_front();
    } else {
        m_waiting = waiting;
        Scheduler* scheduler = &m_scheduler;
        // The callback is held through `registration` by the Waiting itself, so a strong pointer
        // in it would keep both alive forever.
        std::weak_ptr<Waiting> weak = waiting;
        waiting->registration = token.onCancel([scheduler, weak] {
            scheduler->post([weak] {
                const auto live = weak.lock();
                // An answer given between the cancel and this turn wins. Without the check the
                // coroutine would be resumed twice, once here and once by answer().
                if (!live || live->answer || live->cancelled)
                    return;
                live->cancelled = true;
                if (live->handle)
                    live->handle.resume();
            });
        });
    }
    struct Awaiter {
        std::shared_ptr<Waiting> waiting;
        Scheduler& scheduler;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            waiting->handle = handle;
            if (waiting->answer) // scripted: answered on the next turn, like a real alert
                scheduler.post([handle] { handle.resume(); });
        }
        void await_resume() const {}
    };
    // Named first: g++ 12 destroys a temporary inside a co_await expression twice.
    Awaiter awaiter{waiting, m_scheduler};
    co_await awaiter;
    // A later alert may have taken the place meanwhile, and it must stay answerable.
    if (m_waiting == waiting)
        m_waiting.reset();
    if (waiting->cancelled)
        throw Cancelled();
    co_return *waiting->answer;
}

// Answers are used in the order given, one for each alert shown later. An alert already waiting
// doesn't take one; it needs answer().
void ScriptedAlerts::script(std::vector<std::size_t> answers)
{
    m_script.insert(m_script.end(), answers.begin(), answers.end());
}

// Returns false when no alert is waiting. The answer counts at once, so a second call returns
// false, but show() goes on only when the scheduler next runs.
bool ScriptedAlerts::answer(std::size_t button)
{
    const auto waiting = m_waiting;
    if (!waiting || waiting->answer || waiting->cancelled || !waiting->handle)
        return false;
    waiting->answer = button;
    m_scheduler.post([waiting] { waiting->handle.resume(); });
    return true;
}

bool ScriptedAlerts::isWaiting() const
{
    return m_waiting && !m_waiting->answer && !m_waiting->cancelled;
}

// Alerts already answered or cancelled are included, in the order shown.
std::vector<std::string> ScriptedAlerts::messages() const
{
    std::vector<std::string> result;
    for (const Alert& alert : m_shown)
        result.push_back(alert.message);
    return result;
}

struct ManualReadableWatches::Entry final : ReadableWatch {
    std::function<void()> onReadable;
};

// The descriptor is ignored: only fire() makes a watch readable. Destroying the returned handle
// gives up its entry, and fire() then passes over it.
WatchReadable ManualReadableWatches::factory()
{
    return [entries = m_entries](int, std::function<void()> onReadable) -> std::unique_ptr<ReadableWatch> {
        auto entry = std::make_shared<Entry>();
        entry->onReadable = std::move(onReadable);
        entries->push_back(entry);
        // The handle owns the entry; the list only sees it while it lives.
        struct Handle final : ReadableWatch {
            std::shared_ptr<Entry> entry;
        };
        auto handle = std::make_unique<Handle>();
        handle->entry = std::move(entry);
        return handle;
    };
}

bool ManualReadableWatches::fire()
{
    bool any = false;
    // A callback may add a watch, which would invalidate a loop over the list itself, so a copy is
    // walked. The locked pointer keeps an entry alive if its callback destroys the handle.
    const auto entries = *m_entries;
    for (const auto& weak : entries) {
        if (const auto entry = weak.lock()) {
            entry->onReadable();
            any = true;
        }
    }
    return any;
}

const TestHome& AppFixture::freshHome()
{
    const TestHome& home = TestHome::get();
    home.reset();
    return home;
}

// Describes a machine with one permitted microphone, the same "vmic" in both device lists, no
// system speech recognition or on-device model, and an editor in front.
AppFixture::AppFixture()
{
    microphone.setDevices({{"vmic", "Virtual Mic"}}, AudioInput::CaptureDevice{"vmic", "Virtual Mic"});
    microphone.setPermission(AudioInput::Permission::authorised);
    audioDevices.setSources({AudioSource{1, "vmic", "Virtual Mic", "usb", "", false}}, 1);
    speechAnalyzer.setSupported(false);
    onDeviceModel.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
    workspace.setFrontmost(RunningApplication{1234, "org.example.Editor", "Editor", "editor", "Editor", ""});
}

AppFixture::~AppFixture()
{
    if (app && !app->isQuitting())
        quit();
    // As the program ends: the jobs still under way resume and the pool is waited for while the
    // application still exists (a job resumed after it would write into freed memory).
    scheduler.runPending();
    pool.shutdown();
    // What the pool finished during the shutdown may have posted more work, which must run before
    // the delegate goes.
    scheduler.runPending();
    app.reset();
}

// Call this before make(), which reads `programJobs`. With the fallback and the cleanup off, a
// dictation depends on the one service at `baseUrl`.
void AppFixture::useGroqOnly(const std::string& baseUrl)
{
    remoteHosts.groqBase = baseUrl;
    programJobs = true;
    settleFirstRun();
    Files::writeAtomically(configFile(),
        R"({"transcription": {"engine": "groq", "fallbackToLocal": false}, "cleanup": {"enabled": false}})");
    Files::writeAtomically(home.config / ".env", "GROQ_API_KEY=gsk_testkey0123456789\n");
}

// The model files hold only a placeholder word, enough where a file's presence counts but not for
// loading one.
void AppFixture::settleFirstRun()
{
    defaults.setValue("didShowWelcome", true);
    std::filesystem::create_directories(home.config / "models");
    for (const SpeechModel& model : SpeechModel::catalogue())
        Files::writeAtomically(home.config / "models" / model.fileName(), "model");
}

AppDelegate& AppFixture::make()
{
    SpeechPlaces places;
    places.toolsDir = home.root / "no-programs";
    places.modelsDir = home.config / "models";
    places.tempDir = home.root / "tmp";
    std::filesystem::create_directories(places.tempDir);
    TextDesktop text;
    text.accessibility = &accessibility;
    text.workspace = &workspace;
    text.keys = &keyPoster;
    text.pasteboard = &pasteboard;
    text.scheduler = &scheduler;
    text.background = &pool;
    // The pauses take no time, so a test doesn't wait for them.
    text.pause = [](std::chrono::milliseconds) {};
    decltype(AppServices::makeJobs) makeJobs;
    // Unless the program's own jobs are wanted, each controller is handed to the fixture's single
    // jobs object, where a test can reach it.
    if (!programJobs) {
        makeJobs = [jobs = jobs](const std::shared_ptr<DictationController>& controller) {
            jobs->setController(controller);
            return jobs;
        };
    }
    // The calendar is fixed to UTC and Monday so that dates don't depend on the machine. The hooks
    // that capture `this` record into the fixture, which outlives the delegate.
    app = std::make_unique<AppDelegate>(AppServices{
        .scheduler = scheduler,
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
        .watchReadable = watches.factory(),
        .calendar = Calendar("UTC", Calendar::Weekday::Monday),
        .speechPlaces = places,
        .modelHost = modelHost,
        .apiHosts = apiHosts,
        .remoteHosts = remoteHosts,
        .makeJobs = makeJobs,
        .startWatchdog = {},
        .announceRunning = {},
        .announceStarted = [this] { ++startedAnnouncements; },
        .switchOnAccessibility = [this] { return switchOnAccessibility(); },
        .liveSpeechSettings = [this](const Config::Transcription& settings) { liveSpeechSettings.push_back(settings); },
        .filePanels = &filePanels,
        .languageRecognizer = &languageRecognizer,
        .loginItem = loginItem,
        .updateService = updateService,
        .runningCopy = runningCopy,
    });
    app->onStopped = [this] { stopped = true; };
    return *app;
}

// To see the program before its keys are in force, use startWhileTheKeysAreRead() instead.
AppDelegate& AppFixture::start()
{
    startWhileTheKeysAreRead();
    // The keys the keyring and .env give are in force.
    keysRead();
    return *app;
}

// The second run is for what the last answer posted.
void AppFixture::startAnswered()
{
    scheduler.runPending();
    runUntil([&] { return !app->awaitsAnswersForTests(); });
    scheduler.runPending();
}

// Uses the delegate a test has already made, or makes one.
AppDelegate& AppFixture::startWhileTheKeysAreRead()
{
    if (!app)
        make();
    // Shared because the detached coroutine may outlive this call if the wait gives up. The lambda
    // captures nothing and takes parameters, which are copied into the coroutine's frame, while
    // captures would die with the lambda.
    auto done = std::make_shared<bool>(false);
    auto run = [](AppDelegate& delegate, std::shared_ptr<bool> finished) -> Task<void> {
        co_await delegate.start();
        *finished = true;
    };
    run(*app, done).detach();
    // The start has ended, and the first-run offers (posted by it) have run as far as they can.
    runUntil([&] { return *done; });
    scheduler.runPending();
    return *app;
}

// Doesn't advance the scheduler's clock itself; for work that depends on timers use
// runWithClockUntil().
bool AppFixture::runUntil(const std::function<bool()>& done)
{
    return scheduler.waitUntil(done, std::chrono::seconds(20));
}

// The clock follows real time: what is waited for comes from other programs, and the program's
// own time limits for them (a server's start, say) must not run out faster than they would.
bool AppFixture::runWithClockUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < limit) {
        if (scheduler.waitUntil(done, std::chrono::milliseconds(10)))
            return true;
        // Two turns of 10 and 13 ms move the clock by 23 ms in all. The same reading becomes
        // `last`, so the time spent in advance() counts in the next step.
        const auto now = std::chrono::steady_clock::now();
        scheduler.advance(std::chrono::duration_cast<Scheduler::Duration>(now - last));
        last = now;
    }
    // The last advance may have made it true just as the limit passed.
    return done();
}

// Reads the file afresh on each call. With {"ui": {"sounds": false}}, the path ui, sounds gives
// false, and one key further gives null because false is not an object. A missing key and a stored
// null look the same.
nlohmann::ordered_json AppFixture::valueAt(const std::vector<std::string>& keyPath) const
{
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(Files::read(configFile()));
    for (const std::string& key : keyPath) {
        if (!value.is_object() || !value.contains(key))
            return nullptr;
        value = value[key];
    }
    return value;
}

// The last run lets work posted at the end of the reading take effect.
void AppFixture::keysRead()
{
    scheduler.runPending();
    runUntil([&] { return !app->readingKeysForTests(); });
    scheduler.runPending();
}

void AppFixture::fileEvents()
{
    watches.fire();
    scheduler.runPending();
}

// Quitting goes on after requestQuit() returns; `stopped` is set by the callback that make()
// installs.
void AppFixture::quit()
{
    app->requestQuit("test");
    runUntil([this] { return stopped; });
}

void AppFixture::hotkey(bool down)
{
    if (down)
        m_flags |= KeyFlags::rightOptionDevice | KeyFlags::option;
    else
        m_flags &= ~(KeyFlags::rightOptionDevice | KeyFlags::option);
    // The state is set before the event is sent, so a handler that looks up the key finds it
    // agreeing with the event.
    keyState.setFlags(m_flags);
    keyState.setKeyDown(KeyCodes::rightOption, down);
    keyEvents.flagsChanged(KeyCodes::rightOption, m_flags, scheduler.now());
    scheduler.runPending();
}

void AppFixture::speak(double seconds)
{
    // A fraction of a sample is dropped. The samples form a steady 440 Hz tone at 0.3 of full
    // scale, so the recording isn't silent.
    const auto count = static_cast<std::size_t>(seconds * AudioRecorder::sampleRate);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    // Recording starts before the microphone has finished opening on its worker thread.
    EXPECT_TRUE(runUntil([&] { return microphone.openStreams() > 0; })) << "the microphone is not open";
    EXPECT_TRUE(microphone.push(samples)) << "the microphone is not open\n" << log.all();
    scheduler.runPending();
}

// Counts every reload logged so far, so compare it with an earlier count.
std::size_t AppFixture::reloads() const
{
    return log.containing("[INFO] Settings reloaded:").size();
}

// The rename puts a new file under the old name, so a watch on the old file itself would miss
// later changes. The temporary file is in the same folder because a rename can't cross file
// systems.
void saveLikeAnEditor(const std::filesystem::path& file, const std::string& text)
{
    const auto temporary = file.parent_path() / (file.filename().string() + ".swp");
    Files::writeAtomically(temporary, text);
    std::filesystem::rename(temporary, file);
}

} // namespace tamblor::testing

// Run inside tests/desktop/session: build/bench/bin/job_bench [runs] [busy processes]
//                                  build/bench/bin/job_bench escape [rounds] (on two cores: taskset -c 0,1)
// The main road, timed: Right Alt released on the X server while the kept-loaded whisper-server
// (a generated model of the test size) holds its model, up to the text in the Qt fixture's field.
// With busy processes (a CPU load the benchmark adds itself) the runs alternate between 8 threads
// for the transcription whatever the load (before: what the default gave on 8 cores) and the
// default (after: the cores the load leaves idle), and key-up to text is given for each.
// Each run is split into the /inference exchange with the server (timed where it runs: on an HTTP
// transfer thread, as work the speech runtime waits for), the fixture's own handling of the paste
// (Ctrl+V out to the text in its field) and the program's own overhead: everything else from the
// key-up reaching the program to Ctrl+V going out. The road has no deliberate wait with these
// settings (the clipboard is not restored and no send phrase is said); one would count as
// overhead. A run whose exchange is not seen is named: its overhead would be the whole time.
// Goal: a median overhead of 10 ms or less.
// The escape mode: a dictation with live words on (the program's own live analyser: a whisper-server
// of the recording's own) and a worker pool of two threads, as on a machine with two cores; Escape
// while it records, then at once a new dictation. Timed: Escape to "Cancelled" on the pill, and the
// new dictation's key-up to its text in the Qt fixture's field.
#include "BenchKeyDelegate.h"
#include "BenchLoad.h"
#include "BenchTiming.h"
#include "dictation/LiveRoad.h"
#include "platform/XTestClient.h"
#include "recognition/SpeechPlaces.h"
#include "recognition/WhisperLiveAnalyzer.h"

#include "fixtures/text-fixture/FixtureProcess.h"
#include "platform/QtEventLoop.h"
#include "support/Executor.h"
#include "TestPaths.h"

#include <QApplication>

#include <cstdlib>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <variant>
#include <thread>
#include <vector>

using namespace tamblor;
using namespace tamblor::test;
using namespace tamblor::bench;
using namespace std::chrono_literals;

namespace {

// An executor of the road, timing every piece of work it runs on its threads and every piece of
// work that waits elsewhere on its behalf (keepBusy): the speech runtime's /inference exchange
// runs on an HTTP transfer thread of its own and counts as the runtime's work while it lasts.
class TimedExecutor final : public Executor {
public:
    using Spans = std::vector<std::pair<Clock::time_point, Clock::time_point>>;

    TimedExecutor(Executor& inner, Scheduler* scheduler)
        : Executor(scheduler)
        , m_inner(inner)
    {
    }
    void execute(std::function<void()> fn) override
    {
        m_inner.execute([this, fn = std::move(fn)] {
            const auto start = Clock::now();
            fn();
            const auto end = Clock::now();
            std::lock_guard lock(m_mutex);
            m_work.emplace_back(start, end);
        });
    }
    std::shared_ptr<void> keepBusy() override
    {
        const auto start = Clock::now();
        return std::shared_ptr<void>(nullptr, [this, start, inner = m_inner.keepBusy()](void*) mutable {
            const auto end = Clock::now();
            {
                std::lock_guard lock(m_mutex);
                m_waits.emplace_back(start, end);
            }
            inner.reset();
        });
    }
    // Each piece of work on the executor's threads, or waiting elsewhere, that started after
    // `from`: (start, length) in ms from `from`.
    std::vector<std::pair<double, double>> workSince(Clock::time_point from) const { return since(m_work, from); }
    std::vector<std::pair<double, double>> waitsSince(Clock::time_point from) const { return since(m_waits, from); }
    // The longest piece that waited elsewhere and started after `from`.
    Clock::duration longestWaitSince(Clock::time_point from) const
    {
        std::lock_guard lock(m_mutex);
        Clock::duration longest{};
        for (const auto& [start, end] : m_waits) {
            if (start >= from) {
                longest = std::max(longest, end - start);
            }
        }
        return longest;
    }

private:
    std::vector<std::pair<double, double>> since(const Spans& spans, Clock::time_point from) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<double, double>> pieces;
        for (const auto& [start, end] : spans) {
            if (start >= from) {
                pieces.emplace_back(ms(start - from), ms(end - start));
            }
        }
        return pieces;
    }

    Executor& m_inner;
    mutable std::mutex m_mutex;
    Spans m_work;
    Spans m_waits;
};

// The X key poster, noting when Ctrl+V has gone out.
class TimedKeys final : public KeyPoster {
public:
    explicit TimedKeys(KeyPoster& inner)
        : m_inner(inner)
    {
    }
    Result postShortcut(Shortcut shortcut) override
    {
        const Result result = m_inner.postShortcut(shortcut);
        pastedAt = Clock::now().time_since_epoch().count();
        return result;
    }
    void postReturn() override { m_inner.postReturn(); }
    void postDelete() override { m_inner.postDelete(); }
    void typeThen(const std::vector<std::string>& chunks,
        std::chrono::milliseconds pause,
        bool throughGrab,
        std::function<void(Typing)> done) override
    {
        m_inner.typeThen(chunks, pause, throughGrab, std::move(done));
    }
    void waitUntilPosted() override { m_inner.waitUntilPosted(); }

    std::atomic<Clock::rep> pastedAt = 0;

private:
    KeyPoster& m_inner;
};

// Forwards the monitor's calls to the controller, noting when the key-up reaches the program.
class TimedRelease final : public ForwardingKeyDelegate {
public:
    using ForwardingKeyDelegate::ForwardingKeyDelegate;
    void hotkeyReleased() override
    {
        releasedAt = Clock::now();
        ForwardingKeyDelegate::hotkeyReleased();
    }

    Clock::time_point releasedAt;
};

struct Row {
    std::string name;
    std::vector<double> values = {};
};

// The local engine in English with the test model kept loaded; no sounds, no cleanup.
Config localEnglishConfig(bool liveText)
{
    Config config;
    config.ui.sounds = false;
    config.ui.liveText = liveText;
    config.cleanup.enabled = false;
    config.transcription.engine = "local";
    config.transcription.languageMode = "english";
    config.transcription.whisperBinary = std::string(tamblor::testPartsDir()) + "/whisper-cli";
    config.transcription.localModel = helloModel().string();
    config.transcription.keepLoadedMinutes = 30;
    return config;
}

constexpr int xRightAlt = 108;
constexpr int xEscape = 9;

// Right Alt held while espeak-ng says `words` into the virtual microphone (the road's own way).
bool holdAndSpeak(LiveRoad& road, testing::XTestClient& keys, const std::filesystem::path& speech)
{
    keys.key(xRightAlt, true);
    if (!testing::runEventsUntil([&] { return road.controller->micName() == "VirtualMic"; }, 10s))
        return false;
    if (!testing::runEventsUntil([&] { return road.controller->recorder().samples().size() > 8000; }, 10s))
        return false;
    const std::size_t wanted = road.controller->recorder().samples().size() + AudioRecorder::loadSamples(speech).size()
        + AudioRecorder::sampleRate / 4;
    std::atomic<bool> played = false;
    std::thread player([&] {
        std::system(("paplay --device=vsink '" + speech.string() + "'").c_str());
        played = true;
    });
    testing::runEventsUntil([&] { return played.load(); }, 30s);
    player.join();
    return testing::runEventsUntil([&] { return road.controller->recorder().samples().size() >= wanted; }, 10s);
}

int escapeAndAgain(const std::filesystem::path& folder, int rounds)
{
    SpeechPlaces places;
    places.toolsDir = tamblor::testPartsDir();
    places.modelsDir = folder / "models";
    places.tempDir = folder;
    WhisperLiveAnalyzer live(places); // outlives the road, whose live words use it to the end
    LiveRoad road(folder, ApiHosts{}, 2);
    road.liveAnalyzer = &live;
    const Config config = localEnglishConfig(true);
    live.setSettings(config.transcription);
    if (!road.start(config, Env{}) || !road.loadSpeechServer()) {
        fmt::print(stderr, "could not start: {}\n", road.problem);
        return 1;
    }
    FixtureProcess fixture;
    if (!road.focus(fixture, "line", "AXTextField")) {
        fmt::print(stderr, "the fixture's field did not take the focus\n");
        return 1;
    }
    const auto first = folder / "first.wav";
    const auto second = folder / "second.wav";
    if (std::system(("espeak-ng -s 140 -w '" + first.string()
            + "' 'this is a longer recording that the user will cancel with escape' && espeak-ng -s 140 -w '"
            + second.string() + "' 'hello there'")
                        .c_str())
        != 0) {
        fmt::print(stderr, "espeak-ng failed\n");
        return 1;
    }
    const std::string expected = FixtureProcess::quoted("Hello from the test model. ");
    Row cancelled{"Escape to \"Cancelled\" on the pill"}, text{"next key-up to text in the field"};
    testing::XTestClient keys;
    for (int round = 0; round < rounds; ++round) {
        fixture.command("set line \"\"");
        if (!holdAndSpeak(road, keys, first)) {
            fmt::print(stderr, "round {}: the first recording did not take the speech\n", round);
            break;
        }
        const auto escape = Clock::now();
        keys.key(xEscape, true);
        keys.key(xEscape, false);
        const bool shown = testing::runEventsUntil(
            [&] {
                const auto* message = std::get_if<PillModel::Message>(&road.pill->model().phase());
                return message && message->text == "Cancelled";
            },
            10s);
        const auto shownAt = Clock::now();
        keys.key(xRightAlt, false);
        if (!shown || !holdAndSpeak(road, keys, second)) {
            fmt::print(stderr, "round {}: {}\n", round, shown ? "the second recording failed" : "no Cancelled");
            break;
        }
        const auto up = Clock::now();
        keys.key(xRightAlt, false);
        std::atomic<bool> stop = false;
        std::atomic<Clock::rep> landedAt = 0;
        std::thread watcher([&] {
            while (!stop) {
                if (fixture.command("get line") == expected) {
                    landedAt = Clock::now().time_since_epoch().count();
                    return;
                }
            }
        });
        testing::runEventsUntil([&] { return landedAt.load() != 0; }, 20s);
        stop = true;
        watcher.join();
        testing::runEventsUntil([&] { return road.controller->state() == DictationController::State::idle(); }, 20s);
        if (landedAt == 0) {
            fmt::print(stderr, "round {}: the text did not land\n", round);
            continue;
        }
        cancelled.values.push_back(ms(shownAt - escape));
        text.values.push_back(ms(Clock::time_point(Clock::duration(landedAt.load())) - up));
    }
    double load[1] = {0};
    ::getloadavg(load, 1);
    fmt::print("{} rounds, live words on, worker pool of 2, load {:.1f}\n", text.values.size(), load[0]);
    fmt::print("{:<40} {:>9} {:>9} {:>9}\n", "", "median", "p90", "max");
    for (const Row* row : {&cancelled, &text}) {
        fmt::print("{:<40} {:>7.1f}ms {:>7.1f}ms {:>7.1f}ms\n", row->name, percentile(row->values, 0.5),
            percentile(row->values, 0.9), percentile(row->values, 1.0));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "escape") {
        char pattern[] = "/tmp/tamblor-escape-bench.XXXXXX";
        const std::filesystem::path folder = ::mkdtemp(pattern);
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
        const int status = escapeAndAgain(folder, argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        return status;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int busyCount = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    char pattern[] = "/tmp/tamblor-job-bench.XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    // The program's log goes to the bench's own folder.
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    {
        // Made before the road and gone after it: the road uses them until its very end.
        std::unique_ptr<TimedExecutor> timedWork;
        std::unique_ptr<TimedKeys> timedKeys;
        std::unique_ptr<TimedExecutor> timedDesktop;
        LiveRoad road(folder, ApiHosts{});
        timedDesktop = std::make_unique<TimedExecutor>(road.pool, &road.scheduler);
        road.desktop.background = timedDesktop.get();
        timedWork = std::make_unique<TimedExecutor>(road.pool, &road.scheduler);
        timedKeys = std::make_unique<TimedKeys>(road.keys);
        TimedExecutor& speechWork = *timedWork;
        TimedKeys& keys = *timedKeys;
        road.speechExecutor = &speechWork;
        road.desktop.keys = &keys;
        const Config config = localEnglishConfig(false);
        if (!road.start(config, Env{}) || !road.loadSpeechServer()) {
            fmt::print(stderr, "could not start: {}\n", road.problem);
            return 1;
        }
        auto release = std::make_shared<TimedRelease>(road.controller);
        road.monitor->setDelegate(release);
        FixtureProcess fixture;
        if (!road.focus(fixture, "line", "AXTextField")) {
            fmt::print(stderr, "the fixture's field did not take the focus\n");
            return 1;
        }
        const std::string expected = FixtureProcess::quoted("Hello from the test model. ");
        Row total{"key-up to text in the field"}, inference{"/inference exchange"},
            fixtureSide{"fixture's paste handling"}, overhead{"program overhead"},
            delivery{"X server: key-up sent to key-up seen"};
        Row before{"before (8 threads whatever the load)"}, after{"after (the cores the load leaves idle)"};
        BusyProcesses busy(busyCount);
        const std::string loadAtStart = loadText();
        int unseen = 0; // runs whose /inference exchange the timing did not see
        for (int run = 0; run < runs; ++run) {
            const bool eightThreads = busyCount > 0 && run % 2 == 0;
            if (busyCount > 0) {
                Config armConfig = config;
                armConfig.transcription.threads = eightThreads ? 8 : 0;
                road.controller->applySettings(armConfig, Env{}, PersonalDictionary{}, *Hotkey::parse("right_option"),
                    Hotkey::parse("right_control"));
            }
            fixture.command("set line \"\"");
            std::atomic<bool> stop = false;
            std::atomic<Clock::rep> landedAt = 0;
            // Asks the fixture from a thread of its own: the main loop must stay free to hand it the
            // clipboard.
            std::thread watcher([&] {
                while (!stop) {
                    if (fixture.command("get line") == expected) {
                        landedAt = Clock::now().time_since_epoch().count();
                        return;
                    }
                }
            });
            const bool done = road.dictate("Hello there");
            testing::runEventsUntil([&] { return landedAt.load() != 0; }, 10s);
            stop = true;
            watcher.join();
            if (!done || landedAt == 0) {
                fmt::print(stderr, "run {}: {}\n", run, done ? "the text did not land" : road.problem);
                continue;
            }
            const Clock::time_point up = release->releasedAt;
            const Clock::time_point pasted{Clock::duration(keys.pastedAt.load())};
            const Clock::time_point landed{Clock::duration(landedAt.load())};
            const double exchange = ms(speechWork.longestWaitSince(up));
            if (exchange <= 0) {
                ++unseen;
            }
            total.values.push_back(ms(landed - up));
            if (busyCount > 0)
                (eightThreads ? before : after).values.push_back(ms(landed - up));
            inference.values.push_back(exchange);
            fixtureSide.values.push_back(ms(landed - pasted));
            overhead.values.push_back(ms(pasted - up) - exchange);
            delivery.values.push_back(ms(up - road.keyUpAt));
            if (std::getenv("TAMBLOR_BENCH_DETAIL")) {
                fmt::print(
                    "run {}: Ctrl+V out at {:.2f}ms, text seen at {:.2f}ms\n", run, ms(pasted - up), ms(landed - up));
                for (const auto& [start, length] : speechWork.workSince(up)) {
                    fmt::print("  speech work at {:8.2f}ms for {:8.2f}ms\n", start, length);
                }
                for (const auto& [start, length] : speechWork.waitsSince(up)) {
                    fmt::print("  speech wait elsewhere (the exchange) at {:8.2f}ms for {:8.2f}ms\n", start, length);
                }
                for (const auto& [start, length] : timedDesktop->workSince(up)) {
                    fmt::print("  desktop work at {:8.2f}ms for {:8.2f}ms\n", start, length);
                }
                for (const auto& [start, length] : timedDesktop->waitsSince(up)) {
                    fmt::print("  desktop wait elsewhere at {:8.2f}ms for {:8.2f}ms\n", start, length);
                }
            }
        }
        fmt::print("{} runs, whisper-server kept loaded with the generated test model\n", total.values.size());
        fmt::print("{:<40} {:>9} {:>9} {:>9}\n", "", "median", "p90", "max");
        for (const Row* row : {&delivery, &total, &inference, &fixtureSide, &overhead}) {
            fmt::print("{:<40} {:>7.2f}ms {:>7.2f}ms {:>7.2f}ms\n", row->name, percentile(row->values, 0.5),
                percentile(row->values, 0.9), percentile(row->values, 1.0));
        }
        if (unseen > 0) {
            fmt::print("the /inference exchange was not seen in {} runs: their overhead is the whole time\n", unseen);
        }
        fmt::print("goal: median overhead <= 10 ms: {}\n", percentile(overhead.values, 0.5) <= 10 ? "met" : "missed");
        if (busyCount > 0) {
            for (const Row* row : {&before, &after})
                fmt::print("under {} busy processes, {}: key-up to text median {:.1f} ms, p90 {:.1f} ms ({} runs)\n",
                    busyCount, row->name, percentile(row->values, 0.5), percentile(row->values, 0.9),
                    row->values.size());
        }
        fmt::print("{} at the start of the runs, {} at the end\n", loadAtStart, loadText());
        if (std::getenv("TAMBLOR_BENCH_LOG")) {
            fmt::print(stderr, "{}", road.logText());
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}

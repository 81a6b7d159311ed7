// How long quitting takes while speech work holds the worker pool's threads: the program's own
// quit sequence (cancel the app-wide token, end both servers and wait until they are gone while
// the main thread runs, shut the pool down) timed from its start until the pool has joined.
// Run: build/bench/bin/quit_bench
//
// Cases: a running child process (started without a token), a child that ignores SIGTERM (the
// worst case: it is killed after the grace), a server still loading its model (a stand-in that
// takes ten minutes), a server being stopped that ignores SIGTERM, a server busy with a request
// of the app-wide token (as whisper-server, it honours SIGTERM only once its inference is done),
// and all of them together with a quick language check and a live-preview session.
#include "recognition/LivePreview.h"
#include "recognition/LocalWhisper.h"
#include "recognition/ProcessRunner.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"

#include "input/AudioRecorder.h"
#include "platform/sim/ScriptedSpeechAnalyzer.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "TestPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace tamblor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string fakeServer = tamblor::testSourceDir() + "/tests/fixtures/fake_whisper_server.py";

// One speech runtime in a private folder, as the app shell builds it.
struct Runtime {
    std::filesystem::path folder;
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 4, "quit-bench"};
    CancellationSource app;
    std::unique_ptr<WhisperServer> english;
    std::unique_ptr<WhisperServer> multilingual;
    std::unique_ptr<SpeechRuntime> speech;
    ScriptedSpeechAnalyzer analyzer;
    std::unique_ptr<LivePreview> preview;

    explicit Runtime(const std::filesystem::path& root)
        : folder(root)
    {
        std::filesystem::create_directories(folder / "models");
        std::filesystem::create_directories(folder / "tmp");
        ::chmod((folder / "tmp").c_str(), 0700);
        english = std::make_unique<WhisperServer>(scheduler, pool, "english", folder / "english.pid");
        multilingual = std::make_unique<WhisperServer>(scheduler, pool, "multilingual", folder / "multi.pid");
        SpeechPlaces places;
        places.modelsDir = folder / "models";
        places.tempDir = folder / "tmp";
        speech.reset(new SpeechRuntime{scheduler, pool, *english, *multilingual, places, {}});
        analyzer.setInstalled("en-US");
        preview = std::make_unique<LivePreview>(scheduler, pool, analyzer);
    }

    // Keeps the main thread going (and the virtual clock moving) for a while of real time.
    void runFor(std::chrono::milliseconds duration)
    {
        const auto until = Clock::now() + duration;
        while (Clock::now() < until) {
            scheduler.waitUntil([] { return false; }, 10ms);
            scheduler.advance(50ms);
        }
    }

    // The quit sequence; returns how long it took.
    double quit()
    {
        const auto start = Clock::now();
        app.cancel();
        // As the program quits: both servers stopped while the main thread runs on.
        auto stopped = std::make_shared<bool>(false);
        auto stop = [](WhisperServer& first, WhisperServer& second, std::shared_ptr<bool> done) -> Task<void> {
            co_await WhisperServer::stopBothAndWait(first, second);
            *done = true;
        };
        stop(*english, *multilingual, stopped).detach();
        while (!*stopped)
            scheduler.waitUntil([&] { return *stopped; }, 10ms);
        pool.shutdown();
        const double taken = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        scheduler.runPending();
        preview.reset();
        return taken;
    }
};

void runChild(Runtime& runtime, const std::string& script)
{
    ProcessRunner::run(runtime.scheduler, runtime.pool, "/bin/sh", {"-c", script}, 1e6).detach();
}

void loadingServer(Runtime& runtime, bool ignoreTerm)
{
    const std::string model = (runtime.folder / "server.bin").string();
    Files::writeAtomically(model, "model");
    Files::writeAtomically(model + ".load", "600");
    if (ignoreTerm)
        Files::writeAtomically(model + ".ignoreterm", "");
    runtime.english->prepare(fakeServer, model, 2, 10).detach();
}

void stoppingServer(Runtime& runtime)
{
    loadingServer(runtime, true);
    runtime.runFor(300ms); // loaded far enough to be signalled
    runtime.english->stop();
}

// A request of the app-wide token in flight, as the warm-up's: the server works on it for ten
// minutes and, as whisper-server does, doesn't end on SIGTERM before it is done.
void busyServer(Runtime& runtime)
{
    const std::string model = (runtime.folder / "server.bin").string();
    Files::writeAtomically(model, "model");
    Files::writeAtomically(model + ".ignoreterm", "");
    Files::writeAtomically(model + ".delay", "600");
    Files::writeAtomically(model + ".reply", "200\nhello");
    const auto wav = runtime.folder / "busy.wav";
    Files::writeAtomically(wav, AudioRecorder::wavData(std::vector<float>(16000, 0.0f)));
    WhisperServer::Request request;
    request.wav = wav;
    request.server = fakeServer;
    request.model = model;
    request.threads = 2;
    request.language = "en";
    auto send = [](WhisperServer& server, WhisperServer::Request sent, CancellationToken token) -> Task<void> {
        try {
            const WhisperServer::Detailed answer = co_await server.transcribeDetailed(std::move(sent), token);
            (void)answer;
        } catch (...) {
        }
    };
    send(*runtime.english, std::move(request), runtime.app.token()).detach();
}

void quickCheck(Runtime& runtime)
{
    const auto cli = runtime.folder / "whisper-cli";
    Files::writeAtomically(cli, "#!/bin/sh\nexec sleep 600\n");
    ::chmod(cli.c_str(), 0755);
    Files::writeAtomically(runtime.folder / "models" / "ggml-small-q8_0.bin", "model");
    Config::Transcription config;
    config.whisperBinary = cli.string();
    config.keepLoadedMinutes = 0;
    const auto wav = runtime.folder / "a.wav";
    Files::writeAtomically(wav, AudioRecorder::wavData(std::vector<float>(5 * 16000, 0.1f)));
    LocalWhisper(config, *runtime.speech).quickLanguageCheck(wav, runtime.app.token()).detach();
}

struct Case {
    const char* name;
    std::function<void(Runtime&)> start;
};

} // namespace

int main()
{
    const auto root = std::filesystem::temp_directory_path() / ("tamblor-quit-bench-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("CORVELA_CONFIG_DIR", (root / "config").c_str(), 1);
    const std::vector<Case> cases = {
        {"nothing running", [](Runtime&) {}},
        {"a running child", [](Runtime& r) { runChild(r, "exec sleep 600"); }},
        {"a child that ignores SIGTERM", [](Runtime& r) { runChild(r, "trap '' TERM; sleep 600 & wait; sleep 600"); }},
        {"a server loading its model", [](Runtime& r) { loadingServer(r, false); }},
        {"a server being stopped that ignores SIGTERM", [](Runtime& r) { stoppingServer(r); }},
        {"a server busy with a request", [](Runtime& r) { busyServer(r); }},
        {"all of them, a quick check and live preview",
            [](Runtime& r) {
                runChild(r, "exec sleep 600");
                runChild(r, "trap '' TERM; sleep 600 & wait; sleep 600");
                stoppingServer(r);
                quickCheck(r);
                r.preview->start("en-US", {});
            }},
    };
    constexpr int rounds = 5;
    for (const Case& c : cases) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            const auto folder = root / fmt::format("{}-{}", static_cast<const void*>(&c), round);
            Runtime runtime(folder);
            c.start(runtime);
            runtime.runFor(500ms); // everything under way
            times.push_back(runtime.quit());
        }
        std::sort(times.begin(), times.end());
        fmt::print("quit with {}: median {:.0f} ms, worst {:.0f} ms ({} runs)\n", c.name, times[times.size() / 2],
            times.back(), rounds);
    }
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return 0;
}

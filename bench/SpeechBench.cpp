// Per-call time of a one-shot whisper-cli run against the kept-loaded whisper-server on the same
// 5 s WAV (generated model), our own overhead around a server call (the WAV image, the multipart
// body and the answer parsing), and the start of a child process (/bin/true) on the starting
// thread, with the program holding 0 and 300 MB. Then the final transcription under a CPU load
// the benchmark adds itself (busy processes), on a generated model of real size: before (8
// threads whatever the machine does, what the default gave on 8 cores) against after (the
// default: the cores the load leaves idle), in alternate rounds.
// Run: build/bench/bin/speech_bench [--busy N] [--rounds R] [--size base|small] [benchmark flags]
#include "support/ChildProcess.h"
#include "recognition/CoreLoad.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"

#include "input/AudioRecorder.h"
#include "support/Files.h"
#include "support/MultipartBody.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "BenchLoad.h"
#include "BenchTiming.h"
#include "BenchTranscription.h"
#include "TestPaths.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tamblor;
using namespace tamblor::bench;
using namespace std::chrono_literals;

namespace {

struct Setup {
    std::filesystem::path folder;
    std::filesystem::path wav;
    std::string model;
    std::vector<float> samples;

    Setup()
    {
        folder = std::filesystem::temp_directory_path() / ("tamblor-speech-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "tmp");
        // The log of this run stays in its own folder.
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        ::setenv("CORVELA_CONFIG_DIR", (folder / "config").c_str(), 1);
        model = (folder / "ggml-bench.bin").string();
        const std::string command = "python3 '" + tamblor::testSourceDir() + "/tests/fixtures/make_test_model.py' '"
            + model + "' --phrase 'Hello from the test model.' --lang en";
        if (std::system(command.c_str()) != 0)
            std::abort();
        samples.resize(5 * 16000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        wav = folder / "bench.wav";
        Files::writeAtomically(wav, AudioRecorder::wavData(samples));
    }
    ~Setup()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void run(benchmark::State& state, double keepLoadedMinutes)
{
    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 2, "bench");
    auto english = std::make_unique<WhisperServer>(scheduler, pool, "english", setup().folder / "en.pid");
    auto multilingual = std::make_unique<WhisperServer>(scheduler, pool, "multilingual", setup().folder / "ml.pid");
    SpeechPlaces places;
    places.tempDir = setup().folder / "tmp";
    places.modelsDir = setup().folder;
    SpeechRuntime runtime{scheduler, pool, *english, *multilingual, places, {}};
    Config::Transcription config;
    config.whisperBinary = tamblor::testPartsDir() + "/whisper-cli";
    config.localModel = setup().model;
    config.keepLoadedMinutes = keepLoadedMinutes;
    config.threads = 4;
    LocalWhisper whisper(config, runtime);
    if (keepLoadedMinutes > 0)
        transcribeOnce(scheduler, whisper, setup().wav); // the model loads once, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(transcribeOnce(scheduler, whisper, setup().wav));
    english->stop();
    pool.waitForIdle();
    scheduler.runPending();
}

void OneShotWhisperCli(benchmark::State& state)
{
    run(state, 0);
}

void KeptLoadedWhisperServer(benchmark::State& state)
{
    run(state, 10);
}

// Our side of one server call: WAV image of 5 s, multipart body, answer parsing.
void OwnOverheadPerServerCall(benchmark::State& state)
{
    const auto& samples = setup().samples;
    const std::string answer = R"({"text":" Hello from the test model.\n","language":"english"})";
    for (auto _ : state) {
        const std::string wav = AudioRecorder::wavData(samples);
        MultipartBody body;
        body.addText("response_format", "text");
        body.addText("temperature", "0");
        body.addText("no_timestamps", "true");
        body.addText("language", "en");
        body.addFile("file", "audio.wav", "audio/wav", wav);
        const std::string bytes = body.finish();
        const auto json = nlohmann::json::parse(answer, nullptr, false);
        benchmark::DoNotOptimize(bytes.size() + json.size());
    }
}

// The starting thread's time for one child, up to its exec; reaping it is not timed. Memory the
// program holds must not make it slower (fork copies the page tables of all of it).
void ChildStart(benchmark::State& state)
{
    std::vector<char> held(static_cast<std::size_t>(state.range(0)) * 1024 * 1024);
    for (std::size_t i = 0; i < held.size(); i += 4096)
        held[i] = 1;
    for (auto _ : state) {
        ChildProcess child = ChildProcess::spawn("/bin/true", {});
        state.PauseTiming();
        child.reap();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(held.data());
}

} // namespace

BENCHMARK(ChildStart)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(OneShotWhisperCli)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(KeptLoadedWhisperServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(OwnOverheadPerServerCall)->Unit(benchmark::kMillisecond);

namespace {

struct UnderLoad {
    int busy = 4;
    int rounds = 3;
    std::string size = "base";
};

// One arm's figures, in seconds.
struct Arm {
    std::string name;
    std::int64_t threadsSetting = 0;
    std::vector<double> firstRequest = {}; // the load came after the server was loaded
    std::vector<double> laterRequest = {}; // under the load
    std::vector<double> cli = {}; // whisper-cli under the load
    std::vector<int> threads = {}; // what the runs under the load took
};

void compareUnderLoad(const UnderLoad& options)
{
    const auto& folder = setup().folder;
    const auto model = folder / ("ggml-" + options.size + "-bench.bin");
    if (!makeGeneratedModel(model, options.size))
        std::abort();

    SpeechWiring speech(folder, 2, "-load");
    VirtualScheduler& scheduler = speech.scheduler;
    auto settings = [&](std::int64_t threads, double keepLoadedMinutes) {
        Config::Transcription config;
        config.whisperBinary = tamblor::testPartsDir() + "/whisper-cli";
        config.localModel = model.string();
        config.keepLoadedMinutes = keepLoadedMinutes;
        config.timeoutSeconds = 900;
        config.threads = threads;
        return config;
    };
    auto seconds = [&](LocalWhisper& whisper) {
        const auto start = Clock::now();
        transcribeOnce(scheduler, whisper, setup().wav);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    fmt::print("\nThe final transcription of 5 s under {} busy processes the benchmark adds, {}-size generated "
               "model, kept-loaded whisper-server and whisper-cli; {} rounds, the arms taking turns going first\n",
        options.busy, options.size, options.rounds);
    Arm before{"before (8 threads whatever the load)", 8};
    Arm after{"after (the default: the cores the load leaves idle)", 0};
    BusyProcesses busy;
    for (int round = 0; round < options.rounds; ++round) {
        for (Arm* arm : round % 2 == 0 ? std::vector<Arm*>{&before, &after} : std::vector<Arm*>{&after, &before}) {
            LocalWhisper server(settings(arm->threadsSetting, 10), speech.runtime);
            LocalWhisper cli(settings(arm->threadsSetting, 0), speech.runtime);
            busy.stop();
            const std::string quiet = loadText();
            seconds(server); // the server loads with what the machine leaves before the load comes
            busy.start(options.busy);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const std::string loaded = loadText();
            arm->firstRequest.push_back(seconds(server));
            arm->laterRequest.push_back(seconds(server));
            arm->threads.push_back(server.threadCount());
            arm->cli.push_back(seconds(cli));
            busy.stop();
            fmt::print("round {}, {}: {} threads; first request after the load came {:.2f} s, next {:.2f} s, "
                       "whisper-cli {:.2f} s ({} before the load, {} under it)\n",
                round + 1, arm->name, arm->threads.back(), arm->firstRequest.back(), arm->laterRequest.back(),
                arm->cli.back(), quiet, loaded);
            std::fflush(stdout);
        }
    }
    for (const Arm* arm : {&before, &after})
        fmt::print("under {} busy processes, {}: key-up to text (server) median {:.2f} s after the load came, "
                   "{:.2f} s under it; whisper-cli {:.2f} s\n",
            options.busy, arm->name, median(arm->firstRequest), median(arm->laterRequest), median(arm->cli));
    speech.english.stop();
    speech.pool.waitForIdle();
    scheduler.runPending();
}

} // namespace

int main(int argc, char** argv)
{
    UnderLoad options;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--busy" && i + 1 < argc)
            options.busy = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--size" && i + 1 < argc)
            options.size = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareUnderLoad(options);
    return 0;
}

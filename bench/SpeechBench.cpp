// Per-call time of a one-shot whisper-cli run against the kept-loaded whisper-server on the same
// 5 s WAV (generated model), our own overhead around a server call (the WAV image, the multipart
// body and the answer parsing), and the start of a child process (/bin/true) on the starting
// thread, with the program holding 0 and 300 MB. Then the final transcription under a CPU load
// the benchmark adds itself (busy processes), on a generated model of real size: before (8
// threads whatever the machine does, what the default gave on 8 cores) against after (the
// default: the cores the load leaves idle), in alternate rounds. Last, the final transcription right
// after a recording with live words on, on a machine the benchmark leaves alone: the threads the
// default gives it and its time when the program's own live passes count as others' load (before)
// against when they don't (after).
// Run: build/bench/bin/speech_bench [--busy N] [--rounds R] [--size base|small] [--live-seconds S]
//      [--only-live-words] [benchmark flags]
#include "support/ChildProcess.h"
#include "recognition/CoreLoad.h"
#include "recognition/LivePreview.h"
#include "recognition/LocalWhisper.h"
#include "recognition/WhisperLiveAnalyzer.h"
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
#include "recognition/StartedThreads.h"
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
    double liveSeconds = 8;
    bool onlyLiveWords = false;
};

// One arm's figures, in seconds.
struct Arm {
    std::string name;
    std::int64_t threadsSetting = 0;
    std::vector<double> firstRequest = {}; // the load came after the server was loaded
    std::vector<double> laterRequest = {}; // under the load
    std::vector<double> cli = {}; // whisper-cli under the load
    std::vector<int> threads = {}; // what the server ran with for the next request under the load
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
            const int firstThreads = test::startedThreads(speech.english.runningPID());
            arm->laterRequest.push_back(seconds(server));
            arm->threads.push_back(test::startedThreads(speech.english.runningPID()));
            const int cliThreads = cli.threadCount();
            arm->cli.push_back(seconds(cli));
            busy.stop();
            fmt::print("round {}, {}: first request after the load came {:.2f} s ({} threads), next {:.2f} s ({}), "
                       "whisper-cli {:.2f} s (about {}) ({} before the load, {} under it)\n",
                round + 1, arm->name, arm->firstRequest.back(), firstThreads, arm->laterRequest.back(),
                arm->threads.back(), arm->cli.back(), cliThreads, quiet, loaded);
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

// Feeds `seconds` of audio to live words at the pace of speech, as a recording does, running what
// the passes post as the program's main loop would.
void speakWithLiveWords(VirtualScheduler& scheduler, LivePreview& preview, double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    preview.onText = [](const std::string&, const std::string&) {};
    preview.start("en-US", {});
    const auto feed = preview.feeder();
    const auto start = Clock::now();
    const auto runUntil = [&scheduler](Clock::time_point due) { bench::runPostedUntil(scheduler, due); };
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        runUntil(start + std::chrono::microseconds(static_cast<long>(at) * 1000000 / 16000));
        if (feed)
            (*feed)(std::span<const float>(samples.data() + at, std::min<std::size_t>(1600, samples.size() - at)));
    }
    runUntil(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    preview.stop();
}

// The count as it was when the program's own time counted as others' load.
CoreLoad countingOwnTime()
{
    CoreLoad load = CoreLoad::now();
    load.busyCores = std::min(static_cast<double>(load.cores), load.busyCores + load.ownCores);
    return load;
}

void afterLiveWords(const UnderLoad& options)
{
    const auto& folder = setup().folder;
    const auto model = folder / ("ggml-" + options.size + "-bench.bin");
    if (!std::filesystem::exists(model) && !makeGeneratedModel(model, options.size))
        std::abort();
    Config::Transcription config;
    config.whisperBinary = tamblor::testPartsDir() + "/whisper-cli";
    config.localModel = model.string();
    config.keepLoadedMinutes = 10;
    config.timeoutSeconds = 900;
    config.threads = 0; // the default: the cores others leave idle

    fmt::print("\nThe final transcription of {:.0f} s right after a recording with live words on (their own "
               "whisper-server, {}-size generated model), kept-loaded whisper-server with the default threads, "
               "nothing else added to the machine; {} rounds, the arms taking turns going first\n",
        options.liveSeconds, options.size, options.rounds);
    struct LiveArm {
        std::string name;
        std::function<CoreLoad()> count;
        std::vector<double> keyUpToText = {};
        std::vector<double> threads = {};
    };
    LiveArm before{"before (the live passes counted as others' load)", countingOwnTime};
    LiveArm after{"after (this process and its children left out)", CoreLoad::now};
    for (int round = 0; round < options.rounds; ++round) {
        for (LiveArm* arm :
            round % 2 == 0 ? std::vector<LiveArm*>{&before, &after} : std::vector<LiveArm*>{&after, &before}) {
            SpeechWiring speech(folder, 4, "-live");
            speech.runtime.coreLoad = arm->count;
            LocalWhisper whisper(config, speech.runtime);
            WhisperLiveAnalyzer analyzer(SpeechWiring::placesIn(folder));
            analyzer.setSettings(config);
            LivePreview preview(speech.scheduler, speech.pool, analyzer);
            const std::string quiet = loadText();
            const auto wav = folder / "live-final.wav";
            std::vector<float> samples(static_cast<std::size_t>(options.liveSeconds * 16000));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
            Files::writeAtomically(wav, AudioRecorder::wavData(samples));
            transcribeOnce(speech.scheduler, whisper, wav); // the server loads with the machine quiet
            const int loadedWith = whisper.threadCount();
            speakWithLiveWords(speech.scheduler, preview, options.liveSeconds);
            const auto keyUp = Clock::now();
            const CoreLoad load = CoreLoad::now();
            const int threads = whisper.threadCount();
            transcribeOnce(speech.scheduler, whisper, wav);
            arm->keyUpToText.push_back(std::chrono::duration<double>(Clock::now() - keyUp).count());
            arm->threads.push_back(threads);
            fmt::print("round {}, {}: server loaded with {} threads, {} at key-up; key-up to text {:.2f} s; at key-up "
                       "{:.1f} of {} cores busy over {:.1f} s, {:.1f} of them this process and its children's ({} "
                       "before the recording)\n",
                round + 1, arm->name, loadedWith, threads, arm->keyUpToText.back(), load.busy() + load.ownCores,
                load.cores, load.seconds, load.ownCores, quiet);
            std::fflush(stdout);
            speech.english.stop();
            speech.pool.waitForIdle();
            speech.scheduler.runPending();
        }
    }
    for (const LiveArm* arm : {&before, &after})
        fmt::print("after live words, {}: {:.0f} threads, key-up to text median {:.2f} s\n", arm->name,
            median(arm->threads), median(arm->keyUpToText));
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
        else if (argument == "--live-seconds" && i + 1 < argc)
            options.liveSeconds = std::max(1.0, std::atof(argv[++i]));
        else if (argument == "--only-live-words")
            options.onlyLiveWords = true;
        else
            rest.push_back(argv[i]);
    }
    if (!options.onlyLiveWords) {
        int count = static_cast<int>(rest.size());
        benchmark::Initialize(&count, rest.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        compareUnderLoad(options);
    }
    afterLiveWords(options);
    return 0;
}

// Per-call time of a one-shot whisper-cli run against the kept-loaded whisper-server on the same
// 5 s WAV (generated model), our own overhead around a server call (the WAV image, the multipart
// body and the answer parsing), and the start of a child process (/bin/true) on the starting
// thread, with the program holding 0 and 300 MB. Run: build/bench/bin/speech_bench
#include "recognition/ChildProcess.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"

#include "input/AudioRecorder.h"
#include "support/Files.h"
#include "support/MultipartBody.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "BenchTranscription.h"
#include "TestPaths.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace tamblor;
using tamblor::bench::transcribeOnce;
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
    config.whisperBinary = tamblor::testRuntimeDir() + "/whisper-cli";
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

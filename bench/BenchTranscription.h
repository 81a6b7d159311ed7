#pragma once
// One local transcription run to its end on a virtual clock, for the speech benchmarks.

#include "recognition/LocalWhisper.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"
#include "support/Task.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "TestPaths.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace tamblor::bench {

// Until `due` on the steady clock, what the passes post runs as it comes, as on the program's main
// loop.
inline void runPostedUntil(VirtualScheduler& scheduler, std::chrono::steady_clock::time_point due)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    if (left.count() > 0)
        scheduler.waitUntil([due] { return std::chrono::steady_clock::now() >= due; }, left);
    std::this_thread::sleep_until(due);
    scheduler.runPending();
}

// Runs the transcription, moving the clock in 50 ms steps (the server's health polling).
inline std::string transcribeOnce(VirtualScheduler& scheduler, LocalWhisper& whisper, const std::filesystem::path& wav)
{
    using namespace std::chrono_literals;
    std::optional<std::string> text;
    [](LocalWhisper& w, std::filesystem::path file, std::optional<std::string>& out) -> Task<void> {
        std::string result = co_await w.transcribeEnglish(file, false);
        out = std::move(result);
    }(whisper, wav, text)
                                                                                            .detach();
    while (!text) {
        scheduler.waitUntil([&] { return text.has_value(); }, 5ms);
        if (!text)
            scheduler.advance(50ms);
    }
    return *text;
}

// Writes a generated model of real size at `model` (zero weights, real compute) that reads "Hello
// from the test model.": "base" (512 wide, 6 layers, 8 heads) or "small" (768 wide, 12 layers, 12
// heads). False when it couldn't be made.
inline bool makeGeneratedModel(const std::filesystem::path& model, const std::string& size)
{
    const std::string shape = size == "small" ? "--dim 768 --heads 12 --layers 12" : "--dim 512 --heads 8 --layers 6";
    const std::string command = "python3 '" + tamblor::testSourceDir() + "/tests/fixtures/make_test_model.py' '"
        + model.string() + "' " + shape + " --phrase 'Hello from the test model.' --lang en";
    return std::system(command.c_str()) == 0;
}

// What a speech benchmark's transcriptions run on: a virtual clock, a worker pool, the two
// kept-loaded servers (their pid files named with `tag` in `folder`) and the places in `folder`.
struct SpeechWiring {
    SpeechWiring(const std::filesystem::path& folder, unsigned workers, const std::string& tag)
        : pool(&scheduler, workers, "bench")
        , english(scheduler, pool, "english", folder / ("en" + tag + ".pid"))
        , multilingual(scheduler, pool, "multilingual", folder / ("ml" + tag + ".pid"))
        , runtime{scheduler, pool, english, multilingual, placesIn(folder), {}}
    {
    }

    static SpeechPlaces placesIn(const std::filesystem::path& folder)
    {
        SpeechPlaces places;
        places.tempDir = folder / "tmp";
        places.modelsDir = folder;
        return places;
    }

    VirtualScheduler scheduler;
    WorkerPool pool;
    WhisperServer english;
    WhisperServer multilingual;
    SpeechRuntime runtime;
};

} // namespace tamblor::bench

#pragma once

#include "platform/SpeechAnalyzer.h"
#include "recognition/SpeechPlaces.h"

#include "settings/Config.h"
#include "support/Cancellation.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The live speech analyser of this system: quick partial passes of the local whisper.cpp engine
// over the speech recorded so far. Each pass runs whisper-cli on the samples so far with an
// audio context just over their length (greedy, no fallback), on the thread that reads the
// results; two successive passes that read the same words settle them (LiveTextTracker).
//
// A pass is a short-lived whisper-cli child rather than a request to the kept-loaded
// whisper-server: the server answers one request at a time and a request it has begun runs to
// its end even when the caller hangs up, so the final transcription at key-up would queue behind
// a live pass. A child is killed the moment the recording stops, and the server stays free for
// the final text. The price is loading the model for each pass (0.1-0.3 s).
//
// Passes are spaced by the audio that arrives (at least `stepSeconds`, and at least as long as
// the last pass took, so a slow machine gets fewer passes); a pass slower than the audio it
// covers ends live words for the recording with one log line.
class WhisperLiveAnalyzer final : public SpeechAnalyzer {
public:
    // What a pass runs: whisper-cli, the model for the language, the language code, threads.
    struct Engine {
        std::string cli;
        std::string model;
        std::string language;
        int threads = 1;
    };
    // One quick pass over 16 kHz mono samples: the text heard, none when the pass failed or
    // `cancel` fired (which ends it at once).
    using PassRunner = std::function<std::optional<std::string>(const Engine& engine,
        const std::vector<float>& samples,
        const CancellationToken& cancel)>;
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    struct Pace {
        double firstSeconds = 0.6; // audio before the first pass
        double stepSeconds = 0.5; // new audio between passes, at least
        double judgedFromSeconds = 2.0; // shorter passes are mostly model loading: never judged slow
        double windowSeconds = 25.0; // whisper hears 30 s: past this the passes move on to later audio
    };

    // Without a runner the passes run whisper-cli (temporary audio in places.tempDir); without a
    // clock the steady clock measures them.
    explicit WhisperLiveAnalyzer(SpeechPlaces places, PassRunner runner = {}, Clock clock = {});

    // The transcription settings that name whisper-cli, the models and the threads. Any thread.
    void setSettings(Config::Transcription settings);
    void setPace(Pace pace);

    // Whether whisper-cli and a local speech model are installed. Cheap: file checks only.
    bool isSupported() const override;
    std::string unsupportedReason() const override;
    bool isModelInstalled(const std::string& locale) override;
    // Speech models are downloaded from the models page or with --download-models, never behind
    // the user's back: throws Error naming the missing model.
    void installModel(const std::string& locale) override;
    // A run for the locale ("en-US", "en-GB", "de-DE"); none without whisper-cli or the model.
    std::unique_ptr<Run> start(const std::string& locale) override;

    // The engine for a locale: English locales use the English model when it is installed,
    // else the multilingual one; others the multilingual one. None when something is missing.
    std::optional<Engine> engineFor(const std::string& locale) const;

    // Runs whisper-cli for one pass, blocking, and kills it when `cancel` fires.
    static std::optional<std::string> runWhisperCli(const Engine& engine,
        const std::vector<float>& samples,
        const std::filesystem::path& tempDir,
        const CancellationToken& cancel);
    // The audio context for a pass over `seconds` of audio: 50 per second with a margin, at most
    // the full window (1500). Too small a context makes whisper invent words.
    static int audioContext(double seconds);

private:
    class LiveRun;

    SpeechPlaces m_places;
    PassRunner m_runner;
    Clock m_clock;
    mutable std::mutex m_mutex; // guards the two fields below
    Config::Transcription m_settings;
    Pace m_pace;
};

} // namespace tamblor

#pragma once

#include "platform/SpeechAnalyzer.h"
#include "recognition/LiveTextTracker.h"
#include "recognition/SpeechPlaces.h"

#include "settings/Config.h"
#include "support/Cancellation.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The live speech analyser of this system: quick partial passes of the local whisper.cpp engine
// over the speech recorded so far. Each pass reads the samples so far with an audio context just
// over their length (greedy, no fallback), on the thread that reads the results, and asks for the
// time of every word; two successive passes that read the same words after the settled ones
// settle them (LiveTextTracker), the times on the recording's clock helping to find where the
// settled words end. Words the server gives without times are placed by their text alone, said
// once a recording in the log.
//
// The passes of one recording go to a whisper-server of their own (LiveWhisperServer), started
// with the recording's live words and killed when they end, so the model loads once per
// recording and not once per pass; without whisper-server each pass runs whisper-cli. They never
// go to the kept-loaded server of the final transcription: it answers one request at a time and
// a request it has begun runs to its end even when the caller hangs up, so the final text at
// key-up would queue behind a live pass.
//
// Passes are spaced by the audio that arrives (at least `stepSeconds`, and at least as long as
// the last pass took, so a slow machine gets fewer passes); a pass slower than the audio it
// covers ends live words for the recording with one log line. A pass costs about as much as the
// audio it hears, so the passes hear only a window of the latest audio: when it grows too long
// for a quick pass, one last pass over it (up to its quietest moment near the end, between words)
// settles everything it reads, and the next passes start there.
class WhisperLiveAnalyzer final : public SpeechAnalyzer {
public:
    // What a pass runs: whisper-cli, the model for the language, the language code, threads.
    struct Engine {
        std::string cli;
        std::string model;
        std::string language;
        int threads = 1;
        std::string server; // whisper-server beside whisper-cli; empty when there is none
    };
    // The words a pass heard, with their times in seconds from the start of its samples.
    using Words = std::vector<LiveTextTracker::Word>;
    // One quick pass over 16 kHz mono samples: the words heard, none when the pass failed or
    // `cancel` fired (which ends it at once).
    using PassRunner = std::function<
        std::optional<Words>(const Engine& engine, const std::vector<float>& samples, const CancellationToken& cancel)>;
    // The passes of one recording, made when it starts (and dropped when it ends). It leaves in
    // `engine.server` the whisper-server the passes go to, empty when they run whisper-cli.
    using PassRunnerFactory = std::function<PassRunner(Engine& engine)>;
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    struct Pace {
        double firstSeconds = 0.6; // audio before the first pass
        double stepSeconds = 0.5; // new audio between passes, at least
        double judgedFromSeconds = 2.0; // shorter passes are mostly model loading: never judged slow
        double windowSeconds = 25.0; // whisper hears 30 s: past this the passes move on to later audio
        // The pill's text should change at least this often. The next pass hears more than the
        // last one and takes longer: a pass slower than `closingShare` of this over at least
        // `shortestWindowSeconds` of audio moves the passes on to later audio too, before an
        // update comes late rather than after.
        double updateSeconds = 1.0;
        double closingShare = 0.6;
        double shortestWindowSeconds = 4.0;
    };

    // Without a runner each recording's passes go to a whisper-server of its own (whisper-cli
    // with temporary audio in places.tempDir where there is no server); without a clock the
    // steady clock measures them.
    explicit WhisperLiveAnalyzer(SpeechPlaces places, PassRunner runner = {}, Clock clock = {});
    WhisperLiveAnalyzer(SpeechPlaces places, PassRunnerFactory passes, Clock clock = {});

    // The transcription settings that name whisper-cli, the models and the threads. Any thread.
    void setSettings(Config::Transcription settings);
    void setPace(Pace pace);

    // Whether this system has the engine of live words, whisper-cli; the speech model of each
    // locale is isModelInstalled(). Cheap: file checks only.
    bool isSupported() const override;
    // Why there are no live words: no whisper-cli, or no local speech model at all.
    std::string unsupportedReason() const override;
    bool isModelInstalled(const std::string& locale) override;
    // Speech models are downloaded by the user (the panel's Settings or --download-models), never
    // behind their back: throws Error naming the missing model and where to get it.
    void installModel(const std::string& locale) override;
    // A run for the locale ("en-US", "en-GB", "de-DE"); none without whisper-cli or the model.
    std::unique_ptr<Run> start(const std::string& locale) override;

    // The engine for a locale: English locales use the English model when it is installed,
    // else the multilingual one; others the multilingual one. None when something is missing.
    std::optional<Engine> engineFor(const std::string& locale) const;

    // The passes of one recording as the program runs them: a LiveWhisperServer started now
    // when the engine has whisper-server, else whisper-cli.
    static PassRunner enginePasses(const Engine& engine, const std::filesystem::path& tempDir);
    // Runs whisper-cli for one pass, blocking, and kills it when `cancel` fires.
    static std::optional<Words> runWhisperCli(const Engine& engine,
        const std::vector<float>& samples,
        const std::filesystem::path& tempDir,
        const CancellationToken& cancel);
    // The words of whisper-server's answer and why some have no times (empty when all have).
    struct ServerWords {
        Words words;
        std::string untimed;
    };
    // The words of whisper-server's verbose_json answer with word times: each of its tokens that
    // begins with a space starts a word, the others go on with it (" don" "'t"). A token without
    // times, a segment without a word list (its text) or an answer without segments (its text)
    // gives words without times, placed by their text alone. Noise notes and bracketed spans
    // ("[BLANK_AUDIO]") are left out. None when the answer is no JSON transcript.
    static std::optional<ServerWords> wordsOfServerAnswer(std::string_view answer);
    // The words of whisper-cli's output with one word a segment (-ml 1 -sow), one a line:
    // "[00:00:00.200 --> 00:00:00.360]   from". Noise left out as above.
    static Words wordsOfCliOutput(std::string_view output);
    // Threads for the passes of a recording: half the most the final transcription may take, at
    // most 4, and no more than the cores others leave idle (CoreLoad::busy), at least 1. Live
    // passes leave cores to the rest of the desktop, and whisper's threads, which spin while they
    // wait for each other, lose far more to a shortage of cores than they gain in parallel
    // (measured at load 40 on 8 cores: 2-15 s a pass with 4 threads, 0.05-0.4 s with 1).
    static int passThreads(int finalThreads, double busy, int cores);
    // The audio context for a pass over `seconds` of audio: 50 per second with a margin, at most
    // the full window (1500). Too small a context makes whisper invent words.
    static int audioContext(double seconds);
    // Where a window ending at `to` closes: the end of its quietest 20 ms in the last second
    // (the latest of equally quiet ones), so a word is seldom cut in two.
    static std::size_t quietCut(const std::vector<float>& samples, std::size_t from, std::size_t to);

private:
    class LiveRun;

    // enginePasses(), and when whisper-server doesn't start, `engine.server` emptied.
    static PassRunner passesFor(Engine& engine, const std::filesystem::path& tempDir);

    SpeechPlaces m_places;
    PassRunnerFactory m_passes;
    Clock m_clock;
    mutable std::mutex m_mutex; // guards the two fields below
    Config::Transcription m_settings;
    Pace m_pace;
};

} // namespace tamblor

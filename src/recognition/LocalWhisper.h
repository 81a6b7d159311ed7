#pragma once

#include "recognition/CoreLoad.h"
#include "recognition/ProcessRunner.h"
#include "recognition/Transcript.h"
#include "recognition/WhisperServer.h"

#include "settings/Config.h"
#include "support/Cancellation.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

struct SpeechModel;
struct SpeechPlaces;
struct SpeechRuntime;

// A language check running beside a recording: yields a language code, or none.
using LanguageCheck = SharedOutcome<std::optional<std::string>>;

// Turns a recorded WAV file into text and a language code with the local whisper.cpp tools:
// through the kept-loaded whisper-server when one is configured, otherwise (or when the server
// fails) by running whisper-cli once. A plain value built from the transcription settings for
// each use; its jobs run on the main thread and wait for the pool, the child and the server.
class LocalWhisper final {
public:
    struct CheckResult {
        bool timedOut = false;
        std::optional<std::string> language; // with an answer in time
    };
    struct Detected {
        std::string text;
        std::optional<std::string> language;
    };

    LocalWhisper(Config::Transcription config, SpeechRuntime& runtime);

    // The recording in the language the settings choose (English or German, detected per
    // recording in automatic mode); the transcript's language is "en" or "de".
    Task<Transcript>
    transcribe(std::filesystem::path wav, std::optional<LanguageCheck> earlyLanguage, CancellationToken token = {});
    Task<std::string> transcribeEnglish(std::filesystem::path wav, bool timestamps, CancellationToken token = {});
    // Detects the language over the first `checkSeconds`; the language is an ISO code.
    Task<Detected> detectLanguage(std::filesystem::path wav, double checkSeconds, CancellationToken token = {});
    // detectLanguage over 4 s, waited for at most 2.5 s; none when it is late, fails or the
    // token fires (which also ends the detection). Never throws.
    Task<std::optional<std::string>> quickLanguageCheck(std::filesystem::path wav, CancellationToken token = {});
    // Loads the models once with a second of silence. Never throws (failures are logged; a
    // cancelled warm-up ends silently).
    Task<void> warmUp(CancellationToken token = {});
    // Starts the kept-loaded servers the language mode needs. Never throws.
    Task<void> prepare();

    std::optional<std::string> binaryPath() const;
    // The threads of a run starting now (the cores are read each time).
    int threadCount() const;

    // whisper-cli as the setting names it (an absolute path), else the first executable candidate.
    static std::optional<std::string> findBinary(const SpeechPlaces& places, const std::string& setting);
    // The threads of a run: the setting when it is above 0; otherwise the cores the load leaves
    // idle, at least 1 and at most 8 (or the cores, when fewer).
    static int threadsFor(std::int64_t setting, const CoreLoad& load);
    // The most threads a setting allows on `cores` cores: the setting, or the cores up to 8.
    static int mostThreads(std::int64_t setting, int cores);
    // Places searched for whisper-cli after the setting, in order.
    static std::vector<std::string> candidateBinaries(const SpeechPlaces& places);
    static std::vector<std::filesystem::path> bundledModels(const SpeechPlaces& places);
    // The model file a setting stands for (may not exist: callers test it).
    static std::string resolve(const SpeechPlaces& places, const std::string& setting, const SpeechModel& fallback);
    // Seconds of a 16 kHz 16-bit mono WAV file, from its size alone.
    static double audioSeconds(const std::filesystem::path& wav);
    // Waits for `check` at most `seconds` on the scheduler's clock (timed out also when the token
    // fires first); the check itself is never cancelled.
    static Task<CheckResult>
    valueWithin(Scheduler& scheduler, LanguageCheck check, double seconds, CancellationToken token = {});

    const Config::Transcription& config() const { return m_config; }

private:
    struct Pass;
    // Finds the program and checks the model for one run (throws whisperNotFound / modelNotFound).
    Pass beginPass(const std::string& model, const std::filesystem::path& wav) const;
    WhisperServer::Request serverRequest(const Pass& pass,
        std::string language,
        bool detect,
        std::optional<std::int64_t> durationMs,
        bool timestamps) const;
    Task<ProcessRunner::Result> runCli(Pass pass, std::vector<std::string> arguments, CancellationToken token) const;
    Task<Detected> runMultilingual(std::filesystem::path wav,
        std::string language,
        bool detect,
        std::optional<std::int64_t> durationMs,
        bool timestamps,
        CancellationToken token);
    Task<std::string>
    runPass(std::filesystem::path wav, std::string language, bool timestamps, CancellationToken token);
    std::string englishModel() const;
    std::string multilingualModel() const;
    std::optional<std::string> serverBinary() const;

    Config::Transcription m_config;
    SpeechRuntime* m_runtime;
};

} // namespace tamblor

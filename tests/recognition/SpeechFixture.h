#pragma once

#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperServer.h"

#include "settings/Config.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tamblor::test {

// A whole speech-recognition runtime in a private folder: virtual clock, worker pool, both
// kept-loaded servers (pid files in the folder), models and temporary audio in the folder.
class SpeechFixture {
public:
    SpeechFixture();
    ~SpeechFixture();

    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 4, "speech-test"};
    std::filesystem::path root;
    std::unique_ptr<WhisperServer> englishServer;
    std::unique_ptr<WhisperServer> multilingualServer;
    std::unique_ptr<SpeechRuntime> runtime;
    Config::Transcription config;

    // Temporary WAV files ("corvela-*.wav") left in the private temp folder.
    std::vector<std::string> leftoverAudio() const;
    // Writes `seconds` of a quiet tone as a 16 kHz WAV image into the folder.
    std::filesystem::path writeWav(const std::string& name, double seconds) const;
    static std::vector<float> tone(double seconds);
};

// The log written so far (every line of this test process).
std::string logText();

// A generated test model that "hears" `phrase` and detects `language`; made once per process.
std::filesystem::path testModel(const std::string& fileName, const std::string& phrase, const std::string& language);

// The real whisper-cli / whisper-server built beside the program.
std::filesystem::path realWhisperCli();
std::filesystem::path realWhisperServer();

// A stand-in whisper-cli: records each argument vector and answers from files in its folder
// ("stdout", "stderr", "status", "sleep"; "detect" is written to stderr for -dl runs).
class FakeWhisperCli {
public:
    explicit FakeWhisperCli(const std::filesystem::path& folder);
    std::string path() const;
    void answer(const std::string& stdoutText, const std::string& stderrText = {}, int status = 0) const;
    void detects(const std::string& language) const; // "auto-detected language: <language> (p = 0.97)"
    void sleeps(double seconds) const;
    // One entry per run, arguments in order.
    std::vector<std::vector<std::string>> runs() const;
    // The process id of each run, in order.
    std::vector<int> pids() const;

private:
    std::filesystem::path m_folder;
};

} // namespace tamblor::test

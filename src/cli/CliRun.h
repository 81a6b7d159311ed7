#pragma once

#include "cli/CLI.h"

#include "cleanup/CleanupRuntime.h"
#include "cleanup/LLMCleaner.h"
#include "recognition/TranscriptionService.h"
#include "recognition/WhisperServer.h"
#include "settings/Config.h"
#include "settings/Env.h"
#include "text/PersonalDictionary.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor::CLI {

// One run of a mode: the settings, keys, dictionary and clients the common start made, and the
// arguments with the common options taken out. Lives for one call of run().
struct RunContext {
    const CliServices& services;
    std::vector<std::string> arguments;
    Env env;
    Config config;
    PersonalDictionary dictionary;
    std::string vocabulary;
    CleanupRuntime cleanupRuntime;
    std::unique_ptr<WhisperServer> englishServer;
    std::unique_ptr<WhisperServer> multilingualServer;
    std::unique_ptr<SpeechRuntime> speechRuntime;
    std::optional<LLMCleaner> cleaner;
    std::optional<std::string> appName; // from --app

    RunContext(const CliServices& services, std::vector<std::string> arguments);
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    TranscriptionService transcriptionService() const;
    // A cleanup client as the common start builds it from the run's cleanup settings.
    LLMCleaner makeCleaner() const;

    // One print: the text and a line feed.
    void print(std::string_view text) const;
    // The same on the standard error: why the mode can't run as it was asked to.
    void printMistake(std::string_view text) const;
};

// Finds the first `option` with a value after it, removes both and returns the value.
std::optional<std::string> takeOption(std::vector<std::string>& arguments, std::string_view option);
// The arguments from `from` on joined by single spaces.
std::string joined(const std::vector<std::string>& arguments, std::size_t from);

// The modes.
Task<int> check(std::shared_ptr<RunContext> run);
Task<int> cleanTrial(std::shared_ptr<RunContext> run);
Task<int> noteDemo(std::shared_ptr<RunContext> run, std::string note);
Task<int> transcribe(std::shared_ptr<RunContext> run);
Task<int> recordTest(std::shared_ptr<RunContext> run);
Task<int> liveTest(std::shared_ptr<RunContext> run);

} // namespace tamblor::CLI

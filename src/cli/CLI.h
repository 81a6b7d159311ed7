#pragma once

#include "cleanup/ApiHosts.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechPlaces.h"
#include "recognition/SpeechRuntime.h"
#include "settings/Config.h"
#include "support/Task.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class AudioDeviceQuery;
class AudioInput;
class Executor;
class OnDeviceModel;
class Scheduler;
class SecretStore;
class SpeechAnalyzer;

// What the pill demonstration is asked to show.
struct PillDemoRequest {
    std::string look;
    bool notch = false;
    std::string position;
    double seconds = 2.5; // per state, at most maxSeconds
    static constexpr double maxSeconds = 60;
    std::optional<std::string> folder; // snapshots go here when given
};

// What the command line runs with: where it writes, its clock and worker pool, the platform
// services it may read, and the service addresses. main passes the real ones; tests pass sims and
// stand-ins.
struct CliServices {
    // What a mode reports (its results, progress and the outcome of its work).
    std::ostream& out;
    // Why a mode can't run as it was asked to: its usage, a refused or cut value, an unknown name, a
    // file it was given that can't be read, a config.json that can't be loaded, no display.
    std::ostream& err;
    Scheduler& scheduler;
    Executor& pool;
    SecretStore& secrets;
    AudioInput& microphone;
    AudioDeviceQuery& audioDevices;
    SpeechAnalyzer& speechAnalyzer;
    OnDeviceModel& onDeviceModel;
    SpeechPlaces places;
    ApiHosts apiHosts;
    RemoteHosts speechHosts;
    ModelHost modelHost;
    // Whether the accessibility bus answers and desktop accessibility is on (read only).
    std::function<bool()> accessibilityEnabled;
    // Whether the display offers XInput2 2.2 (key events can be heard).
    std::function<bool()> keyEventsAvailable;
    // Shows the pill demonstration; empty when there is no display to show it on.
    std::function<Task<int>(PillDemoRequest)> pillDemo;
    // Why the pill demonstration can't run, when pillDemo is empty.
    std::string noDisplayReason;
    // Hands the transcription settings to the live speech analyser, which finds whisper-cli and
    // the speech models by them; unset where the analyser needs no settings (the scripted one).
    std::function<void(const Config::Transcription&)> liveSpeechSettings = {};
};

// The command-line modes of the program. Each is a job on the services' scheduler that ends with
// the process's exit status: 0 success, 1 failure, 2 usage, 3 no microphone access.
namespace CLI {

// The ten words that go through the common start, in dispatch order.
const std::vector<std::string_view>& words();

// Loads the settings, the keys and the dictionary, takes the common options out of the arguments
// (index 0 the program, index 1 the word) and runs the mode.
Task<int> run(std::vector<std::string> arguments, const CliServices& services);
// The OpenRouter models, cheapest first; filter in lower case.
Task<int> listModels(std::optional<std::string> filter, const CliServices& services);
// Downloads speech models by name (none: every catalogue model) into the models folder.
Task<int> downloadModels(std::vector<std::string> names, const CliServices& services);

// A number as the command line reads one: a finite decimal without blanks, hex, "inf" or "nan",
// locale-free; below zero gives 0; too large saturates at the largest double.
std::optional<double> readNumber(std::string_view text);
// A leading "~" (alone or before "/") made the home folder.
std::string expandTilde(const std::string& path);
// Every command-line run starts so: the audio copies that earlier runs left in `tempDir` are
// removed (those another running program holds stay), and Ctrl+C, SIGTERM or SIGHUP end this run
// only after removing its own copies.
void guardTemporaryAudio(const std::filesystem::path& tempDir);

} // namespace CLI
} // namespace tamblor

namespace tamblor::CLI {

// Runs a mode's job to its end: `pump` runs the scheduler's work until the predicate holds.
// An error that escapes the job is printed to `err` and gives 1.
int runToEnd(Task<int> job, std::ostream& err, const std::function<void(const std::function<bool()>&)>& pump);

} // namespace tamblor::CLI

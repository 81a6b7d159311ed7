/*
 * Turns a recorded WAV into text by running whisper.cpp on this machine, through a kept-loaded
 * whisper-server where one is available and otherwise through a fresh whisper-cli run.
 * transcribe() first settles between German and English, from the setting or from a time-limited
 * language check, then runs one pass and, when a long recording yields hardly a word, a second one
 * with timestamps switched. German goes to the multilingual model and the rest to the English one.
 * Both routes begin in beginPass(), which finds the program and model and works out the time limit
 * before anything starts. A server failure falls back to whisper-cli, whereas a cancellation ends
 * the work as Cancelled. prepare() and warmUp() get the same models loaded ahead of the first real
 * run.
 */
#include "recognition/LocalWhisper.h"

#include "recognition/LanguageMode.h"
#include "recognition/ProcessRunner.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/SpeechText.h"
#include "recognition/TempAudioFile.h"
#include "recognition/TranscriptionError.h"
#include "recognition/WhisperServer.h"

#include "input/AudioRecorder.h"
#include "settings/Log.h"
#include "support/Error.h"
#include "support/ResumeOnce.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// How long a caller waits for the check's answer. The next constant is how much audio the check
// hears, so the two are independent: a check that takes 3 s misses this limit and its answer is
// dropped.
constexpr double languageWaitSeconds = 2.5;
constexpr double languageCheckSeconds = 4.0;

// Replaces a leading "~" alone or before a slash: with HOME=/home/u, "~/m.bin" becomes
// "/home/u/m.bin". "~name" comes back unchanged, and with HOME unset the tilde simply disappears.
std::string expandHome(const std::string& path)
{
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        return std::string(home ? home : "") + path.substr(1);
    }
    return path;
}

// Both tests are needed, since a directory usually passes X_OK too. The error_code overload makes
// a missing or unreachable path read as false instead of throwing.
bool isExecutableFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool fileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The user-readable text of a failure, and whether it was a cancellation.
struct Failure {
    bool cancelled = false;
    std::string description;
};

// Callers catch everything, keep the exception_ptr and sort it out here after the handler, so that
// a cancellation is told apart from a real failure before anything is logged or retried.
Failure describe(const std::exception_ptr& error)
{
    return {isCancellation(error), errorText(error)};
}

// "exit N: " + the last three non-empty lines of standard error, joined with " | ".
std::string exitDetail(const ProcessRunner::Result& result)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::string& err = result.standardError;
    // The "<=" lets the piece after the last newline be read as well. With no newline left, end is
    // the text's size, so start becomes size + 1 and the loop stops; empty input gives one empty
    // line, which is skipped.
    while (start <= err.size()) {
        const std::size_t end = std::min(err.find('\n', start), err.size());
        const std::string line = SpeechText::trimmed(std::string_view(err).substr(start, end - start));
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    std::string detail = fmt::format("exit {}: ", result.status);
    // With five lines a to e and status 1, first is 2 and the result is "exit 1: c | d | e". With
    // three lines or fewer it starts at 0.
    const std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
    for (std::size_t i = first; i < lines.size(); ++i)
        detail += (i > first ? " | " : "") + lines[i];
    return detail;
}

// whisper-cli exits 0 even when it could not read the audio: an "error:" line with no output.
void checkCliResult(const ProcessRunner::Result& result)
{
    // An empty output alone is no failure, as silence may give no text; it takes an "error:" at
    // the start of a line of standard error as well. The same word in the middle of a line does
    // not count.
    const bool silentFailure = result.status == 0 && SpeechText::trimmed(result.standardOutput).empty()
        && (result.standardError.starts_with("error:") || result.standardError.find("\nerror:") != std::string::npos);
    if (result.status != 0 || silentFailure)
        throw TranscriptionError::whisperFailed(exitDetail(result));
}

// Sends a run to a kept-loaded server. None when the server failed: that is logged and the
// server stopped, and the caller runs whisper-cli instead. A cancellation is thrown.
Task<std::optional<WhisperServer::Detailed>>
viaServer(WhisperServer& server, WhisperServer::Request request, CancellationToken token, std::string label)
{
    std::optional<WhisperServer::Detailed> answer;
    std::exception_ptr failure;
    try {
        answer = co_await server.transcribeDetailed(std::move(request), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (answer)
        co_return answer;
    const Failure described = describe(failure);
    // The token is asked too because a cancelled request may surface as some other error. Without
    // this, a cancelled run would be logged as a server failure and started again with
    // whisper-cli.
    if (described.cancelled || token.isCancelled())
        throw Cancelled();
    Log::error(label + " failed (" + described.description + "); falling back to whisper-cli");
    server.stop();
    co_return std::nullopt;
}

} // namespace

// What one run of either model needs, found before anything starts: the program, the model
// file, the time limit and (when the model is kept loaded) the server program.
struct LocalWhisper::Pass {
    std::string cli;
    std::string model;
    std::filesystem::path wav;
    int threads = 1;
    // Taken once per pass, so the time logged after a fallback to whisper-cli includes the failed
    // attempt on the server.
    Scheduler::TimePoint start;
    double limit = 0;
    // Empty when no model is kept loaded or no server program was found; the run then goes
    // straight to whisper-cli.
    std::optional<std::string> server;

    // "-m model -f wav -t threads" followed by the run's own arguments.
    std::vector<std::string> cliArguments(std::initializer_list<std::string> rest) const
    {
        std::vector<std::string> arguments = {"-m", model, "-f", wav.string(), "-t", std::to_string(threads)};
        arguments.insert(arguments.end(), rest);
        return arguments;
    }
};

// Throws when the program or the model file is missing, the program being checked first, so
// neither case gets as far as launching a process.
LocalWhisper::Pass LocalWhisper::beginPass(const std::string& model, const std::filesystem::path& wav) const
{
    const auto cli = binaryPath();
    if (!cli)
        throw TranscriptionError::whisperNotFound();
    if (!fileExists(model))
        throw TranscriptionError::modelNotFound(model);
    // The configured timeout is a lower bound that long audio stretches: with a setting of 60 s, a
    // 10 s recording gets max(60, 40) = 60 s and a 120 s one gets max(60, 150) = 150 s.
    const double limit = std::max(m_config.timeoutSeconds, audioSeconds(wav) + 30.0);
    return Pass{*cli, model, wav, threadCount(), m_runtime->scheduler.now(), limit, serverBinary()};
}

// Needs pass.server to hold a value, since it is dereferenced here; both callers test it first.
WhisperServer::Request LocalWhisper::serverRequest(const Pass& pass,
    std::string language,
    bool detect,
    std::optional<std::int64_t> durationMs,
    bool timestamps) const
{
    return WhisperServer::Request{pass.wav, *pass.server, pass.model, pass.threads, std::move(language),
        m_config.vocabulary, m_config.keepLoadedMinutes, pass.limit, detect, durationMs, timestamps};
}

// Runs whisper-cli with the vocabulary as prompt (when set) and checks its outcome.
Task<ProcessRunner::Result>
LocalWhisper::runCli(Pass pass, std::vector<std::string> arguments, CancellationToken token) const
{
    if (!m_config.vocabulary.empty()) {
        arguments.push_back("--prompt");
        arguments.push_back(m_config.vocabulary);
    }
    ProcessRunner::Result result = co_await ProcessRunner::run(
        m_runtime->scheduler, m_runtime->pool, pass.cli, std::move(arguments), pass.limit, std::move(token));
    checkCliResult(result);
    co_return result;
}

namespace {

// Every exception, a cancellation included, becomes "no language", so settle() has a value to hand
// on whatever happens. The LocalWhisper is taken by value because this coroutine may outlast the
// call that started it.
Task<std::optional<std::string>>
detectQuietly(LocalWhisper whisper, std::filesystem::path wav, double seconds, CancellationToken token)
{
    try {
        const LocalWhisper::Detected detected = co_await whisper.detectLanguage(wav, seconds, token);
        co_return detected.language;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Works because copies of a LanguageCheck share one outcome: the copy completed here is the one
// valueWithin() is waiting on.
Task<void> settle(Task<std::optional<std::string>> job, LanguageCheck outcome)
{
    const std::optional<std::string> language = co_await std::move(job);
    outcome.succeed(language);
}

// Expects a check that has ended. A failed check and one that found no language look alike here:
// no language, and not marked as timed out, which makes transcribe() try a fresh check.
LocalWhisper::CheckResult answerOf(const LanguageCheck& check)
{
    LocalWhisper::CheckResult result;
    if (!check.failed() && check.value())
        result.language = *check.value();
    return result;
}

Scheduler::Duration seconds(double value)
{
    return std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(value));
}

// Runs both jobs side by side and returns when both have ended.
Task<void> both(Scheduler& scheduler, Task<void> first, Task<void> second)
{
    SharedOutcome<std::monostate> done(scheduler);
    // A plain int without a lock, so the two jobs must not finish on different threads at the same
    // time. It is shared because each detached job holds on to it by itself.
    auto remaining = std::make_shared<int>(2);
    // Everything the coroutine needs comes in as a parameter and is thus copied into its frame;
    // captures would live in the lambda object instead and dangle if that went first.
    auto run = [](Task<void> job, std::shared_ptr<int> left, SharedOutcome<std::monostate> all) -> Task<void> {
        co_await std::move(job);
        if (--*left == 0)
            all.succeed(std::monostate{});
    };
    run(std::move(first), remaining, done).detach();
    run(std::move(second), remaining, done).detach();
    co_await done.wait();
}

} // namespace

// Keeps a plain pointer: the runtime must outlive this object and its copies, including the copy
// held by a language check that is still running.
LocalWhisper::LocalWhisper(Config::Transcription config, SpeechRuntime& runtime)
    : m_config(std::move(config))
    , m_runtime(&runtime)
{
}

// The order is the priority, as findBinary() takes the first candidate that can be run: the tools
// directory, the two fixed places, then the search path. Duplicates do no harm.
std::vector<std::string> LocalWhisper::candidateBinaries(const SpeechPlaces& places)
{
    std::vector<std::string> candidates;
    if (!places.toolsDir.empty())
        candidates.push_back((places.toolsDir / "whisper-cli").string());
    candidates.push_back("/usr/local/bin/whisper-cli");
    candidates.push_back("/usr/bin/whisper-cli");
    std::size_t start = 0;
    const std::string& path = places.searchPath;
    // Splits at colons, including the last entry: "/opt/bin::bin" adds just
    // "/opt/bin/whisper-cli", because the empty and the relative entry are passed over.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string entry = path.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') // relative and empty entries are never searched
            candidates.push_back(entry + "/whisper-cli");
        start = end + 1;
    }
    return candidates;
}

// Looked up anew on each call, so a program installed or removed meanwhile is noticed by the next
// pass.
std::optional<std::string> LocalWhisper::binaryPath() const
{
    return findBinary(m_runtime->places, m_config.whisperBinary);
}

std::optional<std::string> LocalWhisper::findBinary(const SpeechPlaces& places, const std::string& setting)
{
    // An explicit setting is binding: when it is not an absolute path to an executable after "~"
    // is expanded, the answer is none and the usual places are not searched.
    if (!setting.empty()) {
        const std::string path = expandHome(setting);
        if (path.starts_with("/") && isExecutableFile(path))
            return path;
        return std::nullopt;
    }
    for (const auto& candidate : candidateBinaries(places))
        if (isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

int LocalWhisper::threadCount() const
{
    return threadsFor(m_config.threads, m_runtime->coreLoad());
}

int LocalWhisper::mostThreads(std::int64_t setting, int cores)
{
    // Capped while still 64 bits wide, so that a huge setting can't overflow the narrowing to int.
    if (setting > 0)
        return static_cast<int>(std::min<std::int64_t>(setting, 1024));
    // Without a setting, 16 cores give 8 threads and 4 cores give 4; a core count of 0 still gives
    // 1.
    return std::clamp(cores, 1, 8);
}

int LocalWhisper::threadsFor(std::int64_t setting, const CoreLoad& load)
{
    const int most = mostThreads(setting, load.cores);
    // A set number is used however busy the machine is. Otherwise the idle cores decide: of 16
    // cores, 12 idle give 8 threads, 5 idle give 5 and none idle give 1.
    if (setting > 0)
        return most;
    return std::clamp(load.idleCores(), 1, most);
}

std::vector<std::filesystem::path> LocalWhisper::bundledModels(const SpeechPlaces& places)
{
    std::vector<std::filesystem::path> models;
    if (!places.bundledModelsDir)
        return models;
    std::error_code error;
    // With the error code, a directory that can't be opened gives an empty list rather than an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(*places.bundledModelsDir, error))
        if (entry.path().extension() == ".bin")
            models.push_back(entry.path());
    // Directory entries come in no defined order; sorting by name makes resolve() pick the same
    // bundled model each time.
    std::stable_sort(models.begin(), models.end(),
        [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return models;
}

// Tries the named model in the user's directory, then among the bundled ones, then the fallback
// model, then a bundled model of the same kind. The path returned may not exist: beginPass()
// checks it and reports it.
std::string LocalWhisper::resolve(const SpeechPlaces& places, const std::string& setting, const SpeechModel& fallback)
{
    // A slash marks a path, which is taken as given, with no fallback if the file is missing.
    if (setting.find('/') != std::string::npos)
        return expandHome(setting);
    // "base.en" becomes "ggml-base.en.bin", while a name already ending in ".bin" is kept as it
    // is.
    const std::string name = setting.ends_with(".bin") ? setting : "ggml-" + setting + ".bin";
    if (const auto path = places.modelsDir / name; fileExists(path))
        return path.string();
    if (places.bundledModelsDir)
        if (const auto path = *places.bundledModelsDir / name; fileExists(path))
            return path.string();
    const auto fallbackPath = places.modelsDir / fallback.fileName();
    if (fileExists(fallbackPath))
        return fallbackPath.string();
    // ".en" in the file name is what marks an English-only model. Matching on it keeps an
    // English-only file from being picked for German speech.
    const bool wantEnglish = fallback == SpeechModel::english();
    for (const auto& bundled : bundledModels(places)) {
        const bool english = bundled.filename().string().find(".en") != std::string::npos;
        if (english == wantEnglish)
            return bundled.string();
    }
    // Nothing was found, so the fallback's usual place is returned and the "model not found" error
    // can name a path.
    return fallbackPath.string();
}

// Worked out from the file size alone, taking a 44-byte header and 16 kHz mono 16-bit samples,
// 32000 bytes a second: 320044 bytes are 10 s. A missing file or a bare header counts as 0 s,
// which also rules out a second pass in transcribe().
double LocalWhisper::audioSeconds(const std::filesystem::path& wav)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(wav, error);
    if (error || size <= 44)
        return 0;
    return static_cast<double>(size - 44) / 32000.0;
}

Task<LocalWhisper::CheckResult>
LocalWhisper::valueWithin(Scheduler& scheduler, LanguageCheck check, double limit, CancellationToken token)
{
    // A check that has already ended answers at once, even if the token has fired, so callers must
    // test the token themselves.
    if (check.isDone())
        co_return answerOf(check);
    // The check is never cancelled here: one that misses the limit runs on and its answer is dropped.
    auto arm = [check, limit, token](const Resumer<CheckResult>& resumer) {
        resumer.resumeAfter(seconds(limit), CheckResult{true, std::nullopt});
        // A cancellation comes back looking like a timeout. That is why transcribe() calls
        // throwIfCancelled() right after the wait, before it reads the result.
        resumer.resumeOnCancel(token, CheckResult{true, std::nullopt});
        check.onDone([resumer](const LanguageCheck& done) { resumer.resume(answerOf(done)); });
    };
    const CheckResult result = co_await resumeOnce<CheckResult>(scheduler, std::move(arm));
    co_return result;
}

std::string LocalWhisper::englishModel() const
{
    return resolve(m_runtime->places, m_config.localModel, SpeechModel::english());
}

std::string LocalWhisper::multilingualModel() const
{
    return resolve(m_runtime->places, m_config.multilingualModel, SpeechModel::german());
}

std::optional<std::string> LocalWhisper::serverBinary() const
{
    // Zero or fewer minutes turns the kept-loaded server off.
    if (m_config.keepLoadedMinutes <= 0)
        return std::nullopt;
    const auto cli = binaryPath();
    return cli ? WhisperServer::binary(*cli) : std::nullopt;
}

Task<std::string> LocalWhisper::transcribeEnglish(std::filesystem::path wav, bool timestamps, CancellationToken token)
{
    const Pass pass = beginPass(englishModel(), wav);
    // An unset language leaves it to whisper to detect one.
    const std::string language = m_config.language.empty() ? "auto" : m_config.language;
    Scheduler& scheduler = m_runtime->scheduler;
    if (pass.server) {
        auto request = serverRequest(pass, language, false, std::nullopt, timestamps);
        const auto answer = co_await viaServer(m_runtime->englishServer, std::move(request), token, "whisper-server");
        if (answer) {
            Log::info(
                fmt::format("whisper.cpp (loaded model) finished in {:.2f}s", scheduler.secondsSince(pass.start)));
            co_return SpeechText::stripNoise(answer->text);
        }
    }

    std::vector<std::string> arguments = pass.cliArguments({"-np", "-l", language});
    if (!timestamps)
        arguments.push_back("-nt");
    // Reached without a server or after it failed; pass was built once and serves both routes, so
    // the model and thread count stay the same.
    const ProcessRunner::Result result = co_await runCli(pass, std::move(arguments), token);
    Log::info(fmt::format("whisper.cpp finished in {:.2f}s", scheduler.secondsSince(pass.start)));
    co_return SpeechText::stripNoise(result.standardOutput);
}

// Serves both transcription and language detection. The text is returned raw, so callers that show
// it must strip the noise themselves, as runPass() does.
Task<LocalWhisper::Detected> LocalWhisper::runMultilingual(std::filesystem::path wav,
    std::string language,
    bool detect,
    std::optional<std::int64_t> durationMs,
    bool timestamps,
    CancellationToken token)
{
    const Pass pass = beginPass(multilingualModel(), wav);
    Scheduler& scheduler = m_runtime->scheduler;
    if (pass.server) {
        auto request = serverRequest(pass, language, detect, durationMs, timestamps);
        const auto answer = co_await viaServer(
            m_runtime->multilingualServer, std::move(request), token, "whisper-server (multilingual)");
        if (answer) {
            if (!detect)
                Log::info(fmt::format(
                    "whisper.cpp multilingual ({}) finished in {:.2f}s", language, scheduler.secondsSince(pass.start)));
            co_return Detected{answer->text, answer->language};
        }
    }

    // No "-np" here, unlike in transcribeEnglish(): the detected language is read from whisper's
    // log lines on standard error, which that flag suppresses.
    std::vector<std::string> arguments = pass.cliArguments({"-l", detect ? std::string("auto") : language});
    if (!timestamps)
        arguments.push_back("-nt");
    // "-dl" makes whisper-cli stop once it has detected the language, and "-d" below limits the
    // audio it hears, in milliseconds.
    if (detect)
        arguments.push_back("-dl");
    if (durationMs) {
        arguments.push_back("-d");
        arguments.push_back(std::to_string(*durationMs));
    }
    const ProcessRunner::Result result = co_await runCli(pass, std::move(arguments), token);
    Detected detected{result.standardOutput, std::nullopt};
    if (detect) {
        static const Regex detectedLine("auto-detected language: ([a-z]+)");
        if (const auto match = detectedLine.firstMatch(result.standardError)) {
            // From "auto-detected language: de" the part after the last colon is " de", trimmed to
            // "de". Without a matching line the language stays empty, which is no error.
            const std::string whole(match->text(result.standardError));
            detected.language = SpeechText::trimmed(whole.substr(whole.rfind(':') + 1));
        }
    }
    co_return detected;
}

Task<LocalWhisper::Detected>
LocalWhisper::detectLanguage(std::filesystem::path wav, double checkSeconds, CancellationToken token)
{
    // 4.0 s becomes 4000 ms; a fraction of a millisecond is cut off.
    const auto durationMs = static_cast<std::int64_t>(checkSeconds * 1000.0);
    Detected detected = co_await runMultilingual(std::move(wav), "auto", true, durationMs, false, std::move(token));
    // Brought to one form here because transcribe() compares the answer with "de" literally.
    if (detected.language)
        detected.language = SpeechText::isoCode(*detected.language);
    co_return detected;
}

Task<std::optional<std::string>> LocalWhisper::quickLanguageCheck(std::filesystem::path wav, CancellationToken token)
{
    // The detection runs on after a missed limit, until it ends or the token fires.
    LanguageCheck check(m_runtime->scheduler);
    // Detached, so a slow check doesn't hold up the caller beyond the wait below. It owns copies
    // of all it uses, and stores its answer in check even when nobody waits for it any more.
    settle(detectQuietly(*this, wav, languageCheckSeconds, token), check).detach();
    const CheckResult result = co_await valueWithin(m_runtime->scheduler, check, languageWaitSeconds, token);
    // A missed limit and a check that found nothing both return none, which transcribe() takes as
    // English.
    co_return result.timedOut ? std::nullopt : result.language;
}

Task<std::string>
LocalWhisper::runPass(std::filesystem::path wav, std::string language, bool timestamps, CancellationToken token)
{
    // Any language other than "de" takes the English model, which is run with the configured
    // language rather than with the one passed in.
    if (language == "de") {
        const Detected detected
            = co_await runMultilingual(std::move(wav), "de", false, std::nullopt, timestamps, std::move(token));
        co_return SpeechText::stripNoise(detected.text);
    }
    std::string text = co_await transcribeEnglish(std::move(wav), timestamps, std::move(token));
    co_return text;
}

Task<Transcript>
LocalWhisper::transcribe(std::filesystem::path wav, std::optional<LanguageCheck> earlyLanguage, CancellationToken token)
{
    std::string language = "en";
    const LanguageMode mode = languageModeFrom(m_config.languageMode);
    if (mode == LanguageMode::german)
        language = "de";
    if (mode == LanguageMode::automatic) {
        Scheduler& scheduler = m_runtime->scheduler;
        const auto noted = scheduler.now();
        auto logCheck = [&](const std::string& answer, const char* suffix) {
            Log::info(fmt::format("Language check: {} ({:.2f}s{})", answer, scheduler.secondsSince(noted), suffix));
        };
        bool decided = false;
        // A check begun while speaking can end in three ways. A language is used, and a timeout
        // settles on English so that the user doesn't wait out a second limit. A check that ended
        // without a language leaves decided false, and a fresh check runs on the finished
        // recording.
        if (earlyLanguage) {
            const CheckResult early = co_await valueWithin(scheduler, *earlyLanguage, languageWaitSeconds, token);
            token.throwIfCancelled();
            if (early.timedOut) {
                logCheck("not ready, using English", "");
                decided = true;
            } else if (early.language) {
                logCheck(*early.language, ", checked while speaking");
                // There are just two routes, so a detected "fr" is handled as "en".
                language = *early.language == "de" ? "de" : "en";
                decided = true;
            }
        }
        if (!decided) {
            const std::optional<std::string> quick = co_await quickLanguageCheck(wav, token);
            token.throwIfCancelled();
            logCheck(quick ? *quick : "not ready, using English", "");
            // An empty optional never equals "de", so no answer means English.
            language = quick == "de" ? "de" : "en";
        }
    }
    token.throwIfCancelled();

    const double duration = audioSeconds(wav);
    // Decides whether the first pass runs with timestamps: a 20 s recording runs without them, a
    // 40 s one with them.
    const bool longRecording = duration > 28.0;
    std::string text = co_await runPass(wav, language, longRecording, token);
    const int words = SpeechText::wordCount(text);
    // So few words from that much audio suggest a failed pass. 10 s yielding two words runs again
    // with timestamps on, 40 s yielding two words with them off; 5 s yielding one word is
    // accepted.
    if (duration >= 8.0 && words <= 2) {
        Log::info(fmt::format("Only {} word(s) from {:.1f}s of audio: transcribing again with timestamps {}", words,
            duration, longRecording ? "off" : "on"));
        std::optional<std::string> second;
        std::exception_ptr failure;
        try {
            second = co_await runPass(wav, language, !longRecording, token);
        } catch (...) {
            failure = std::current_exception();
        }
        // The first text is still good, so a failed second pass is just logged; a cancellation
        // does end the whole transcription.
        if (failure) {
            const Failure described = describe(failure);
            if (described.cancelled || token.isCancelled())
                throw Cancelled();
            Log::error("Second pass failed (" + described.description + "); keeping the first text");
        } else if (SpeechText::wordCount(*second) > words) {
            text = std::move(*second);
        }
    }
    co_return Transcript{text, language};
}

Task<void> LocalWhisper::prepare()
{
    // Read at every recording's start, so the final transcription measures the load over the
    // recording (CoreLoad).
    const int threads = threadCount();
    const auto server = serverBinary();
    if (!server)
        co_return;
    const LanguageMode mode = languageModeFrom(m_config.languageMode);
    const std::string english = englishModel();
    const std::string multilingual = multilingualModel();
    // Stands in for a server that needs no preparing, so that both() can be given two jobs in
    // every mode.
    auto nothing = []() -> Task<void> { co_return; };
    // Automatic mode prepares both servers, since the language isn't known yet; a fixed language
    // prepares one. A missing model file is passed over here and reported by beginPass() when a
    // transcription needs it.
    Task<void> first = mode != LanguageMode::german && fileExists(english)
        ? m_runtime->englishServer.prepare(*server, english, threads, m_config.keepLoadedMinutes)
        : nothing();
    Task<void> second = mode != LanguageMode::english && fileExists(multilingual)
        ? m_runtime->multilingualServer.prepare(*server, multilingual, threads, m_config.keepLoadedMinutes)
        : nothing();
    co_await both(m_runtime->scheduler, std::move(first), std::move(second));
}

Task<void> LocalWhisper::warmUp(CancellationToken token)
{
    if (!binaryPath() || !fileExists(englishModel()))
        co_return;
    // Declared outside the try block so that the audio file's owner lives until the runs below
    // have ended.
    std::unique_ptr<TempAudioFile> file;
    try {
        // One second of silence at 16 kHz: enough to make the model load and run. The language
        // check below is given the same 1.0 s.
        const std::vector<float> silence(16000, 0.0f);
        file = std::make_unique<TempAudioFile>(
            m_runtime->places.tempDir, "corvela-warmup-", AudioRecorder::wavData(silence));
    } catch (const Error& error) {
        Log::error("Warm-up failed: " + error.description());
        co_return;
    }
    Scheduler& scheduler = m_runtime->scheduler;
    const auto start = scheduler.now();
    const LanguageMode mode = languageModeFrom(m_config.languageMode);
    std::exception_ptr failure;
    try {
        // Takes the same routes a real transcription would in this mode, so the models it warms
        // are the ones used later. Automatic mode also runs a detection, because that uses the
        // multilingual model.
        if (mode == LanguageMode::german) {
            const Detected ignored = co_await runMultilingual(file->path(), "de", false, std::nullopt, false, token);
            (void)ignored;
        } else {
            const std::string ignored = co_await transcribeEnglish(file->path(), false, token);
            (void)ignored;
            if (mode == LanguageMode::automatic) {
                const Detected detected = co_await detectLanguage(file->path(), 1.0, token);
                (void)detected;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed warm-up is logged and not thrown, as the first real transcription will report the
    // problem itself; a cancelled one ends without a log line.
    if (failure) {
        const Failure described = describe(failure);
        if (!described.cancelled && !token.isCancelled())
            Log::error("Warm-up failed: " + described.description);
    } else {
        Log::info(fmt::format("Local model warmed up in {:.2f}s", scheduler.secondsSince(start)));
    }
}

} // namespace tamblor

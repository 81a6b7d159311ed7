/*
 * Puts sound through the program's speech path from the command line: files through recognition
 * and cleanup, the microphone through the recorder, and a file through the live preview. Blocking
 * work such as reading files goes to the worker pool, while the coroutines wait on the scheduler.
 * `transcribe` wraps `transcribeFiles` so that the warm-up and the two whisper servers are shut
 * down whether the files succeed or throw. State that callbacks share with a coroutine is held by
 * shared_ptr, and the RunContext is passed the same way, so both outlast a suspended job.
 */
#include "cli/CliRun.h"
#include "cli/ModeWords.h"

#include "input/AudioRecorder.h"
#include "platform/AudioInput.h"
#include "platform/SpeechAnalyzer.h"
#include "recognition/LivePreview.h"
#include "recognition/LocalWhisper.h"
#include "recognition/TempAudioFile.h"
#include "settings/Log.h"
#include "support/Cancellation.h"
#include "support/Executor.h"
#include "support/Files.h"
#include "support/Scheduler.h"
#include "support/SharedOutcome.h"
#include "text/ScratchCommand.h"
#include "text/Spelling.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>

#include <unistd.h>

namespace tamblor::CLI {

namespace {

std::string describe(const std::exception& error)
{
    return error.what();
}

// The samples of an audio file named on the command line; what can't be read is said with its name.
AudioRecorder::Samples samplesOf(const std::filesystem::path& file)
{
    // Tested before decoding so that the message carries the system's own reason, for example
    // "a.wav: No such file or directory".
    if (::access(file.c_str(), R_OK) != 0)
        throw FileError(file.string() + ": " + std::strerror(errno));
    try {
        return AudioRecorder::loadSamples(file);
    } catch (const std::exception& error) {
        throw FileError(file.string() + ": " + error.what());
    }
}

// Loads the models ahead of the first file with a second of silence. Ends early when `token`
// fires, taking its child with it.
Task<void> warmUp(std::shared_ptr<RunContext> context, CancellationToken token, SharedOutcome<std::monostate> done)
{
    try {
        const LocalWhisper whisper(context->config.transcription, *context->speechRuntime);
        // As many zero samples as the sample rate make exactly one second.
        const std::vector<float> silence(AudioRecorder::sampleRate, 0.0f);
        // The file object is a local of the coroutine, so it lasts until the transcription that
        // reads its path has ended.
        const TempAudioFile file(context->services.places.tempDir, "corvela-warmup-", AudioRecorder::wavData(silence));
        LocalWhisper copy = whisper;
        const Transcript ignored = co_await copy.transcribe(file.path(), std::nullopt, token);
        (void)ignored;
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
        // A failed warm-up is only logged, because the files can still be transcribed without it.
        Log::error(std::string("Warm-up failed: ") + error.what());
    }
    // Reached after success, cancellation and a caught error alike. `transcribe` waits for this
    // outcome before it stops the servers, so a path that left it unset would hang the run.
    done.succeed(std::monostate{});
}

// Takes the files in order and goes on after one that can't be read or recognised; the result is 1
// if that happened to any of them, else 0.
Task<int> transcribeFiles(std::shared_ptr<RunContext> context, std::vector<std::string> files)
{
    RunContext& run = *context;
    Scheduler& scheduler = run.services.scheduler;
    const TranscriptionService service = run.transcriptionService();
    int failed = 0;
    for (const auto& file : files) {
        AudioRecorder::Samples samples;
        try {
            auto load = [path = std::filesystem::path(file)] { return samplesOf(path); };
            samples = co_await run.services.pool.run(std::move(load));
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            // An unreadable file is a mistake in the request and goes to the error stream, while a
            // failed recognition further down is an outcome of the work and goes to the normal
            // output.
            run.printMistake("Error: " + describe(error));
            failed = 1;
            continue;
        }
        // Printed before recognition because the samples are moved into the transcribe call below
        // and can't be counted afterwards.
        run.print(fmt::format(
            "Audio: {:.1f}s · {}", static_cast<double>(samples.size()) / AudioRecorder::sampleRate, service.summary()));
        const auto transcribing = scheduler.now();
        Transcript transcript;
        try {
            TranscriptionService copy = service;
            transcript = co_await copy.transcribe(std::move(samples), std::nullopt);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            run.print("Error: " + describe(error));
            failed = 1;
            continue;
        }
        run.print(fmt::format(
            "\nRaw ({:.2f}s, {}):\n{}", scheduler.secondsSince(transcribing), transcript.language, transcript.text));
        const auto cleaning = scheduler.now();
        // A fresh copy for each file, so the language and forceModel set for one transcript don't
        // carry over to the next.
        LLMCleaner client = *run.cleaner;
        client.language = transcript.language;
        client.scratchPhrases = run.config.output.scratchCommands;
        client.forceModel = ScratchCommand::occursMidway(transcript.text, client.scratchPhrases);
        // An exception here isn't caught per file: it leaves the loop, and `transcribe` holds it
        // until the shutdown is done.
        const LLMCleaner::Result result = co_await client.clean(transcript.text);
        const std::string cost = result.cost ? fmt::format(", cost ${:.6f}", *result.cost) : std::string();
        // The dictionary works on the cleaned text, and the spelling step comes last, so it also
        // sees the words the dictionary put in.
        std::string text = run.dictionary.apply(result.text);
        // British spelling is skipped for the "code" style and for German transcripts, even when
        // the setting asks for it.
        if (Text::lowercased(client.config.spelling) == "british" && client.config.style != "code"
            && transcript.language != "de")
            text = Spelling::british(text);
        run.print(fmt::format(
            "\nCleaned via {} ({:.2f}s{}):\n{}", client.summary(), scheduler.secondsSince(cleaning), cost, text));
    }
    co_return failed;
}

} // namespace

// --transcribe: audio files through recognition and cleanup, as a dictation goes after recording.
Task<int> transcribe(std::shared_ptr<RunContext> context)
{
    RunContext& run = *context;
    if (run.arguments.size() < 3) {
        run.printMistake(ModeWords::Usage::transcribe);
        co_return 2;
    }
    // The flag may stand anywhere among the arguments, and is removed before the file list is
    // built, or it would be taken for a file name.
    const auto flag = std::find(run.arguments.begin(), run.arguments.end(), "--warm-first");
    const bool warmFirst = flag != run.arguments.end();
    if (warmFirst)
        run.arguments.erase(flag);

    CancellationSource warmUpCancel;
    SharedOutcome<std::monostate> warmedUp(run.services.scheduler);
    // Only the local engine has models to load ahead. In the other case the outcome is settled at
    // once, so the wait during shutdown returns immediately. The warm-up is detached and runs
    // alongside the first file.
    if (warmFirst && Text::lowercased(run.config.transcription.engine) == "local")
        warmUp(context, warmUpCancel.token(), warmedUp).detach();
    else
        warmedUp.succeed(std::monostate{});

    std::vector<std::string> files;
    for (std::size_t i = 2; i < run.arguments.size(); ++i)
        files.push_back(expandTilde(run.arguments[i]));
    int status = 0;
    std::exception_ptr failure;
    try {
        status = co_await transcribeFiles(context, files);
    } catch (...) {
        // Stored instead of handled here because C++ allows no co_await inside a catch block, and
        // the shutdown below has to await.
        failure = std::current_exception();
    }

    // Nothing this run started outlives it: the warm-up ends, then the servers it started stop
    // and their pid files go. A server that another copy of the program runs is not ours to touch.
    warmUpCancel.cancel();
    // The warm-up uses the run's speech runtime, so it must have ended before the servers are
    // stopped.
    co_await warmedUp.wait();
    co_await run.englishServer->stopAndWait();
    co_await run.multilingualServer->stopAndWait();
    if (failure)
        std::rethrow_exception(failure);
    co_return status;
}

// --record-test: opens the configured microphone for a few seconds and reports what came in.
Task<int> recordTest(std::shared_ptr<RunContext> context)
{
    RunContext& run = *context;
    const CliServices& services = run.services;
    // Every sample is kept until the end: a test of the microphone needs no more than a minute.
    constexpr double maxSeconds = 60;
    // Also used when the argument isn't a number, since readNumber then gives nothing.
    double seconds = 3;
    if (run.arguments.size() > 2) {
        if (const auto number = readNumber(run.arguments[2]))
            seconds = *number;
    }
    // Written as a negation so that NaN, which readNumber accepts as "nan", is refused too.
    // Negative input arrives as 0 and ends here as well. The default of 3 passes, so arguments[2]
    // exists whenever the message is built.
    if (!(seconds > 0)) {
        run.printMistake("--record-test needs a number of seconds above 0, not " + run.arguments[2]);
        co_return 2;
    }
    // "inf" passes the test above and is cut to 60 here, which also keeps the later conversion to
    // the scheduler's duration in range.
    if (seconds > maxSeconds) {
        seconds = maxSeconds;
        run.printMistake(fmt::format("--record-test records for at most {} seconds", static_cast<int>(maxSeconds)));
    }
    AudioInput* microphone = &services.microphone;
    auto permission = microphone->permission();
    if (permission == AudioInput::Permission::notDetermined) {
        // On Linux the answer is whether the sound server can be reached; it shows no prompt.
        auto ask = [microphone] { return microphone->requestPermission(); };
        const bool reachable = co_await services.pool.run(std::move(ask));
        if (reachable)
            permission = AudioInput::Permission::authorised;
    }
    // An unreachable sound server leaves the permission undetermined, so the status printed is 0,
    // against 2 for denied.
    if (permission != AudioInput::Permission::authorised) {
        const int value = permission == AudioInput::Permission::denied ? 2 : 0;
        run.print(
            "Microphone access isn't granted to this process; not asking. (Status: " + std::to_string(value) + ")");
        co_return 3;
    }

    Scheduler& scheduler = services.scheduler;
    AudioRecorder recorder(scheduler, services.pool, services.microphone, services.audioDevices);
    auto opened = std::make_shared<std::optional<std::string>>();
    const auto start = scheduler.now();
    // The result comes through the callback, while the coroutine goes on to its sleep. A failed
    // opening prints its reason and leaves `opened` empty; the sleep still runs its full time, and
    // the last line turns the empty value into status 1.
    recorder.start(run.config.audio.inputDevice, [context, opened, start](AudioRecorder::StartResult result) {
        if (!result) {
            context->print("Failed to open: " + result.error()->description());
            return;
        }
        *opened = *result;
        context->print(
            fmt::format("Mic open: {} after {:.2f}s", *result, context->services.scheduler.secondsSince(start)));
    });
    const auto wait = std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(seconds));
    const bool slept = co_await scheduler.sleep(wait);
    (void)slept;
    const AudioRecorder::Samples samples = recorder.stop();
    // Stays 0 when nothing was captured. The absolute value makes a swing to -0.8 count as much as
    // one to 0.8.
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::abs(sample));
    const bool silent = AudioRecorder::isSilent(samples);
    // The time waited includes opening the device, so a 3 second test that captured 44800 samples
    // reports 2.80s.
    run.print(fmt::format("Captured {} samples = {:.2f}s at 16 kHz (expected ≈ {:.1f}s minus opening time), peak "
                          "{:.3f}, silent: {}",
        samples.size(), static_cast<double>(samples.size()) / AudioRecorder::sampleRate, seconds, peak,
        silent ? "yes" : "no"));
    // The status tells whether the microphone opened, not whether it heard anything: a silent
    // recording still gives 0.
    co_return opened->has_value() ? 0 : 1;
}

// --live-test: a recording played through the live-words analyser at the pace of speech.
Task<int> liveTest(std::shared_ptr<RunContext> context)
{
    RunContext& run = *context;
    const CliServices& services = run.services;
    const std::string locale = run.arguments.size() > 3 ? run.arguments[3] : "en-GB";
    // Asked before the file is loaded, so a missing language model is reported without decoding a
    // recording first.
    if (!services.speechAnalyzer.isSupported() || !services.speechAnalyzer.isModelInstalled(locale)) {
        run.printMistake(services.speechAnalyzer.unsupportedReason());
        co_return 1;
    }
    AudioRecorder::Samples samples;
    try {
        auto load = [path = std::filesystem::path(expandTilde(run.arguments[2]))] { return samplesOf(path); };
        samples = co_await services.pool.run(std::move(load));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        run.printMistake("Can't read the file: " + describe(error));
        co_return 1;
    }

    Scheduler& scheduler = services.scheduler;
    LivePreview preview(scheduler, services.pool, services.speechAnalyzer);
    const auto start = scheduler.now();
    auto last = std::make_shared<std::string>();
    preview.onText = [context, last, start](const std::string& settled, const std::string& guess) {
        // Words still open to change stand in brackets after the settled ones, as in "see you
        // [tomorrow]". An update that leaves this line the same prints nothing.
        const std::string text = guess.empty() ? settled : settled + " [" + guess + "]";
        if (text == *last)
            return;
        *last = text;
        context->print(
            fmt::format("{:5.2f}s  {}", context->services.scheduler.secondsSince(start), LivePreview::tail(text, 110)));
    };
    preview.start(locale, {});
    // The feeder is fetched after start, and without one there is nowhere to send the samples, so
    // the run ends with 1.
    const auto feed = preview.feeder();
    if (!feed)
        co_return 1;
    // At 16 kHz, 1600 samples are 100 ms, the same as the sleep after each chunk, which gives the
    // pace of speech. The last chunk may be shorter: 4000 samples go as 1600, 1600 and 800.
    constexpr std::size_t chunk = 1600;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t count = std::min(chunk, samples.size() - at);
        (*feed)(std::span<const float>(samples.data() + at, count));
        const bool waited = co_await scheduler.sleep(std::chrono::milliseconds(100));
        (void)waited;
    }
    run.print(fmt::format("{:5.2f}s  (released)", scheduler.secondsSince(start)));
    // Leaves a second for words that arrive after the last chunk, while onText is still set to
    // print them.
    const bool settledWait = co_await scheduler.sleep(std::chrono::seconds(1));
    (void)settledWait;
    // Cleared before stop so that nothing the preview reports while stopping is printed.
    preview.onText = nullptr;
    preview.stop();
    co_return 0;
}

} // namespace tamblor::CLI

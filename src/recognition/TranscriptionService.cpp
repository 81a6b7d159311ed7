/*
 * Turns a finished recording into text and says which engine does it. transcribe shortens the
 * pauses, writes the audio to a temporary file and gives it to the remote service or to the local
 * engine; when the remote one fails for another reason than cancellation, the local engine may
 * read the same file. earlyLanguageCheck can run beforehand, on what was recorded so far, as a
 * detached job whose answer the caller can hand to transcribe. Configuration and keys are held by
 * value, but the SpeechRuntime is only pointed to and must outlive the service and its jobs.
 */
#include "recognition/TranscriptionService.h"

#include "recognition/LanguageMode.h"
#include "recognition/RemoteWhisper.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/SpeechText.h"
#include "recognition/TempAudioFile.h"

#include "input/AudioRecorder.h"
#include "settings/Log.h"
#include "support/Executor.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

constexpr double maxPause = 1.0;
// Recordings up to this long are made ready for the engine on the calling thread, in well under
// a millisecond: the request then goes out before the main thread turns to anything else (the
// pill's first paint). Longer ones are prepared on the pool.
constexpr std::size_t preparedInPlace = 10 * AudioRecorder::sampleRate;
constexpr double earlyCheckMinimumSeconds = 4.5;
constexpr double earlyCheckSeconds = 4.0;

// Rethrows the stored exception to sort it by type, so error must not be null. cancelled is only
// ever set to true, which leaves its starting value to the caller; an exception outside these
// three types passes on to the caller.
std::string describe(const std::exception_ptr& error, bool& cancelled)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        cancelled = true;
        return "cancelled";
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The early check's own job: owns its samples, its file and its copy of the settings.
Task<void> runEarlyCheck(LocalWhisper whisper,
    SpeechRuntime* runtime,
    std::vector<float> samples,
    LanguageCheck outcome,
    CancellationToken token)
{
    std::optional<std::string> language;
    try {
        auto write = [samples = std::move(samples), folder = runtime->places.tempDir] {
            return std::make_shared<TempAudioFile>(folder, "corvela-", AudioRecorder::wavData(samples));
        };
        // The file is shared because a TempAudioFile can be neither copied nor moved out of the
        // pool's job; it stays on disk until the detection has ended.
        const std::shared_ptr<TempAudioFile> file = co_await runtime->pool.run(std::move(write), token);
        const LocalWhisper::Detected detected = co_await whisper.detectLanguage(file->path(), earlyCheckSeconds, token);
        language = detected.language;
    } catch (...) {
        // Nobody awaits this detached job, so a failure or a cancellation becomes "no language"
        // and the outcome below is still answered.
        language.reset();
    }
    outcome.succeed(language);
}

} // namespace

TranscriptionService::TranscriptionService(Config::Transcription config, Env env, SpeechRuntime& runtime)
    : m_config(std::move(config))
    , m_env(std::move(env))
    , m_runtime(&runtime)
{
}

std::string TranscriptionService::engine() const
{
    return SpeechText::lowercased(m_config.engine);
}

bool TranscriptionService::isRemote() const
{
    // A name other than these two, a misspelt one included, means the local engine.
    const std::string name = engine();
    return name == "groq" || name == "openai";
}

Task<Transcript> TranscriptionService::transcribe(std::vector<float> samples,
    std::optional<LanguageCheck> earlyLanguage,
    CancellationToken token)
{
    // Read before the capture below moves the samples away.
    const std::size_t before = samples.size();
    auto prepare = [samples = std::move(samples)]() mutable {
        return AudioRecorder::wavData(AudioRecorder::shortenPauses(std::move(samples), maxPause));
    };
    std::string wav;
    if (before <= preparedInPlace)
        wav = prepare();
    else
        wav = co_await m_runtime->pool.run(std::move(prepare), token);
    // The WAV image counts as 44 bytes of header and 2 bytes a sample: 32044 bytes give 16000
    // samples, or 1.0 s.
    const std::size_t after = wav.size() > 44 ? (wav.size() - 44) / 2 : 0;
    if (after < before)
        Log::info(fmt::format("Shortened pauses: {:.1f}s → {:.1f}s", before / 16000.0, after / 16000.0));

    // Lives until the coroutine ends, so the fallback finds the same file after the remote
    // attempt.
    const TempAudioFile file(m_runtime->places.tempDir, "corvela-", wav);
    LocalWhisper local(m_config, *m_runtime);
    if (!isRemote()) {
        Transcript transcript = co_await local.transcribe(file.path(), std::move(earlyLanguage), token);
        co_return transcript;
    }

    RemoteWhisper remote(engine(), m_config, m_env, *m_runtime);
    // co_await isn't allowed inside a catch block, so the failure is carried out of it and the
    // fallback runs below.
    std::exception_ptr failure;
    std::optional<Transcript> transcript;
    try {
        transcript = co_await remote.transcribe(file.path(), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (transcript)
        co_return *transcript;

    bool cancelled = false;
    const std::string description = describe(failure, cancelled);
    // A remote call cut short may fail with some other error, so the token is asked as well.
    if (cancelled || token.isCancelled())
        throw Cancelled();
    const std::string englishModel
        = LocalWhisper::resolve(m_runtime->places, m_config.localModel, SpeechModel::english());
    std::error_code error;
    const bool localUsable
        = m_config.fallbackToLocal && local.binaryPath() && std::filesystem::is_regular_file(englishModel, error);
    // The caller gets the remote service's own error, with its type.
    if (!localUsable)
        std::rethrow_exception(failure);
    Log::error("Remote transcription failed (" + description + "); falling back to local");
    Transcript fallback = co_await local.transcribe(file.path(), std::nullopt, token);
    co_return fallback;
}

std::optional<LanguageCheck> TranscriptionService::earlyLanguageCheck(std::vector<float> recordedSoFar,
    CancellationToken token) const
{
    if (languageModeFrom(m_config.languageMode) != LanguageMode::automatic || isRemote())
        return std::nullopt;
    // Silence and long pauses go before the length is measured: 72000 samples left are 4.5 s and
    // start a check, fewer don't.
    std::vector<float> prepared
        = AudioRecorder::shortenPauses(AudioRecorder::trimSilence(std::move(recordedSoFar), 0.25), maxPause);
    if (static_cast<double>(prepared.size()) / 16000.0 < earlyCheckMinimumSeconds)
        return std::nullopt;
    LanguageCheck check(m_runtime->scheduler);
    runEarlyCheck(LocalWhisper(m_config, *m_runtime), m_runtime, std::move(prepared), check, std::move(token)).detach();
    return check;
}

std::string TranscriptionService::summary() const
{
    const std::string name = engine();
    const auto keyNote = [this](std::string_view keyName) -> std::string {
        if (m_env.key(keyName))
            return "";
        if (m_env.isRefused(keyName))
            return " (key holds a control character!)";
        return m_env.isUnreadable(keyName) ? " (keyring unreadable!)" : " (no key!)";
    };
    if (name == "groq")
        return "Groq " + m_config.groqModel + keyNote("GROQ_API_KEY");
    if (name == "openai")
        return "OpenAI " + m_config.openaiModel + keyNote("OPENAI_API_KEY");
    const std::string model = LocalWhisper::resolve(m_runtime->places, m_config.localModel, SpeechModel::english());
    std::string shown = std::filesystem::path(model).stem().string();
    // Only the file's name is shown: "ggml-small.en-q8_0.bin" loses its extension above and its
    // prefix here, leaving "small.en-q8_0".
    for (auto at = shown.find("ggml-"); at != std::string::npos; at = shown.find("ggml-"))
        shown.erase(at, 5);
    std::string text = "Local whisper.cpp · " + shown;
    const auto& bundled = m_runtime->places.bundledModelsDir;
    // An empty folder is ruled out first, as each path would start with it.
    if (bundled && !bundled->empty() && model.starts_with(bundled->string()))
        text += " (built in)";
    switch (languageModeFrom(m_config.languageMode)) {
    case LanguageMode::german:
        text += " · Deutsch";
        break;
    case LanguageMode::automatic:
        text += " · Automatic";
        break;
    case LanguageMode::english:
        break;
    }
    return text;
}

std::optional<std::string> TranscriptionService::keyName() const
{
    return keyNameFor(m_config);
}

std::optional<std::string> TranscriptionService::keyNameFor(const Config::Transcription& config)
{
    const std::string name = SpeechText::lowercased(config.engine);
    if (name == "groq")
        return "GROQ_API_KEY";
    if (name == "openai")
        return "OPENAI_API_KEY";
    return std::nullopt;
}

std::optional<std::string> TranscriptionService::warmUpURL() const
{
    const std::string name = engine();
    if (name == "groq" && m_env.key("GROQ_API_KEY"))
        return m_runtime->remote.groqBase;
    if (name == "openai" && m_env.key("OPENAI_API_KEY"))
        return m_runtime->remote.openaiBase;
    return std::nullopt;
}

} // namespace tamblor

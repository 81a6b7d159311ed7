/*
 * Sends one recording to a transcription service and turns the answer into a Transcript in German
 * or English. transcribe() finds the endpoint and its key, builds the form, and waits for the
 * transfer under two ways to stop it: the caller's token and a timer on the runtime's scheduler.
 * What the transfer throws is held until the timer is cancelled, and only then sorted into a
 * time-out or passed on. The answer's language counts in automatic mode alone; otherwise the mode
 * decides.
 */
#include "recognition/RemoteWhisper.h"

#include "recognition/LanguageMode.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/SpeechText.h"
#include "recognition/TimeLimit.h"
#include "recognition/TranscriptionError.h"

#include "settings/Log.h"
#include "support/Files.h"
#include "support/HttpClient.h"
#include "support/MultipartBody.h"
#include "support/Redaction.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tamblor {
namespace {

// Handed to the HTTP client as the limit for the answer's body: 8 MiB.
constexpr std::size_t maxReplyBytes = 8 * 1024 * 1024;

struct Reply {
    std::string text;
    std::optional<std::string> language;
};

// With exceptions switched off, parse() marks bad JSON as discarded, so each malformed answer ends
// in a TranscriptionReplyError and not in the JSON library's own exception. A language of null
// counts as absent.
Reply decodeReply(const std::string& body)
{
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw TranscriptionReplyError("The transcription service's answer is not a JSON object");
    const auto text = json.find("text");
    if (text == json.end() || !text->is_string())
        throw TranscriptionReplyError("The transcription service's answer has no text");
    Reply reply{text->get<std::string>(), std::nullopt};
    if (const auto language = json.find("language"); language != json.end() && !language->is_null()) {
        if (!language->is_string())
            throw TranscriptionReplyError("The transcription service's answer has a language that is not text");
        reply.language = language->get<std::string>();
    }
    return reply;
}

// Rethrows to get at the exception's type. `failure` must not be null, which the caller checks
// first.
bool isTimeOut(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        return error.kind() == HttpError::Kind::timedOut;
    } catch (...) {
        return false;
    }
}

} // namespace

// Only a pointer to `runtime` is kept, so it must outlive this object and its running
// transcriptions.
RemoteWhisper::RemoteWhisper(std::string engine, Config::Transcription config, Env env, SpeechRuntime& runtime)
    : m_engine(std::move(engine))
    , m_config(std::move(config))
    , m_env(std::move(env))
    , m_runtime(&runtime)
{
}

// The path is appended without a slash, so both base addresses must end in one. The engine is
// compared exactly: "Groq" in capitals would go to OpenAI.
RemoteWhisper::Endpoint RemoteWhisper::endpoint() const
{
    if (m_engine == "groq")
        return {m_runtime->remote.groqBase + "audio/transcriptions", "GROQ_API_KEY", m_config.groqModel};
    return {m_runtime->remote.openaiBase + "audio/transcriptions", "OPENAI_API_KEY", m_config.openaiModel};
}

std::string RemoteWhisper::requestLanguage() const
{
    switch (languageModeFrom(m_config.languageMode)) {
    case LanguageMode::german:
        return "de";
    case LanguageMode::automatic:
        return "auto";
    case LanguageMode::english:
        break;
    }
    return m_config.language;
}

// A 60 s recording gets at least 0.5 * 60 + 30 = 60 s; a configured 120 s would win, a configured
// 30 s would not.
double RemoteWhisper::timeoutFor(const std::filesystem::path& wav) const
{
    return std::max(m_config.timeoutSeconds, 0.5 * LocalWhisper::audioSeconds(wav) + 30.0);
}

// The coroutine uses m_engine and the scheduler after it resumes, so this object and the runtime
// must live until the task ends. The path and token are taken by value and live in its frame.
Task<Transcript> RemoteWhisper::transcribe(std::filesystem::path wav, CancellationToken token)
{
    const Endpoint target = endpoint();
    const auto key = m_env.key(target.keyName);
    if (!key && m_env.isUnreadable(target.keyName))
        throw TranscriptionError::keyringUnreadable(target.keyName);
    if (!key)
        throw TranscriptionError::noAPIKey(target.keyName);

    const LanguageMode mode = languageModeFrom(m_config.languageMode);
    const std::string language = requestLanguage();
    MultipartBody body;
    body.addText("model", target.model);
    // The plain "json" answer carries the text alone; automatic mode needs the detected language
    // that "verbose_json" adds.
    body.addText("response_format", mode == LanguageMode::automatic ? "verbose_json" : "json");
    body.addText("temperature", "0");
    if (!language.empty() && SpeechText::lowercased(language) != "auto")
        body.addText("language", language);
    if (!m_config.vocabulary.empty())
        body.addText("prompt", m_config.vocabulary);
    body.addFile("file", "audio.wav", "audio/wav", Files::read(wav));

    HttpRequest request;
    request.method = "POST";
    request.url = target.url;
    request.headers = {{"Authorization", "Bearer " + *key}, {"Content-Type", body.contentType()}};
    request.body = body.finish();
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(limitFromSeconds(timeoutFor(wav)));
    request.maxResponseBytes = maxReplyBytes;

    // The time limit runs on the program's clock and ends the transfer when it passes; a service
    // that takes the request and never answers fails as timed out, like a local run.
    Scheduler& scheduler = m_runtime->scheduler;
    // Shared with the timer's callback, which keeps the source alive on its own.
    const auto limit = std::make_shared<CancellationSource>();
    const Scheduler::TimerId timer
        = scheduler.schedule(limitFromSeconds(timeoutFor(wav)), [limit] { limit->cancel(); });
    const auto sent = scheduler.now();
    HttpResponse answer;
    std::exception_ptr failure;
    try {
        answer = co_await HttpClient::send(m_runtime->pool, std::move(request), token.combined(limit->token()));
    } catch (...) {
        failure = std::current_exception();
    }
    scheduler.cancelTimer(timer);
    if (failure) {
        // The caller's own cancellation comes first: if both it and the limit struck, the failure
        // is passed on as it is and not reported as a time-out.
        if (!token.isCancelled() && (limit->isCancelled() || isTimeOut(failure)))
            throw TranscriptionError::timedOut();
        std::rethrow_exception(failure);
    }
    if (answer.status != 200) {
        const std::string secrets[] = {*key};
        throw TranscriptionError::api(
            fmt::format("{} HTTP {}: {}", m_engine, answer.status, redactedExcerpt(answer.body, 300, secrets)));
    }
    const Reply reply = decodeReply(answer.body);
    Log::info(fmt::format("{} transcription finished in {:.2f}s", m_engine, scheduler.secondsSince(sent)));

    // A Transcript is either "de" or "en": in automatic mode a missing language, or one whose code
    // is not "de", comes out as "en".
    std::string code = "en";
    if (mode == LanguageMode::automatic)
        code = SpeechText::isoCode(reply.language.value_or("en"));
    else if (mode == LanguageMode::german)
        code = "de";
    co_return Transcript{SpeechText::stripNoise(reply.text), code == "de" ? "de" : "en"};
}

} // namespace tamblor

#pragma once

#include "recognition/Transcript.h"

#include "settings/Config.h"
#include "settings/Env.h"
#include "support/Cancellation.h"
#include "support/Error.h"
#include "support/Task.h"

#include <filesystem>
#include <string>

namespace tamblor {

struct SpeechRuntime;

// The service's answer was not a JSON object with a text "text" (and an optional text "language").
class TranscriptionReplyError final : public Error {
public:
    using Error::Error;
};

// One transcription by a remote OpenAI-style service (Groq or OpenAI): uploads the WAV image
// as a multipart form, decodes the JSON answer, cleans the text and settles the language.
class RemoteWhisper final {
public:
    struct Endpoint {
        std::string url;
        std::string keyName;
        std::string model;
    };

    // `engine` in lower case: "groq", or anything else for OpenAI.
    RemoteWhisper(std::string engine, Config::Transcription config, Env env, SpeechRuntime& runtime);

    // Throws TranscriptionError (noAPIKey, api, timedOut when no answer came within
    // timeoutFor()), HttpError, FileError, TranscriptionReplyError or Cancelled. Nothing is
    // retried here.
    Task<Transcript> transcribe(std::filesystem::path wav, CancellationToken token = {});

    Endpoint endpoint() const;
    // The language sent with the request ("auto" sends none).
    std::string requestLanguage() const;
    // max(timeoutSeconds, half the recording + 30 s).
    double timeoutFor(const std::filesystem::path& wav) const;

private:
    std::string m_engine;
    Config::Transcription m_config;
    Env m_env;
    SpeechRuntime* m_runtime;
};

} // namespace tamblor

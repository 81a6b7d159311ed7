#pragma once

#include "recognition/LocalWhisper.h"
#include "recognition/Transcript.h"

#include "settings/Config.h"
#include "settings/Env.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <optional>
#include <string>
#include <vector>

namespace tamblor {

struct SpeechRuntime;

// The one entry point through which a finished recording becomes text: chooses the engine from
// the settings (local whisper.cpp, or Groq / OpenAI), shortens long pauses, hands the audio over
// as a private temporary WAV file, falls back from a failed remote service to the local engine
// when allowed, and removes the file again. A plain value built for each use.
class TranscriptionService final {
public:
    TranscriptionService(Config::Transcription config, Env env, SpeechRuntime& runtime);

    // 16 kHz mono float samples -> transcript. Throws the engines' errors; Cancelled when the
    // token fires (never followed by the fallback).
    Task<Transcript>
    transcribe(std::vector<float> samples, std::optional<LanguageCheck> earlyLanguage, CancellationToken token = {});
    // Starts a language check on what was recorded so far, in automatic mode with the local
    // engine and at least 4.5 s of speech; returns at once. The check runs to its end on its own,
    // or until the token fires (it then answers no language).
    std::optional<LanguageCheck> earlyLanguageCheck(std::vector<float> recordedSoFar,
        CancellationToken token = {}) const;
    // The active engine in one line, such as "Local whisper.cpp · small.en-q8_0".
    std::string summary() const;
    // The remote service's base address to pre-connect to, when a key is there.
    std::optional<std::string> warmUpURL() const;

    // The name of the key the remote engine sends ("GROQ_API_KEY"); none for the local engine.
    std::optional<std::string> keyName() const;
    // The same for the settings' engine.
    static std::optional<std::string> keyNameFor(const Config::Transcription& config);

    const Config::Transcription& config() const { return m_config; }

private:
    std::string engine() const;
    bool isRemote() const;

    Config::Transcription m_config;
    Env m_env;
    SpeechRuntime* m_runtime;
};

} // namespace tamblor

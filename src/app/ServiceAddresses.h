#pragma once

#include "cleanup/ApiHosts.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechRuntime.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// Where the program reaches the outside world: the language-model providers, the remote
// transcription services and the speech-model host. The public addresses unless the environment
// names another base address for a service (a local server while developing or testing):
//   TAMBLOR_OPENROUTER_URL, TAMBLOR_ANTHROPIC_URL, TAMBLOR_OPENAI_URL, TAMBLOR_GROQ_URL,
//   TAMBLOR_MODEL_HOST_URL
// each an http(s) address without a trailing slash, as "https://api.groq.com" is for Groq. Plain
// HTTP is used only to this computer (the HTTP client refuses it elsewhere).
struct ServiceAddresses {
    ApiHosts api;
    RemoteHosts speech;
    ModelHost models;
    // "TAMBLOR_GROQ_URL=http://127.0.0.1:8080" for every address taken from the environment.
    std::vector<std::string> overrides;

    using Lookup = std::function<std::optional<std::string>(const char* name)>;
    // The addresses with the environment's; an empty value or one that is not an http(s) address
    // is ignored.
    static ServiceAddresses from(const Lookup& environment);
    static ServiceAddresses fromEnvironment();
};

} // namespace tamblor

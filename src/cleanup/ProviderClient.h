#pragma once

#include "cleanup/LLMCleaner.h"

#include "support/HttpClient.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tamblor {

// One model call to one of the six providers: the cloud services and the Ollama-style local
// server speak JSON over HTTP(S), the on-device model answers on the worker pool. Requests never
// follow redirects, replies are capped at 4 MB, cancelling aborts the transfer at once, and keys
// never appear in an error text.
class ProviderClient final {
public:
    static constexpr std::size_t maxReplyBytes = 4 * 1024 * 1024;

    ProviderClient(CleanupRuntime& runtime, const Config::Cleanup& config, const Env& env);

    // Throws LLMCleaner::HTTPError, HttpError (the Ollama address refused before sending included),
    // JsonError for a reply that is not JSON, the on-device model's errors and Cancelled. For
    // OpenRouter a 400 answer is retried once without "reasoning".
    Task<LLMCleaner::Reply> complete(LLMCleaner::Provider provider,
        std::string model,
        std::string system,
        std::string user,
        int maxTokens,
        double timeoutSeconds,
        CancellationToken token = {}) const;

    // The JSON body of a chat call (not for the on-device model).
    nlohmann::ordered_json body(LLMCleaner::Provider provider,
        const std::string& model,
        const std::string& system,
        const std::string& user,
        int maxTokens) const;
    // The whole HTTP request; invalid UTF-8 in the texts goes out as U+FFFD. Throws HttpError
    // (insecure) for an Ollama address that is not valid, or plain http:// to another computer.
    HttpRequest request(LLMCleaner::Provider provider, const nlohmann::ordered_json& body, double timeoutSeconds) const;

    // Blocking: sends and reads the answer. Status 200: the reply's fields; any other status:
    // LLMCleaner::HTTPError with the start of the body, `secret` and key-like tokens removed.
    static LLMCleaner::Reply send(LLMCleaner::Provider provider,
        const HttpRequest& request,
        const std::string& secret,
        const CancellationToken& token);
    // The reply text, cost and cut-off mark of an answer (a JSON value that is not an object reads as empty).
    static LLMCleaner::Reply readReply(LLMCleaner::Provider provider, const nlohmann::json& reply);
    // choices[0].message.content, or the empty text.
    static std::string chatContent(const nlohmann::json& reply);
    // Parses an answer's body; numbers too large for a double read as null. Throws JsonSyntaxError.
    static nlohmann::json parseReply(std::string_view body);
    // The error text of a failed answer: key-like tokens (and `secret`) redacted, then cut to its
    // first 300 bytes, invalid UTF-8 shown as U+FFFD.
    static std::string errorBody(std::string_view body, const std::string& secret);

private:
    static Task<LLMCleaner::Reply> completeJob(ProviderClient client,
        LLMCleaner::Provider provider,
        std::string model,
        std::string system,
        std::string user,
        int maxTokens,
        double timeoutSeconds,
        CancellationToken token);
    Task<LLMCleaner::Reply>
    sendOnPool(LLMCleaner::Provider provider, HttpRequest request, CancellationToken token) const;
    std::string secretFor(LLMCleaner::Provider provider) const;

    CleanupRuntime* m_runtime;
    std::string m_openrouterSort;
    std::string m_ollamaURL;
    Env m_env;
};

} // namespace tamblor

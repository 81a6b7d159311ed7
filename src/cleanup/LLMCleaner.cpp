/*
 * Decides which language-model service cleans up dictations and how that choice and its failures
 * are told to the user. chooseProvider is the single place of decision; provider() feeds it the
 * current settings, keys and on-device availability, and model(), summary() and warmUpURL() build
 * on provider(). Nothing is cached, so the answer can change between calls when the on-device
 * model's state does. The problem() overloads turn an exception into a short message.
 */
#include "cleanup/LLMCleaner.h"

#include "cleanup/AppleModel.h"
#include "cleanup/OpenRouterRouting.h"

#include "support/HttpClient.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <cmath>

namespace tamblor {

// The base class is initialized first, so the message is formatted from body before body is moved
// into its member.
LLMCleaner::HTTPError::HTTPError(long status, std::string body)
    : Error(fmt::format("HTTP {}: {}", status, body))
    , m_status(status)
    , m_body(std::move(body))
{
}

// std::round takes halves away from zero, so 2.5 reads "3 s"; formatting alone would round it to
// the even 2. m_seconds keeps the exact value.
LLMCleaner::NoAnswer::NoAnswer(double seconds)
    : Error(fmt::format("AI cleanup timed out: no answer within {:.0f} s", std::round(seconds)))
    , m_seconds(seconds)
{
}

namespace {

std::string editErrorText(LLMCleaner::EditError::Kind kind)
{
    switch (kind) {
    case LLMCleaner::EditError::Kind::noProvider:
        return "No AI provider for editing";
    case LLMCleaner::EditError::Kind::empty:
        return "The AI returned nothing";
    case LLMCleaner::EditError::Kind::cutOff:
        return "The AI reply was cut off";
    }
    return {};
}

} // namespace

LLMCleaner::EditError::EditError(Kind kind)
    : Error(editErrorText(kind))
    , m_kind(kind)
{
}

// Only a pointer to the runtime is kept, so the runtime must outlive the cleaner.
LLMCleaner::LLMCleaner(Config::Cleanup cleanup, std::string terms, Env keys, CleanupRuntime& runtime)
    : config(std::move(cleanup))
    , vocabulary(std::move(terms))
    , env(std::move(keys))
    , m_runtime(&runtime)
{
}

// These spellings are also values chooseProvider accepts as the provider setting, so the two must
// stay in step.
std::string_view LLMCleaner::name(Provider provider)
{
    switch (provider) {
    case Provider::openrouter:
        return "openrouter";
    case Provider::anthropic:
        return "anthropic";
    case Provider::openai:
        return "openai";
    case Provider::groq:
        return "groq";
    case Provider::ollama:
        return "ollama";
    case Provider::apple:
        return "apple";
    }
    return {};
}

// None for the two providers that run without a key.
std::optional<std::string_view> LLMCleaner::keyName(Provider provider)
{
    switch (provider) {
    case Provider::openrouter:
        return "OPENROUTER_API_KEY";
    case Provider::anthropic:
        return "ANTHROPIC_API_KEY";
    case Provider::openai:
        return "OPENAI_API_KEY";
    case Provider::groq:
        return "GROQ_API_KEY";
    case Provider::ollama:
    case Provider::apple:
        break;
    }
    return std::nullopt;
}

std::string_view LLMCleaner::defaultModel(Provider provider)
{
    switch (provider) {
    case Provider::openrouter:
        return "meta-llama/llama-3.3-70b-instruct";
    case Provider::anthropic:
        return "claude-haiku-4-5";
    case Provider::openai:
        return "gpt-4.1-mini";
    case Provider::groq:
        return "llama-3.3-70b-versatile";
    case Provider::ollama:
        return "llama3.2";
    // A label rather than a model id: the on-device model has no choice of models.
    case Provider::apple:
        return "Apple Intelligence";
    }
    return {};
}

std::string_view LLMCleaner::displayName(Provider provider)
{
    switch (provider) {
    case Provider::openrouter:
        return "OpenRouter";
    case Provider::anthropic:
        return "Anthropic";
    case Provider::openai:
        return "OpenAI";
    case Provider::groq:
        return "Groq";
    case Provider::ollama:
        return "Ollama";
    case Provider::apple:
        return "Apple Intelligence";
    }
    return {};
}

// A provider named in the settings is used or nothing is: "openai" without its key gives none,
// even when another key is present. A value that matches no name, such as "auto", goes on to the
// automatic choice.
std::optional<LLMCleaner::Provider>
LLMCleaner::chooseProvider(const Config::Cleanup& config, const Env& env, bool onDeviceAvailable)
{
    if (!config.enabled)
        return std::nullopt;
    const std::string setting = Text::lowercased(config.provider);
    // Dereferences keyName unchecked, so it may only be called for the four providers that have a
    // key.
    const auto withKey = [&env](Provider provider) -> std::optional<Provider> {
        if (env.key(*keyName(provider)))
            return provider;
        return std::nullopt;
    };
    // An empty setting means off, not automatic.
    if (setting == "none" || setting == "off" || setting.empty())
        return std::nullopt;
    if (setting == "openrouter")
        return withKey(Provider::openrouter);
    if (setting == "anthropic" || setting == "claude")
        return withKey(Provider::anthropic);
    if (setting == "openai")
        return withKey(Provider::openai);
    if (setting == "groq")
        return withKey(Provider::groq);
    // Chosen without a check that the local server is running; a failed connection shows up later,
    // through problem().
    if (setting == "ollama")
        return Provider::ollama;
    if (setting == "apple")
        return onDeviceAvailable ? std::optional(Provider::apple) : std::nullopt;
    // Automatic: the first key found (Groq before OpenAI), then the on-device model. The local
    // server is never chosen on its own.
    for (const Provider provider : {Provider::openrouter, Provider::anthropic, Provider::groq, Provider::openai})
        if (const auto found = withKey(provider))
            return found;
    if (onDeviceAvailable)
        return Provider::apple;
    return std::nullopt;
}

// Finds the unreadable keys that matter: each is filled in on its own, and it counts when its
// provider would then be chosen. On automatic with a readable Groq key, an unreadable OpenRouter
// key is listed, but an unreadable OpenAI key isn't, because Groq comes first.
std::vector<std::string> LLMCleaner::unreadableCandidateKeys(const Config::Cleanup& config, const Env& env)
{
    std::vector<std::string> candidates;
    for (const Provider provider : {Provider::openrouter, Provider::anthropic, Provider::groq, Provider::openai}) {
        const std::string name(*keyName(provider));
        if (!env.isUnreadable(name))
            continue;
        // A fresh copy for each key, so that one filled-in key doesn't influence the test of the
        // next.
        Env withKey = env;
        withKey.values[name] = "key";
        // Passing false for the on-device model can't change the result: it is only chosen when
        // named or after all keys have failed.
        if (chooseProvider(config, withKey, false) == provider)
            candidates.push_back(name);
    }
    return candidates;
}

std::optional<LLMCleaner::Provider> LLMCleaner::provider() const
{
    // chooseProvider checks this too, but its argument is evaluated first; returning here avoids
    // asking the on-device model while cleanup is off.
    if (!config.enabled)
        return std::nullopt;
    return chooseProvider(config, env, !AppleModel::unavailableReason(m_runtime->onDevice).has_value());
}

std::optional<std::string> LLMCleaner::model() const
{
    const auto chosen = provider();
    if (!chosen)
        return std::nullopt;
    // The configured model is ignored for Apple, whatever it says.
    if (*chosen == Provider::apple || config.model.empty())
        return std::string(defaultModel(*chosen));
    return config.model;
}

std::string LLMCleaner::summary() const
{
    if (!config.enabled)
        return "Off";
    const auto chosen = provider();
    if (chosen == Provider::apple)
        return "Apple Intelligence · on this computer";
    if (chosen) {
        // model() chooses the provider again. It has a value here, because a keyed or local choice
        // doesn't depend on the on-device model's changing state.
        std::string line = std::string(name(*chosen)) + " · " + *model();
        if (*chosen == Provider::openrouter) {
            // An unknown sort setting counts as balanced, which adds nothing to the line. With
            // "price" the line ends in "· cheapest".
            switch (OpenRouterRoutings::fromRawValue(config.openrouterSort).value_or(OpenRouterRouting::balanced)) {
            case OpenRouterRouting::price:
                line += " · cheapest";
                break;
            case OpenRouterRouting::throughput:
                line += " · fastest";
                break;
            case OpenRouterRouting::latency:
                line += " · lowest latency";
                break;
            case OpenRouterRouting::balanced:
                break;
            }
        }
        return line;
    }
    const std::string setting = Text::lowercased(config.provider);
    // The reason is asked for a second time, and the model may have become available since
    // provider() ran; value_or covers that.
    if (setting == "apple")
        return "Off (" + AppleModel::unavailableReason(m_runtime->onDevice).value_or("Apple Intelligence unavailable")
            + ")";
    if (setting == "openrouter")
        return "Off (no OPENROUTER_API_KEY)";
    return "Off (no API key)";
}

// None for the local server and the on-device model. The paths start with a slash because the
// hosts are kept without a trailing one.
std::optional<std::string> LLMCleaner::warmUpURL() const
{
    const auto chosen = provider();
    if (!chosen)
        return std::nullopt;
    const ApiHosts& hosts = m_runtime->hosts;
    switch (*chosen) {
    case Provider::openrouter:
        return hosts.openRouter + "/api/v1/";
    case Provider::anthropic:
        return hosts.anthropic + "/v1/";
    case Provider::openai:
        return hosts.openai + "/v1/";
    case Provider::groq:
        return hosts.groq + "/openai/v1/";
    case Provider::ollama:
    case Provider::apple:
        break;
    }
    return std::nullopt;
}

std::optional<OutputLanguage::Target> LLMCleaner::translationTarget() const
{
    return OutputLanguage::target(config.outputLanguage, language);
}

// The language the cleaned text ends up in: the dictation's own without a translation, else the
// target's code, or "other" when the target has no code.
std::string LLMCleaner::writtenLanguage() const
{
    const auto target = translationTarget();
    if (!target)
        return language;
    return target->code.empty() ? "other" : target->code;
}

std::string LLMCleaner::problem(const std::exception& error, Provider provider)
{
    const std::string name(displayName(provider));
    if (dynamic_cast<const NoAnswer*>(&error))
        return name + " took too long";
    // HTTPError is an answer with a failing status; HttpError, below, is a transfer that got no
    // usable answer. The names differ only in letter case.
    if (const auto* http = dynamic_cast<const HTTPError*>(&error)) {
        const long status = http->status();
        if (status == 401 || status == 403)
            return name + " key not accepted";
        if (status == 402)
            return name + " credit used up";
        if (status == 429)
            return name + " busy (rate limit)";
        if (status >= 500 && status <= 599)
            return name + " is having problems";
        // For the remaining statuses, for example "Groq error 404".
        return fmt::format("{} error {}", name, status);
    }
    if (const auto* network = dynamic_cast<const HttpError*>(&error)) {
        const HttpError::Kind kind = network->kind();
        // Tested before the Ollama case, so a slow local server is reported as slow rather than as
        // not running.
        if (kind == HttpError::Kind::timedOut)
            return name + " took too long";
        // A lost connection to the local server says nothing about the internet, so this comes
        // before the "No internet" test.
        if (provider == Provider::ollama)
            return "Ollama isn't running";
        if (kind == HttpError::Kind::notConnected || kind == HttpError::Kind::connectionLost)
            return "No internet";
        return "AI cleanup failed";
    }
    // The other edit errors get the general message at the end.
    if (const auto* edit = dynamic_cast<const EditError*>(&error); edit && edit->kind() == EditError::Kind::cutOff)
        return "AI reply didn't fit";
    return "AI cleanup failed";
}

// Rethrowing is the way to reach the exception's type behind the pointer. The pointer must not be
// null, since rethrowing a null one is undefined.
std::string LLMCleaner::problem(const std::exception_ptr& error, Provider provider)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return problem(e, provider);
    } catch (...) {
        // Reached for thrown values that don't derive from std::exception.
        return "AI cleanup failed";
    }
}

} // namespace tamblor

/*
 * Turns a prompt into one model call and its answer into text, cost and a cut-off mark. complete
 * starts completeJob, which hands Provider::apple to AppleModel and for the rest builds a body and
 * a request, then sends them through sendOnPool on a transfer thread. There send performs the
 * transfer and passes the answer to parseReply and readReply, or throws with the redacted
 * errorBody. The parsing steps are static and use no client state, so they can run away from the
 * thread that started the call.
 */
#include "cleanup/ProviderClient.h"

#include "cleanup/AppleModel.h"
#include "cleanup/OpenRouterRouting.h"

#include "recognition/SpeechText.h"
#include "recognition/TimeLimit.h"
#include "settings/Log.h"
#include "support/TransferThreads.h"
#include "support/Executor.h"
#include "support/Json.h"
#include "support/Redaction.h"
#include "support/Text.h"

#include <charconv>
#include <cmath>

namespace tamblor {
namespace {

using Provider = LLMCleaner::Provider;
using Json = nlohmann::ordered_json;

// Compact JSON on one line. With nlohmann's default strict handler, dump would throw on invalid
// UTF-8 and the call would be lost.
std::string serialised(const Json& body)
{
    // Invalid UTF-8 in outside text (a selection, an app name) goes out as U+FFFD.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view trimmedSlashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && Text::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Numbers past the range of a double read as null (nlohmann refuses them outright), so that a
// reply with an absurd figure somewhere still gives its text.
std::string withHugeNumbersAsNull(std::string_view text)
{
    // Works as a small scanner: strings are copied as they are, so digits inside a reply's text
    // are never touched, and only number tokens outside them are tested.
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out += c;
            // An escape is copied as a pair. Otherwise the quote in \" would look like the end of
            // the string and the rest of the text would be scanned as JSON.
            if (c == '\\' && i + 1 < text.size()) {
                out += text[i + 1];
                i += 2;
                continue;
            }
            inString = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && std::string_view("0123456789.eE+-").find(text[end]) != std::string_view::npos)
            ++end;
        const std::string_view number = text.substr(i, end - i);
        double value = 0;
        const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars reports out of range for both extremes, so the negative exponent tells them
        // apart. 1e999 becomes null; 1e-999 stays as written, since nlohmann reads it as 0 without
        // complaint.
        const bool underflow
            = number.find("e-") != std::string_view::npos || number.find("E-") != std::string_view::npos;
        if (error == std::errc::result_out_of_range && !underflow)
            out += "null";
        else
            out += number;
        i = end;
    }
    return out;
}

// Turns only nlohmann's parse_error into JsonSyntaxError. Its out_of_range is a different
// exception type and passes through, which parseReply relies on to try again.
nlohmann::json parsed(std::string_view text)
{
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw JsonSyntaxError(error.what());
    }
}

} // namespace

// The sort, the address and the keys are copied, so later changes to the settings don't reach this
// client. The runtime is held by pointer and must outlive the client and its running calls.
ProviderClient::ProviderClient(CleanupRuntime& runtime, const Config::Cleanup& config, const Env& env)
    : m_runtime(&runtime)
    , m_openrouterSort(config.openrouterSort)
    , m_ollamaURL(config.ollamaURL)
    , m_env(env)
{
}

Task<LLMCleaner::Reply> ProviderClient::complete(Provider provider,
    std::string model,
    std::string system,
    std::string user,
    int maxTokens,
    double timeoutSeconds,
    CancellationToken token) const
{
    // The job is static and gets a copy of this client, which lives in the coroutine's frame. The
    // caller may therefore destroy its client while the task is still waiting.
    return completeJob(*this, provider, std::move(model), std::move(system), std::move(user), maxTokens, timeoutSeconds,
        std::move(token));
}

Task<LLMCleaner::Reply> ProviderClient::completeJob(ProviderClient client,
    Provider provider,
    std::string model,
    std::string system,
    std::string user,
    int maxTokens,
    double timeoutSeconds,
    CancellationToken token)
{
    if (provider == Provider::apple) {
        std::string text
            = co_await AppleModel::complete(*client.m_runtime, std::move(system), std::move(user), maxTokens, token);
        co_return LLMCleaner::Reply{std::move(text), std::nullopt, false};
    }
    Json body = client.body(provider, model, system, user, maxTokens);
    HttpRequest request = client.request(provider, body, timeoutSeconds);
    std::optional<LLMCleaner::Reply> reply;
    // C++ doesn't allow co_await inside a catch handler, so the handler only sets this flag and
    // the second send comes after it.
    bool retryWithoutReasoning = false;
    try {
        // The request is passed as a copy here because a second try may need it again; that second
        // try can move it.
        reply = co_await client.sendOnPool(provider, request, token);
    } catch (const LLMCleaner::HTTPError& error) {
        if (provider != Provider::openrouter || error.status() != 400)
            throw;
        retryWithoutReasoning = true;
    }
    if (retryWithoutReasoning) {
        // Some hosts refuse the reasoning switch: ask once more without it.
        body.erase("reasoning");
        // Only the body changes. The address, headers and timeout stay, so the second try starts
        // with the full time limit again, and a second 400 goes to the caller.
        request.body = serialised(body);
        reply = co_await client.sendOnPool(provider, std::move(request), token);
    }
    co_return std::move(*reply);
}

Task<LLMCleaner::Reply>
ProviderClient::sendOnPool(Provider provider, HttpRequest request, CancellationToken token) const
{
    // On a transfer thread: a slow answer holds no worker. The transfer ends when the token fires
    // or quitting begins. A named job: g++ 12 mishandles a capturing lambda built inside a
    // co_await expression.
    const CancellationToken bounded
        = token.combined(m_runtime->pool.stopping()).combined(TransferThreads::threads().stopping());
    // The job runs on another thread, so it captures its own copies of the request and secret and
    // not the client. send is static for the same reason.
    auto job = [provider, request = std::move(request), secret = secretFor(provider), bounded] {
        return send(provider, request, secret, bounded);
    };
    LLMCleaner::Reply reply = co_await TransferThreads::run(m_runtime->pool, std::move(job), token);
    co_return reply;
}

Json ProviderClient::body(Provider provider,
    const std::string& model,
    const std::string& system,
    const std::string& user,
    int maxTokens) const
{
    const Json messages = Json::array({
        Json{{"role", "system"}, {"content", system}},
        Json{{"role", "user"}, {"content", user}},
    });
    Json body;
    switch (provider) {
    case Provider::openrouter: {
        // The limit sent here is higher than the one asked for: maxTokens 500 goes out as 1524.
        // The other providers get maxTokens unchanged. completeJob erases the "reasoning" entry by
        // this name when it tries again.
        body = Json{{"model", model}, {"messages", messages}, {"temperature", 0}, {"max_tokens", maxTokens + 1024},
            {"reasoning", Json{{"enabled", false}}}};
        // A stored text that names no routing is treated like balanced: no "provider" entry is
        // sent. "price" gives {"provider": {"sort": "price"}}.
        const auto routing = OpenRouterRoutings::fromRawValue(m_openrouterSort);
        if (routing && *routing != OpenRouterRouting::balanced)
            body["provider"] = Json{{"sort", OpenRouterRoutings::rawValue(*routing)}};
        break;
    }
    case Provider::anthropic:
        // This API takes the system text as a field of its own, not as a message with the role
        // "system", so the shared messages array isn't used.
        body = Json{{"model", model}, {"max_tokens", maxTokens}, {"system", system},
            {"messages", Json::array({Json{{"role", "user"}, {"content", user}}})}};
        break;
    case Provider::openai:
        body = Json{{"model", model}, {"messages", messages}, {"max_completion_tokens", maxTokens}};
        // Reasoning models take no temperature.
        if (!model.starts_with("o") && !model.starts_with("gpt-5"))
            body["temperature"] = 0;
        break;
    case Provider::groq:
    case Provider::ollama:
        body = Json{{"model", model}, {"messages", messages}, {"max_tokens", maxTokens}, {"temperature", 0}};
        break;
    // The body stays JSON null; completeJob answers for this provider before it asks for a body.
    case Provider::apple:
        break;
    }
    return body;
}

HttpRequest ProviderClient::request(Provider provider, const Json& body, double timeoutSeconds) const
{
    const ApiHosts& hosts = m_runtime->hosts;
    HttpRequest request;
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    const std::string key = secretFor(provider);
    switch (provider) {
    case Provider::openrouter:
        request.url = hosts.openRouter + "/api/v1/chat/completions";
        break;
    case Provider::anthropic:
        request.url = hosts.anthropic + "/v1/messages";
        break;
    case Provider::openai:
        request.url = hosts.openai + "/v1/chat/completions";
        break;
    case Provider::groq:
        request.url = hosts.groq + "/openai/v1/chat/completions";
        break;
    case Provider::ollama:
        // Slashes at the end of the setting are dropped so that the joined path doesn't begin with
        // two.
        request.url = std::string(trimmedSlashes(m_ollamaURL)) + "/v1/chat/completions";
        try {
            HttpClient::checkAddress(request.url);
        } catch (const HttpError& error) {
            const bool plain = startsWithIgnoringCase(trimmedSlashes(m_ollamaURL), "http://");
            Log::error("Ollama request not sent: " + error.description()
                + (plain ? " (plain http:// only goes to this computer; another computer needs https://)" : ""));
            throw;
        }
        break;
    case Provider::apple:
        break;
    }
    // Anthropic takes its key in x-api-key and needs a version header; Ollama gets no key header
    // at all. The others use a bearer token, and the header is sent even when the key is empty.
    if (provider == Provider::anthropic) {
        if (!key.empty())
            request.headers.emplace_back("x-api-key", key);
        request.headers.emplace_back("anthropic-version", "2023-06-01");
    } else if (provider != Provider::ollama) {
        request.headers.emplace_back("Authorization", "Bearer " + key);
    }
    request.body = serialised(body);
    // duration_cast cuts off fractions, so a limit of 0.4 ms would become 0. The lower bound makes
    // it 1 ms.
    request.timeout = std::max(std::chrono::milliseconds(1),
        std::chrono::duration_cast<std::chrono::milliseconds>(limitFromSeconds(timeoutSeconds)));
    request.maxResponseBytes = maxReplyBytes;
    return request;
}

LLMCleaner::Reply ProviderClient::send(Provider provider,
    const HttpRequest& request,
    const std::string& secret,
    const CancellationToken& token)
{
    const HttpResponse response = HttpClient::perform(request, token);
    // Every status but 200 counts as a failure, other 2xx codes included. The status travels in
    // the exception, where completeJob looks for 400.
    if (response.status != 200)
        throw LLMCleaner::HTTPError(response.status, errorBody(response.body, secret));
    return readReply(provider, parseReply(response.body));
}

nlohmann::json ProviderClient::parseReply(std::string_view body)
{
    // Declared outside the if because body may point into it until parsing is done.
    std::string repaired;
    if (!Env::isUtf8(body)) {
        repaired = SpeechText::lossyUtf8(body);
        body = repaired;
    }
    // The text is rewritten only after a number was refused, so ordinary replies are parsed once.
    // A syntax error in the rewritten text still ends as JsonSyntaxError.
    try {
        return parsed(body);
    } catch (const nlohmann::json::out_of_range&) {
        return parsed(withHugeNumbersAsNull(body));
    }
}

std::string ProviderClient::chatContent(const nlohmann::json& reply)
{
    // Each level is checked for its type before it is entered, since the shape of a reply is up to
    // the host. A content of null, for example, gives the empty text and not an exception.
    if (!reply.is_object())
        return {};
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return {};
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object())
        return {};
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string())
        return {};
    return content->get<std::string>();
}

LLMCleaner::Reply ProviderClient::readReply(Provider provider, const nlohmann::json& reply)
{
    LLMCleaner::Reply result;
    if (!reply.is_object())
        return result;
    if (provider == Provider::anthropic) {
        if (const auto content = reply.find("content"); content != reply.end() && content->is_array()) {
            for (const auto& block : *content) {
                // The type is fetched as a JSON value and not as a string, so a block whose type
                // is a number compares unequal where a string conversion would throw. Texts of
                // several blocks are joined without a separator.
                if (!block.is_object() || block.value("type", nlohmann::json()) != "text")
                    continue;
                if (const auto text = block.find("text"); text != block.end() && text->is_string())
                    result.text += text->get<std::string>();
            }
        }
        // The mark for an answer stopped by the token limit differs by API: "max_tokens" here,
        // finish_reason "length" in the chat replies below.
        result.cutOff = reply.value("stop_reason", nlohmann::json()) == "max_tokens";
        return result;
    }
    result.text = chatContent(reply);
    if (const auto choices = reply.find("choices");
        choices != reply.end() && choices->is_array() && !choices->empty() && choices->front().is_object())
        result.cutOff = choices->front().value("finish_reason", nlohmann::json()) == "length";
    if (provider == Provider::openrouter) {
        // The cost is read for OpenRouter only. Without a finite number it stays unset, so an
        // unknown cost can be told from a cost of 0.
        if (const auto usage = reply.find("usage"); usage != reply.end() && usage->is_object()) {
            if (const auto cost = usage->find("cost"); cost != usage->end() && cost->is_number()) {
                const double value = cost->get<double>();
                if (std::isfinite(value))
                    result.cost = value;
            }
        }
    }
    return result;
}

std::string ProviderClient::errorBody(std::string_view body, const std::string& secret)
{
    const std::string secrets[] = {secret};
    return redactedExcerpt(body, 300, secrets);
}

// A provider that has no key name and a key that isn't set both give the empty text; callers can't
// tell the two apart.
std::string ProviderClient::secretFor(Provider provider) const
{
    const auto keyName = LLMCleaner::keyName(provider);
    if (!keyName)
        return {};
    return m_env.key(*keyName).value_or("");
}

} // namespace tamblor

#pragma once

#include "standins/StandinServer.h"

#include "cleanup/ApiHosts.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace tamblor::test {

// One server on 127.0.0.1 that plays OpenRouter ("/api/v1/chat/completions"), Anthropic
// ("/v1/messages"), OpenAI and an Ollama-style server ("/v1/chat/completions") and Groq
// ("/openai/v1/chat/completions"). Answers come from a script, in the shape of the protocol
// the request's path belongs to; every request is recorded.
class LanguageModelStandin final {
public:
    using Answer = std::function<StandinReply(const StandinRequest&)>;

    LanguageModelStandin();

    std::string baseUrl() const { return m_server.baseUrl(); }
    // Every cloud host at this server.
    ApiHosts hosts() const;

    // Appends answers to the script; requests past its end get the fallback (an empty 500).
    void then(Answer answer);
    void then(StandinReply reply);
    // A successful answer with this text; `usage` is OpenRouter's usage object (JSON text).
    void answer(std::string text, std::optional<std::string> usage = std::nullopt);
    // A successful answer that stopped at the token limit.
    void answerCutOff(std::string text);
    void setFallback(Answer answer);

    std::vector<StandinRequest> requests() const { return m_server.requests(); }
    std::size_t requestCount() const { return m_server.requestCount(); }
    bool waitForRequests(std::size_t count) const { return m_server.waitForRequests(count); }
    nlohmann::json body(std::size_t index) const;
    void stop() { m_server.stop(); }

    // Reply bodies in each protocol's shape.
    static std::string chatBody(const std::string& text,
        std::optional<std::string> usage = std::nullopt,
        const std::string& finishReason = "stop");
    static std::string messagesBody(const std::string& text, const std::string& stopReason = "end_turn");
    static bool isAnthropic(const StandinRequest& request) { return request.path == "/v1/messages"; }

private:
    StandinReply next(const StandinRequest& request);

    StandinServer m_server;
    mutable std::mutex m_mutex;
    std::deque<Answer> m_script;
    Answer m_fallback;
};

// A port on 127.0.0.1 on which nothing listens ("server stopped"): bound without listening, so
// connecting is refused and no other test can take the port meanwhile.
class ClosedPort final {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace tamblor::test

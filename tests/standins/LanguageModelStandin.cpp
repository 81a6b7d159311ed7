/*
 * Plays several language model services on one HTTP server, answering from a queue that the test
 * fills. Each request takes the next queued function, or the fallback once the queue is empty, and
 * that function builds the reply from the request, so one scripted answer fits either protocol. A
 * mutex guards queue and fallback. ClosedPort is the counterpart for a server that can't be
 * reached.
 */
#include "standins/LanguageModelStandin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamblor::test {

// Starts the server last, when the queue, mutex and fallback that next() uses exist.
LanguageModelStandin::LanguageModelStandin()
    : m_fallback([](const StandinRequest&) { return StandinReply::with(500, R"({"error":"no answer scripted"})"); })
{
    for (const char* path :
        {"/api/v1/chat/completions", "/v1/messages", "/v1/chat/completions", "/openai/v1/chat/completions"})
        m_server.route("POST", path, [this](const StandinRequest& request) { return next(request); });
    m_server.start();
}

ApiHosts LanguageModelStandin::hosts() const
{
    const std::string base = baseUrl();
    return ApiHosts{base, base, base, base};
}

void LanguageModelStandin::then(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(answer));
}

void LanguageModelStandin::then(StandinReply reply)
{
    then([reply](const StandinRequest&) { return reply; });
}

void LanguageModelStandin::answer(std::string text, std::optional<std::string> usage)
{
    // The body's shape is chosen when the request arrives. On the Anthropic path the usage text is
    // ignored.
    then([text, usage](const StandinRequest& request) {
        return StandinReply::with(200, isAnthropic(request) ? messagesBody(text) : chatBody(text, usage));
    });
}

void LanguageModelStandin::answerCutOff(std::string text)
{
    // The protocols name the token limit differently: "max_tokens" in one, "length" in the other.
    then([text](const StandinRequest& request) {
        return StandinReply::with(
            200, isAnthropic(request) ? messagesBody(text, "max_tokens") : chatBody(text, std::nullopt, "length"));
    });
}

void LanguageModelStandin::setFallback(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(answer);
}

StandinReply LanguageModelStandin::next(const StandinRequest& request)
{
    Answer answer;
    {
        // The lock covers only the choice. The answer runs after it is freed, so it may call
        // then() itself without deadlock. The fallback is copied because it is reused.
        std::lock_guard lock(m_mutex);
        if (m_script.empty()) {
            answer = m_fallback;
        } else {
            answer = std::move(m_script.front());
            m_script.pop_front();
        }
    }
    return answer(request);
}

nlohmann::json LanguageModelStandin::body(std::size_t index) const
{
    // Throws if there is no request with this index or its body is not JSON.
    return nlohmann::json::parse(requests().at(index).body);
}

std::string LanguageModelStandin::chatBody(const std::string& text,
    std::optional<std::string> usage,
    const std::string& finishReason)
{
    nlohmann::json reply{{"id", "gen-1"}, {"object", "chat.completion"},
        {"choices",
            nlohmann::json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}},
                {"finish_reason", finishReason}}})}};
    std::string body = reply.dump();
    // Inserts before the closing brace, turning {"id":1} into {"id":1,"usage":...}. The text is
    // not checked.
    if (usage) // spliced in as text, so a test can send numbers JSON libraries refuse
        body.insert(body.size() - 1, ",\"usage\":" + *usage);
    return body;
}

std::string LanguageModelStandin::messagesBody(const std::string& text, const std::string& stopReason)
{
    return nlohmann::json{{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"},
        {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}, {"stop_reason", stopReason}}
        .dump();
}

ClosedPort::ClosedPort()
{
    // Port 0 lets the system pick a free port, which getsockname() reads back. If a step fails,
    // m_port stays 0.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    // The port stays reserved until this close.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tamblor::test

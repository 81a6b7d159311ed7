/*
 * Answers chat requests from a test's script: each POST runs next(), which waits while replies are
 * held, then takes the oldest queued reply or a copy of the default. One mutex guards the queue,
 * the default and both flags.
 */
#include "notes/ChatStandin.h"

namespace tamblor::test {

ChatStandin::ChatStandin()
    : m_default(completion("Default answer."))
{
    m_server.route("POST", "/api/v1/chat/completions", [this](const StandinRequest&) { return next(); });
    m_server.start();
}

ChatStandin::~ChatStandin()
{
    {
        std::lock_guard lock(m_mutex);
        // Ends the wait in next() even if the test never called release(), so no request is left
        // hanging when the server stops.
        m_closing = true;
    }
    m_released.notify_all();
    m_server.stop();
}

StandinReply ChatStandin::completion(const std::string& content, std::optional<double> cost)
{
    nlohmann::json answer = {
        {"id", "gen-standin"},
        {"object", "chat.completion"},
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}},
    };
    // Without a cost the answer has no usage member at all.
    if (cost)
        answer["usage"] = {{"prompt_tokens", 10}, {"completion_tokens", 20}, {"cost", *cost}};
    return StandinReply::with(200, answer.dump());
}

void ChatStandin::queue(StandinReply reply)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(reply));
}

void ChatStandin::answerByDefault(StandinReply reply)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(reply);
}

void ChatStandin::hold()
{
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void ChatStandin::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
}

StandinReply ChatStandin::next()
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_holding || m_closing; });
    // Checked after the wait, so a reply queued during a hold is still used.
    if (m_queue.empty())
        return m_default;
    StandinReply reply = std::move(m_queue.front());
    m_queue.pop_front();
    return reply;
}

std::vector<nlohmann::json> ChatStandin::bodies() const
{
    std::vector<nlohmann::json> result;
    for (const StandinRequest& request : m_server.requests())
        result.push_back(nlohmann::json::parse(request.body));
    return result;
}

} // namespace tamblor::test

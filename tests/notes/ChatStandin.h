#pragma once

#include "standins/StandinServer.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamblor::test {

// OpenRouter's chat completions on 127.0.0.1: POST /api/v1/chat/completions answers with the queued
// replies in order, then with the default one; every request is recorded. While held, answers wait
// until the test releases them, so a test can act while a request is under way without sleeping.
class ChatStandin final {
public:
    ChatStandin();
    ~ChatStandin();
    ChatStandin(const ChatStandin&) = delete;
    ChatStandin& operator=(const ChatStandin&) = delete;

    std::string baseUrl() const { return m_server.baseUrl(); }

    // A 200 answer whose first choice says `content`, with usage.cost when given.
    static StandinReply completion(const std::string& content, std::optional<double> cost = std::nullopt);

    void queue(StandinReply reply);
    void answerByDefault(StandinReply reply);
    void hold();
    // Lets the held answers and every later one go.
    void release();

    std::vector<StandinRequest> requests() const { return m_server.requests(); }
    std::size_t requestCount() const { return m_server.requestCount(); }
    // The JSON body of each request, in order.
    std::vector<nlohmann::json> bodies() const;
    bool waitForRequests(std::size_t count) const { return m_server.waitForRequests(count); }

private:
    StandinReply next();

    StandinServer m_server;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::deque<StandinReply> m_queue;
    StandinReply m_default;
    bool m_holding = false;
    bool m_closing = false;
};

} // namespace tamblor::test

#pragma once

#include "standins/GeneratedCatalog.h"
#include "standins/StandinServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamblor::test {

// OpenRouter's public model catalogue on 127.0.0.1: "/api/v1/models" and
// "/api/v1/models/<id>/endpoints" serve a generated catalogue, or what a test sets.
class CatalogStandin final {
public:
    explicit CatalogStandin(GeneratedCatalog catalog);
    ~CatalogStandin();

    std::string baseUrl() const { return m_server.baseUrl(); }
    const GeneratedCatalog& catalog() const { return m_catalog; }

    // What "/api/v1/models" answers from now on (at first: 200 with the generated list).
    void answerModels(StandinReply reply);
    // Every answer waits until release(): fetches stay in flight.
    void hold();
    void release();
    // What a model's host list answers (at first: the generated one; unknown ids get 404).
    void answerHosts(const std::string& id, StandinReply reply);

    std::vector<StandinRequest> requests() const { return m_server.requests(); }
    // The requests whose decoded path is this one.
    std::vector<StandinRequest> requestsFor(const std::string& path) const;
    bool waitForRequests(std::size_t count) const { return m_server.waitForRequests(count); }

    static std::string hostsPath(const std::string& id) { return "/api/v1/models/" + id + "/endpoints"; }

private:
    StandinReply modelsAnswer();
    StandinReply hostsAnswer(const std::string& path);

    GeneratedCatalog m_catalog;
    std::mutex m_mutex;
    std::shared_ptr<StandinGate> m_gate; // while answers are held
    StandinReply m_modelsReply;
    std::map<std::string, StandinReply> m_hostReplies; // by path
    StandinServer m_server;
};

} // namespace tamblor::test

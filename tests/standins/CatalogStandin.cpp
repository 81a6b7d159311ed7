/*
 * Serves a generated model list and its host lists over HTTP, with replies that a test can replace
 * or hold back. Requests look up the current reply and gate when they arrive, so a change affects
 * later answers only. The mutex guards both against tests changing them meanwhile.
 */
#include "standins/CatalogStandin.h"

#include <utility>

namespace tamblor::test {

// Reads m_catalog, not the moved-from parameter; this relies on m_catalog being declared before
// m_modelsReply.
CatalogStandin::CatalogStandin(GeneratedCatalog catalog)
    : m_catalog(std::move(catalog))
    , m_modelsReply(StandinReply::with(200, m_catalog.modelsReply))
{
    for (const auto& [id, body] : m_catalog.hostLists)
        m_hostReplies[hostsPath(id)] = StandinReply::with(200, body);
    m_server.route("GET", "/api/v1/models", [this](const StandinRequest&) { return modelsAnswer(); });
    m_server.route("GET", "/api/v1/models/(.+)/endpoints",
        [this](const StandinRequest& request) { return hostsAnswer(request.path); });
    m_server.start();
}

CatalogStandin::~CatalogStandin()
{
    // Opens the gate first, so that no answer is still waiting on it when the server stops.
    release();
    m_server.stop();
}

void CatalogStandin::answerModels(StandinReply reply)
{
    std::lock_guard lock(m_mutex);
    m_modelsReply = std::move(reply);
}

void CatalogStandin::hold()
{
    std::lock_guard lock(m_mutex);
    // A repeated hold() keeps the gate, so one release() frees all waiting answers.
    if (!m_gate)
        m_gate = std::make_shared<StandinGate>();
}

void CatalogStandin::release()
{
    std::shared_ptr<StandinGate> gate;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock but opened after it, so later answers pass straight through.
        gate = std::exchange(m_gate, nullptr);
    }
    if (gate)
        gate->release();
}

void CatalogStandin::answerHosts(const std::string& id, StandinReply reply)
{
    std::lock_guard lock(m_mutex);
    m_hostReplies[hostsPath(id)] = std::move(reply);
}

std::vector<StandinRequest> CatalogStandin::requestsFor(const std::string& path) const
{
    std::vector<StandinRequest> found;
    for (auto& request : m_server.requests()) {
        if (request.path == path)
            found.push_back(std::move(request));
    }
    return found;
}

StandinReply CatalogStandin::modelsAnswer()
{
    std::lock_guard lock(m_mutex);
    StandinReply reply = m_modelsReply;
    return m_gate ? reply.heldBy(m_gate) : reply;
}

StandinReply CatalogStandin::hostsAnswer(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_hostReplies.find(path);
    StandinReply reply
        = found == m_hostReplies.end() ? StandinReply::with(404, R"({"error":{"code":404}})") : found->second;
    return m_gate ? reply.heldBy(m_gate) : reply;
}

} // namespace tamblor::test

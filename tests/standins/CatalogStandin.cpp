#include "standins/CatalogStandin.h"

namespace tamblor::test {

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
    m_holding = true;
}

void CatalogStandin::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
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
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_holding; });
    return m_modelsReply;
}

StandinReply CatalogStandin::hostsAnswer(const std::string& path)
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_holding; });
    const auto found = m_hostReplies.find(path);
    return found == m_hostReplies.end() ? StandinReply::with(404, R"({"error":{"code":404}})") : found->second;
}

} // namespace tamblor::test

#pragma once

#include "cleanup/OpenRouterModel.h"
#include "support/Executor.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class WorkerPool;

// OpenRouter's text models with their prices: loaded from the cache file at once, fetched from
// OpenRouter's public model list (no key is ever sent) at most once a day, and asked by the menus
// and the model picker for a model, the cheapest, the free ones, the paid ones by vendor and the
// price range over each model's hosts.
//
// One catalogue, made at start-up and owned by the application object. All its state lives on the
// main thread; requests and parsing run elsewhere. Failed fetches never raise: the list fetch sets
// lastError and logs one line, host fetches fail silently.
class OpenRouterCatalog final {
public:
    using WallTime = std::chrono::system_clock::time_point;

    struct VendorGroup {
        std::string vendor;
        std::vector<OpenRouterModel> models;
        bool operator==(const VendorGroup&) const = default;
    };

    // A list or host range older than this is fetched again.
    static constexpr std::chrono::seconds maxAge{86400};
    // Host lists are fetched this many at a time, on threads of their own.
    static constexpr unsigned hostFetchesAtOnce = 3;

    // Reads and parses the cache file now (a missing or unreadable file leaves the list empty).
    // `workers` (the shared pool) runs the list fetch and its parsing and must outlive the
    // catalogue; `apiHost` is the OpenRouter address (ApiHosts::openRouter).
    OpenRouterCatalog(Scheduler& scheduler,
        Executor& workers,
        std::string apiHost,
        std::filesystem::path cacheFile = defaultCacheFile());
    // Abandons running fetches without calling back.
    ~OpenRouterCatalog();
    OpenRouterCatalog(const OpenRouterCatalog&) = delete;
    OpenRouterCatalog& operator=(const OpenRouterCatalog&) = delete;

    // "openrouter-models.json" in the settings folder: the last good reply, byte for byte.
    static std::filesystem::path defaultCacheFile();
    // apiHost + "/api/v1/models".
    static std::string endpoint(std::string_view apiHost);
    // apiHost + "/api/v1/models/" + id + "/endpoints", the id's "/"-separated segments
    // percent-encoded; nothing for an id with an empty, "." or ".." segment or a control character,
    // which could otherwise reach another path.
    static std::optional<std::string> endpointsURL(std::string_view apiHost, std::string_view modelID);

    // Decodes a models list and keeps, in reply order, the models that take and give plain text and
    // have known prices of 0 or more. Throws JsonError when the list is unreadable (no "data", a
    // model without "id", a value of the wrong JSON type).
    static std::vector<OpenRouterModel> parse(std::string_view data);

    const std::vector<OpenRouterModel>& models() const;
    // When the list was last fetched, or the cache file's modification time after start.
    std::optional<WallTime> updatedAt() const;
    bool isLoading() const;
    // The description of the last failed fetch; cleared when a fetch starts.
    const std::optional<std::string>& lastError() const;
    // Called when a fetch starts and when it ends.
    void setOnChange(std::function<void()> onChange);

    const std::map<std::string, CostRange>& hostRanges() const;
    const std::map<std::string, WallTime>& hostsFetchedAt() const;
    const std::set<std::string>& hostsLoading() const;
    // Called after each host range that arrives.
    void setOnHostPrices(std::function<void()> onHostPrices);

    // Starts one fetch of the list; ignored while one runs.
    void refresh();
    // refresh() when the list is missing, older than maxAge, or dated in the future.
    void refreshIfStale();

    // The first model whose id is exactly `id`.
    std::optional<OpenRouterModel> model(std::string_view id) const;
    // The models for these ids, in this order; unknown ids are skipped.
    std::vector<OpenRouterModel> models(const std::vector<std::string>& ids) const;
    // The n paid models with the lowest typical dictation cost; equal costs keep catalogue order.
    std::vector<OpenRouterModel> cheapest(std::size_t n) const;
    // The free models, newest first.
    std::vector<OpenRouterModel> freeModels() const;
    // The paid models grouped by vendor label, each group sorted like cheapest(), the groups in
    // the user's collation order, ignoring case.
    std::vector<VendorGroup> byVendor() const;

    // Fetches one model's host price range unless it is being fetched or is fresh.
    void loadHostPrices(const std::string& modelID);
    // Forgets every range's freshness and fetches again each model that has a range.
    void reloadHostPrices();

private:
    struct State;
    static Task<void> fetchList(std::shared_ptr<State> state);
    static Task<void> fetchHosts(std::shared_ptr<State> state, Executor& queue, std::string modelID, std::string url);
    static void notify(const std::function<void()>& callback);

    std::shared_ptr<State> m_state;
    std::unique_ptr<WorkerPool> m_hostQueue; // made on first use
};

} // namespace tamblor

/*
 * Keeps a list of priced models and, per model, a price range over its hosts, and answers sorted
 * and filtered queries from memory. The constructor fills the shared State from the cache file;
 * refresh() and loadHostPrices() then start detached coroutines that hold State by shared_ptr, so
 * it stays valid until they end. Downloads and parsing run on executors; after the co_await the
 * coroutine writes its result into State and calls a callback. State has no lock, so the public
 * instance methods assert the main thread. The destructor clears the callbacks, cancels the shared
 * token and then drops the host queue, in that order.
 */
#include "cleanup/OpenRouterCatalog.h"

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Cancellation.h"
#include "support/Files.h"
#include "support/HttpClient.h"
#include "support/Json.h"
#include "support/MainThread.h"
#include "support/Text.h"
#include "support/WorkerPool.h"

#include <fmt/format.h>

#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>

namespace tamblor {

// Shared by the catalogue and its running fetch coroutines, so one that resumes after the
// catalogue is gone still finds valid memory. The scheduler and workers are borrowed, not owned.
struct OpenRouterCatalog::State {
    Scheduler* scheduler = nullptr;
    Executor* workers = nullptr;
    std::string apiHost;
    std::filesystem::path cacheFile;

    std::vector<OpenRouterModel> models;
    // Empty means no list has been loaded, which refreshIfStale() treats as stale.
    std::optional<WallTime> updatedAt;
    bool isLoading = false;
    std::optional<std::string> lastError;
    std::function<void()> onChange;

    // A range may be present with no entry in hostsFetchedAt: reloadHostPrices() clears the times
    // but leaves the old ranges to be shown until new ones arrive.
    std::map<std::string, CostRange> hostRanges;
    std::map<std::string, WallTime> hostsFetchedAt;
    // Ids with a fetch under way; an id is added before its fetch starts, which keeps a second
    // request for the same model from being sent.
    std::set<std::string> hostsLoading;
    std::function<void()> onHostPrices;

    // Fires when the catalogue goes away: running fetches end without touching anything.
    CancellationSource stop;
};

namespace {

// Requests to the catalogue carry no key: the model list and host lists are public.
HttpRequest catalogueRequest(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Accept", "application/json"}};
    request.timeout = std::chrono::seconds(15);
    request.connectTimeout = std::chrono::seconds(15);
    request.maxResponseBytes = 32 * 1024 * 1024;
    return request;
}

// stat() counts from the Unix epoch, as system_clock does, so the value needs no conversion
// between clocks. When stat() fails, the missing time makes the list count as stale.
std::optional<OpenRouterCatalog::WallTime> modificationTime(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    const auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return OpenRouterCatalog::WallTime(std::chrono::duration_cast<OpenRouterCatalog::WallTime::duration>(sinceEpoch));
}

// A time in the future (a wrong clock, a cache from another machine) counts as stale too.
bool isFresh(OpenRouterCatalog::WallTime stamp, OpenRouterCatalog::WallTime now)
{
    // Both ends are inclusive: with maxAge at 86400 seconds, a stamp exactly that old is still
    // fresh and one of 86401 seconds is stale.
    return stamp <= now && now - stamp <= OpenRouterCatalog::maxAge;
}

// Judges the id first, then the modalities. A missing modality list passes. Inputs need to contain
// "text" among others, but outputs must be exactly that: inputs of text and image pass, outputs of
// text and image fail.
bool isTextModel(const std::string& id,
    const std::optional<std::vector<std::string>>& inputs,
    const std::optional<std::vector<std::string>>& outputs)
{
    const std::string lower = Text::lowercased(id);
    if (lower.ends_with(":batch") || lower.starts_with("openrouter/"))
        return false;
    // Matches anywhere in the id, the vendor part included.
    if (lower.find("guard") != std::string::npos || lower.find("safety") != std::string::npos)
        return false;
    if (inputs && std::find(inputs->begin(), inputs->end(), "text") == inputs->end())
        return false;
    return !outputs || *outputs == std::vector<std::string>{"text"};
}

// Characters a URL path segment may hold unescaped; ":" and "@" are among them, so
// "vendor/model:free" stays readable. The explicit ranges keep the answer independent of the
// locale, unlike isalnum().
bool isUnreservedInPath(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == ':' || c == '@';
}

// The id as path segments: each percent-encoded, "/" kept between them.
std::optional<std::string> encodedIdPath(std::string_view id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string path;
    std::size_t start = 0;
    for (;;) {
        // npos is the largest size_t, so min() turns "no more slashes" into the end of the id,
        // which marks the last segment. For "a/b" slash is 1, then 3.
        const std::size_t slash = std::min(id.find('/', start), id.size());
        const std::string_view segment = id.substr(start, slash - start);
        // An empty id, a leading or trailing slash and a double slash all show up here as an empty
        // segment.
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        for (std::size_t i = 0; i < segment.size(); ++i) {
            const auto c = static_cast<unsigned char>(segment[i]);
            // UTF-8 writes the control characters U+0080 to U+009F as C2 80 to C2 9F, so the byte
            // after C2 decides. C2 A0, a no-break space, passes and becomes "%C2%A0".
            const bool c1Control = c == 0xC2 && i + 1 < segment.size()
                && static_cast<unsigned char>(segment[i + 1]) >= 0x80
                && static_cast<unsigned char>(segment[i + 1]) <= 0x9F;
            if (c < 0x20 || c == 0x7F || c1Control)
                return std::nullopt;
            if (isUnreservedInPath(c)) {
                path += static_cast<char>(c);
            } else {
                // One escape per byte, high half first: a space, 0x20, gives "%20". The cast to
                // unsigned char above keeps bytes from 0x80 up from becoming negative indexes into
                // hex.
                path += '%';
                path += hex[c >> 4];
                path += hex[c & 0xF];
            }
        }
        if (slash == id.size())
            return path;
        path += '/';
        start = slash + 1;
    }
}

// The common order behind cheapest() and byVendor(). Parsed prices are finite and not negative, so
// no cost is NaN, which would break the ordering that stable_sort relies on.
std::vector<OpenRouterModel> paidModelsByCost(const std::vector<OpenRouterModel>& models)
{
    std::vector<OpenRouterModel> paid;
    std::copy_if(models.begin(), models.end(), std::back_inserter(paid), [](const auto& m) { return !m.isFree(); });
    std::stable_sort(paid.begin(), paid.end(),
        [](const OpenRouterModel& a, const OpenRouterModel& b) { return a.typicalCost() < b.typicalCost(); });
    return paid;
}

} // namespace

OpenRouterCatalog::OpenRouterCatalog(Scheduler& scheduler,
    Executor& workers,
    std::string apiHost,
    std::filesystem::path cacheFile)
    : m_state(std::make_shared<State>())
{
    m_state->scheduler = &scheduler;
    m_state->workers = &workers;
    m_state->apiHost = std::move(apiHost);
    m_state->cacheFile = std::move(cacheFile);
    const auto cached = Files::readIfPresent(m_state->cacheFile);
    if (!cached)
        return;
    try {
        m_state->models = parse(*cached);
        // Set after parse() has succeeded: a damaged cache leaves the time empty, so
        // refreshIfStale() fetches at once instead of waiting for the file to age.
        m_state->updatedAt = modificationTime(m_state->cacheFile);
    } catch (const JsonError&) {
        // An unreadable cache leaves the list empty until the first fetch.
    }
}

OpenRouterCatalog::~OpenRouterCatalog()
{
    // Cleared before the cancellation, so no fetch that ends from here on can call into an owner
    // that may be going away itself.
    m_state->onChange = nullptr;
    m_state->onHostPrices = nullptr;
    m_state->stop.cancel();
    m_hostQueue.reset(); // queued host fetches see the cancellation and end at once
}

std::filesystem::path OpenRouterCatalog::defaultCacheFile()
{
    return Paths::configDir() / "openrouter-models.json";
}

std::string OpenRouterCatalog::endpoint(std::string_view apiHost)
{
    return std::string(apiHost) + "/api/v1/models";
}

std::optional<std::string> OpenRouterCatalog::endpointsURL(std::string_view apiHost, std::string_view modelID)
{
    const auto path = encodedIdPath(modelID);
    if (!path)
        return std::nullopt;
    return endpoint(apiHost) + "/" + *path + "/endpoints";
}

// Runs on a worker in fetchList() and on the calling thread in the constructor, so it must not
// touch State.
std::vector<OpenRouterModel> OpenRouterCatalog::parse(std::string_view data)
{
    const auto document = parseJson(data);
    const JsonReader root(document);
    std::vector<OpenRouterModel> kept;
    for (const JsonReader& entry : root.at("data").elements()) {
        // Every model is decoded before any is filtered: a wrong type anywhere fails the list.
        OpenRouterModel model;
        model.id = entry.at("id").string();
        model.name = entry.optional<std::string>("name").value_or(model.id);
        model.created = entry.optional<std::int64_t>("created").value_or(0);
        model.contextLength = entry.optional<std::int64_t>("context_length").value_or(0);
        std::optional<std::string> prompt;
        std::optional<std::string> completion;
        if (const auto pricing = entry.member("pricing")) {
            prompt = pricing->optional<std::string>("prompt");
            completion = pricing->optional<std::string>("completion");
        }
        std::optional<std::vector<std::string>> inputs;
        std::optional<std::vector<std::string>> outputs;
        if (const auto architecture = entry.member("architecture")) {
            inputs = architecture->optional<std::vector<std::string>>("input_modalities");
            outputs = architecture->optional<std::vector<std::string>>("output_modalities");
        }
        // A missing price drops the model, since the default of 0 would make it look free. A price
        // text of "0" is kept: that is how free models get in.
        if (!isTextModel(model.id, inputs, outputs) || !prompt || !completion)
            continue;
        const auto promptPrice = OpenRouterModel::price(*prompt);
        const auto completionPrice = OpenRouterModel::price(*completion);
        // An unusable price text, such as "-1", costs the list this one model, unlike a wrong JSON
        // type, which fails it all.
        if (!promptPrice || !completionPrice)
            continue;
        model.promptPrice = *promptPrice;
        model.completionPrice = *completionPrice;
        kept.push_back(std::move(model));
    }
    return kept;
}

// The reference leads into State, and a successful fetch replaces the elements behind it. Copy
// whatever has to be kept past that.
const std::vector<OpenRouterModel>& OpenRouterCatalog::models() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_state->models;
}

std::optional<OpenRouterCatalog::WallTime> OpenRouterCatalog::updatedAt() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_state->updatedAt;
}

bool OpenRouterCatalog::isLoading() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_state->isLoading;
}

const std::optional<std::string>& OpenRouterCatalog::lastError() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_state->lastError;
}

void OpenRouterCatalog::setOnChange(std::function<void()> onChange)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_state->onChange = std::move(onChange);
}

const std::map<std::string, CostRange>& OpenRouterCatalog::hostRanges() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_state->hostRanges;
}

const std::map<std::string, OpenRouterCatalog::WallTime>& OpenRouterCatalog::hostsFetchedAt() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_state->hostsFetchedAt;
}

const std::set<std::string>& OpenRouterCatalog::hostsLoading() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_state->hostsLoading;
}

void OpenRouterCatalog::setOnHostPrices(std::function<void()> onHostPrices)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_state->onHostPrices = std::move(onHostPrices);
}

// Static, so the coroutines can call it without a catalogue object. Assigning to a std::function
// while it runs would destroy the code being executed, hence the copy.
void OpenRouterCatalog::notify(const std::function<void()>& callback)
{
    if (callback) {
        const auto copy = callback; // the callback may replace itself
        copy();
    }
}

void OpenRouterCatalog::refresh()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_state->isLoading)
        return;
    // Set before notify(), so a callback that calls refresh() again returns at the check above
    // instead of starting a second fetch.
    m_state->isLoading = true;
    m_state->lastError.reset();
    notify(m_state->onChange);
    fetchList(m_state).detach();
}

void OpenRouterCatalog::refreshIfStale()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto& updatedAt = m_state->updatedAt;
    if (!updatedAt || !isFresh(*updatedAt, m_state->scheduler->wallNow()))
        refresh();
}

// Takes the State by value: the coroutine is detached, so a reference to the caller's pointer
// could dangle after the first suspension. It downloads, parses on a worker, and applies the
// outcome in one place at the end.
Task<void> OpenRouterCatalog::fetchList(std::shared_ptr<State> state)
{
    const CancellationToken token = state->stop.token();
    // Carries the reason out of the try block, so success and failure share the steps that end the
    // loading state.
    std::optional<std::string> failure;
    std::vector<OpenRouterModel> models;
    try {
        // g++ 12 mishandles some temporaries inside a co_await expression (a lambda's init-captures
        // were freed from the coroutine frame): requests and jobs are named before they are awaited.
        HttpRequest request = catalogueRequest(endpoint(state->apiHost));
        HttpResponse response = co_await HttpClient::send(*state->workers, std::move(request), token);
        // Checked after each await, because a reply may have been complete before the cancellation
        // came.
        token.throwIfCancelled();
        if (response.status != 200) {
            failure = fmt::format("Bad server response (HTTP {})", response.status);
        } else {
            // Parsed off the main thread; only a good, non-empty list replaces the cache file.
            auto parseAndKeep = [body = std::move(response.body), file = state->cacheFile] {
                // Runs on a worker, so it holds its own body and path and leaves State alone.
                auto parsed = parse(body);
                if (!parsed.empty()) {
                    try {
                        // Stores the raw reply, not the filtered list, so the next start runs it
                        // through parse() again. The atomic write keeps an interrupted save from
                        // leaving half a file.
                        Files::writeAtomically(file, body);
                    } catch (const FileError&) {
                        // The list is still good; the next start simply has the older cache.
                    }
                }
                return parsed;
            };
            models = co_await state->workers->run(std::move(parseAndKeep), token);
            token.throwIfCancelled();
            // An empty result counts as a failure, so the models already held are not replaced by
            // nothing.
            if (models.empty())
                failure = "Cannot parse response";
        }
    } catch (const Cancelled&) {
        // Leaves isLoading set: the token is cancelled by the destructor, after which nobody reads
        // it.
        co_return;
    } catch (const Error& error) {
        failure = error.description();
    }
    if (failure) {
        // The models and updatedAt stay as they were, so the old list remains usable and keeps its
        // true age.
        state->lastError = failure;
        Log::error("OpenRouter model list refresh failed: " + *failure);
    } else {
        state->models = std::move(models);
        state->updatedAt = state->scheduler->wallNow();
        Log::info(fmt::format("OpenRouter model list refreshed: {} text models", state->models.size()));
    }
    // Cleared before notify(), so the callback sees the finished state and can start another
    // refresh().
    state->isLoading = false;
    notify(state->onChange);
}

// Returns a copy, which stays valid when a later fetch replaces the list. The comparison is
// case-sensitive.
std::optional<OpenRouterModel> OpenRouterCatalog::model(std::string_view id) const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    for (const auto& candidate : m_state->models) {
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

std::vector<OpenRouterModel> OpenRouterCatalog::models(const std::vector<std::string>& ids) const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<OpenRouterModel> found;
    // An id given twice yields its model twice.
    for (const auto& id : ids) {
        if (auto match = model(id))
            found.push_back(std::move(*match));
    }
    return found;
}

std::vector<OpenRouterModel> OpenRouterCatalog::cheapest(std::size_t n) const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    auto paid = paidModelsByCost(m_state->models);
    // Without this test resize() would pad a short list with blank models: 3 paid models and n = 5
    // must give 3.
    if (paid.size() > n)
        paid.resize(n);
    return paid;
}

std::vector<OpenRouterModel> OpenRouterCatalog::freeModels() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<OpenRouterModel> free;
    std::copy_if(m_state->models.begin(), m_state->models.end(), std::back_inserter(free),
        [](const auto& m) { return m.isFree(); });
    // A model listed without a creation time has 0 here and so sorts behind those with a positive
    // one.
    std::stable_sort(free.begin(), free.end(),
        [](const OpenRouterModel& a, const OpenRouterModel& b) { return a.created > b.created; });
    return free;
}

std::vector<OpenRouterCatalog::VendorGroup> OpenRouterCatalog::byVendor() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<VendorGroup> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    // Walking the models in cost order leaves each group sorted by cost with no further sort.
    for (auto& model : paidModelsByCost(m_state->models)) {
        std::string vendor = model.vendorLabel();
        // Maps a vendor to an index, not a pointer, because groups may reallocate as it grows. For
        // vendors A, B, A the indexes are 0, 1, 0, so the third model joins the first group.
        const auto [at, isNew] = groupOf.try_emplace(vendor, groups.size());
        if (isNew)
            groups.push_back({std::move(vendor), {}});
        groups[at->second].models.push_back(std::move(model));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const VendorGroup& a, const VendorGroup& b) {
        return Text::localizedCaseInsensitiveCompare(a.vendor, b.vendor) < 0;
    });
    return groups;
}

void OpenRouterCatalog::loadHostPrices(const std::string& modelID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    State& state = *m_state;
    if (state.hostsLoading.contains(modelID))
        return;
    // A failed fetch records no time, so the next call for that model tries again.
    if (const auto fetched = state.hostsFetchedAt.find(modelID);
        fetched != state.hostsFetchedAt.end() && isFresh(fetched->second, state.scheduler->wallNow()))
        return;
    auto url = endpointsURL(state.apiHost, modelID);
    if (!url)
        return;
    // Marked before the coroutine starts, since the coroutine removes the mark when it ends.
    state.hostsLoading.insert(modelID);
    // A pool of its own, because these jobs block in HttpClient::perform() and would otherwise
    // hold up the shared workers.
    if (!m_hostQueue)
        m_hostQueue = std::make_unique<WorkerPool>(state.scheduler, hostFetchesAtOnce, "tamblor.hosts");
    fetchHosts(m_state, *m_hostQueue, modelID, std::move(*url)).detach();
}

void OpenRouterCatalog::reloadHostPrices()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<std::string> ids;
    for (const auto& [id, range] : m_state->hostRanges)
        ids.push_back(id);
    // Must come before the loop, or loadHostPrices() would find the times fresh and return. Ids
    // already being fetched are still skipped.
    m_state->hostsFetchedAt.clear();
    for (const auto& id : ids)
        loadHostPrices(id);
}

// The id and URL are taken by value because the coroutine outlives the call. The queue belongs to
// the catalogue and is not used again after the await.
Task<void>
OpenRouterCatalog::fetchHosts(std::shared_ptr<State> state, Executor& queue, std::string modelID, std::string url)
{
    const CancellationToken token = state->stop.token();
    std::optional<CostRange> range;
    try {
        auto fetch = [request = catalogueRequest(std::move(url)), token]() -> std::optional<CostRange> {
            // A job may have waited in the queue while the catalogue was destroyed; it then ends
            // here without sending a request.
            token.throwIfCancelled();
            const HttpResponse response = HttpClient::perform(request, token);
            if (response.status != 200)
                return std::nullopt;
            return OpenRouterModel::hostRange(response.body);
        };
        range = co_await queue.run(std::move(fetch), token);
        token.throwIfCancelled();
    } catch (const Cancelled&) {
        co_return;
    } catch (const Error&) {
        // Host prices fail silently: the picker keeps the listed price.
    }
    // Reached on success and on failure alike, so a failed model can be requested again.
    state->hostsLoading.erase(modelID);
    if (!range)
        co_return;
    // Time and range are stored together; without a usable range, an earlier one stays in place.
    state->hostsFetchedAt[modelID] = state->scheduler->wallNow();
    state->hostRanges[modelID] = *range;
    notify(state->onHostPrices);
}

} // namespace tamblor

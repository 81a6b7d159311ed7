/*
 * Keeps a short history of what calls cost in one user-defaults entry, an object from key to a
 * list of numbers, and turns that history into averages. Both record and averages start from
 * storedLists, which reads the whole entry afresh, so nothing is held in memory between calls.
 * record then appends, trims and writes the whole object back.
 */
#include "cleanup/PaidPrices.h"

#include <cmath>
#include <vector>

namespace tamblor::PaidPrices {

namespace {

using Json = nlohmann::ordered_json;

// The stored lists. An entry that is not a list of numbers is left out (and dropped at the next
// write); a stored value that is not an object counts as empty.
std::map<std::string, std::vector<double>> storedLists(const UserDefaults& defaults)
{
    std::map<std::string, std::vector<double>> lists;
    const auto stored = defaults.value(defaultsKey);
    if (!stored || !stored->is_object())
        return lists;
    for (const auto& [name, entry] : stored->items()) {
        if (!entry.is_array())
            continue;
        std::vector<double> costs;
        bool readable = true;
        for (const Json& cost : entry) {
            if (!cost.is_number()) {
                readable = false;
                break;
            }
            costs.push_back(cost.get<double>());
        }
        if (readable)
            lists.emplace(name, std::move(costs));
    }
    return lists;
}

} // namespace

std::string_view word(Kind kind)
{
    return kind == Kind::edit ? "edit" : "dictation";
}

std::string key(Kind kind, std::string_view model, std::string_view routing)
{
    std::string text(word(kind));
    text += '|';
    text += model;
    text += '|';
    text += routing;
    return text;
}

void record(UserDefaults& defaults,
    double cost,
    Kind kind,
    const std::optional<std::string>& model,
    std::string_view routing)
{
    if (!model || model->empty() || !std::isfinite(cost) || !(cost >= 0))
        return;
    auto lists = storedLists(defaults);
    auto& costs = lists[key(kind, *model, routing)];
    costs.push_back(cost);
    // The oldest costs stand at the front, so the cut is made there. With 20 stored, the push
    // makes 21 and one is erased; a stored list of 25 becomes 26 and loses six.
    if (costs.size() > keptPerKey)
        costs.erase(costs.begin(), costs.end() - static_cast<std::ptrdiff_t>(keptPerKey));
    Json stored = Json::object();
    for (const auto& [name, list] : lists)
        stored[name] = list;
    defaults.setValue(defaultsKey, std::move(stored));
}

std::map<std::string, Average> averages(const UserDefaults& defaults)
{
    std::map<std::string, Average> result;
    for (const auto& [name, costs] : storedLists(defaults)) {
        // Also keeps the division below from meeting an empty list, which storedLists accepts as
        // readable. Costs of 0.01, 0.02 and 0.03 give a mean of 0.02 with count 3; two costs give
        // no entry.
        if (costs.size() < minimumForAverage)
            continue;
        double sum = 0;
        for (const double cost : costs)
            sum += cost;
        result.emplace(name, Average{sum / static_cast<double>(costs.size()), static_cast<int>(costs.size())});
    }
    return result;
}

} // namespace tamblor::PaidPrices

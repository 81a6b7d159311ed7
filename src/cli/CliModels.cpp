/*
 * Lists the OpenRouter models with their prices, and downloads speech models while printing their
 * progress. The listing is one straight pass: fetch, parse, filter, sort, print. The download is
 * driven by events: the downloader calls back on each change, the callback prints progress and
 * settles a shared outcome once no chosen model is still under way, and the coroutine sleeps on
 * that outcome before it reports each model. The callback has to be in place before the first
 * download is requested, and is taken off again at the end.
 */
#include "cli/CliRun.h"

#include "cleanup/OpenRouterCatalog.h"
#include "recognition/ModelDownloader.h"
#include "support/HttpClient.h"
#include "support/SharedOutcome.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

namespace tamblor::CLI {

namespace {

// Flushes after every line, so progress shows at once even when the output is a pipe or a file.
void printLine(const CliServices& services, std::string_view text)
{
    services.out << text << '\n';
    services.out.flush();
}

// A price per token as the price of a million tokens.
std::string perMillion(double price)
{
    // Rounds to four decimals before choosing the format: 0.00000015 per token gives 0.15 and
    // prints "$0.15", 0.000000075 gives 0.075 and prints "$0.075", and 0.09996 per million becomes
    // 0.1 and prints "$0.10".
    const double value = std::round(price * 1'000'000 * 10'000) / 10'000;
    if (value == 0)
        return "$0";
    return value >= 0.1 ? fmt::format("${:.2f}", value) : fmt::format("${:.3f}", value);
}

std::string perThousandDictations(const OpenRouterModel& model)
{
    if (model.promptPrice == 0 && model.completionPrice == 0)
        return "free";
    return fmt::format("${:.3f}", model.typicalCost() * 1000);
}

// A column as wide as `width`; a longer value is kept whole, so an id can be copied from the table.
std::string padded(const std::string& text, std::size_t width)
{
    // The size test also protects the subtraction, which is unsigned and would wrap to a huge
    // count for a longer text.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace

Task<int> listModels(std::optional<std::string> filter, const CliServices& services)
{
    HttpRequest request;
    request.url = OpenRouterCatalog::endpoint(services.apiHosts.openRouter);
    std::vector<OpenRouterModel> models;
    try {
        const HttpResponse response = co_await HttpClient::send(services.pool, request);
        models = OpenRouterCatalog::parse(response.body);
    } catch (const Cancelled&) {
        // Cancellation passes through, so that stopping the run isn't reported as a list that
        // couldn't be loaded.
        throw;
    } catch (const std::exception&) {
        printLine(services, "Couldn't load the OpenRouter model list");
        co_return 1;
    }
    if (filter) {
        // A model stays when its id or its name contains the filter. Only the model's side is
        // lowercased here, which is why the filter must arrive in lower case.
        std::erase_if(models, [&](const OpenRouterModel& model) {
            return Text::lowercased(model.id).find(*filter) == std::string::npos
                && Text::lowercased(model.name).find(*filter) == std::string::npos;
        });
    }
    // The stable sort leaves models of equal typical cost in the order the service listed them.
    std::stable_sort(models.begin(), models.end(),
        [](const OpenRouterModel& a, const OpenRouterModel& b) { return a.typicalCost() < b.typicalCost(); });

    printLine(services,
        padded("MODEL ID", 48) + " " + padded("IN /1M", 9) + " " + padded("OUT /1M", 9) + " PER 1K DICTATIONS");
    for (const auto& model : models) {
        printLine(services,
            padded(model.id, 48) + " " + padded(perMillion(model.promptPrice), 9) + " "
                + padded(perMillion(model.completionPrice), 9) + " " + perThousandDictations(model));
    }
    printLine(services, "");
    printLine(services,
        std::to_string(models.size())
            + " models. Set one with \"cleanup\": { \"provider\": \"openrouter\", \"model\": \"<id>\" } or from the "
              "menu bar.");
    co_return 0;
}

Task<int> downloadModels(std::vector<std::string> names, const CliServices& services)
{
    std::vector<SpeechModel> chosen;
    if (names.empty()) {
        chosen = SpeechModel::catalogue();
    } else {
        for (const auto& name : names) {
            // A name that isn't found is skipped and the others go ahead; the usage status 2 below
            // is for a run with no model left.
            if (const auto model = SpeechModel::named(name))
                chosen.push_back(*model);
        }
    }
    if (chosen.empty()) {
        std::string known;
        for (const auto& model : SpeechModel::catalogue())
            known += (known.empty() ? "" : ", ") + model.name;
        services.err << "Known models: " << known << '\n';
        services.err.flush();
        co_return 2;
    }

    auto downloader = std::make_shared<ModelDownloader>(
        services.scheduler, services.pool, services.places.modelsDir, services.modelHost);
    auto printed = std::make_shared<std::map<std::string, std::int64_t>>();
    SharedOutcome<std::monostate> settled(services.scheduler);
    // Settled once every chosen model is installed, idle or failed.
    auto allSettled = [downloader, chosen] {
        for (const auto& model : chosen) {
            const auto entry = downloader->progress().find(model.name);
            if (entry != downloader->progress().end()
                && entry->second.state != ModelDownloader::Progress::State::failed)
                return false;
        }
        return true;
    };
    ModelDownloader* raw = downloader.get();
    downloader->setOnChange([raw, chosen, printed, settled, allSettled, &services]() mutable {
        for (const auto& model : chosen) {
            const auto entry = raw->progress().find(model.name);
            if (entry == raw->progress().end() || entry->second.state != ModelDownloader::Progress::State::downloading)
                continue;
            // Raised to at least 1 so that a total of 0 can't cause a division by zero.
            const auto total = std::max<std::int64_t>(entry->second.total, 1);
            // Rounds down to a step of ten: 37 of 100 bytes gives 3.7, cut to 3, so 30. The next
            // test then prints a step only when it differs from the model's last one.
            const auto percent = static_cast<std::int64_t>(
                                     static_cast<double>(entry->second.received) / static_cast<double>(total) * 10)
                * 10;
            const auto last = printed->find(model.name);
            if (last != printed->end() && last->second == percent)
                continue;
            (*printed)[model.name] = percent;
            printLine(services, model.fileName() + ": " + std::to_string(percent) + "%");
        }
        if (!settled.isDone() && allSettled())
            settled.succeed(std::monostate{});
    });
    for (const auto& model : chosen)
        downloader->download(model);
    // Checked once more after the requests: if nothing is left in progress, the callback may have
    // no further change to hear of, and the wait below would not end.
    if (!settled.isDone() && allSettled())
        settled.succeed(std::monostate{});
    co_await settled.wait();
    // The callback holds allSettled, which shares ownership of the downloader that stores the
    // callback. Clearing it breaks that cycle, so the downloader can be freed.
    downloader->setOnChange(nullptr);

    int status = 0;
    for (const auto& model : chosen) {
        const auto entry = downloader->progress().find(model.name);
        if (entry != downloader->progress().end() && entry->second.state == ModelDownloader::Progress::State::failed) {
            printLine(services, model.fileName() + ": " + entry->second.message);
            // One failure makes the status 1, but the loop goes on so that every chosen model gets
            // its line.
            status = 1;
        } else {
            printLine(
                services, model.fileName() + ": ready at " + (services.places.modelsDir / model.fileName()).string());
        }
    }
    co_return status;
}

} // namespace tamblor::CLI

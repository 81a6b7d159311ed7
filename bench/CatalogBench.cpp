// The OpenRouter catalogue at start-up and in the menus: loading the cached catalogue of 500 models
// (about 1 MB: read, parse, filter; goal under 20 ms, it runs while the program starts), and
// cheapest(12) + freeModels + byVendor, the lists a menu asks for each time it opens (goal under 1 ms).
//
//     cmake --preset bench && cmake --build --preset bench --target catalog_bench && build/bench/bin/catalog_bench
#include "cleanup/OpenRouterCatalog.h"
#include "standins/GeneratedCatalog.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tamblor;

namespace {

// The generated catalogue written to a cache file in a private folder, once per run.
struct CachedCatalogue {
    CachedCatalogue()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        file = folder / "openrouter-models.json";
        reply = test::generateCatalog(500).modelsReply;
        Files::writeAtomically(file, reply);
    }
    ~CachedCatalogue() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::filesystem::path file;
    std::string reply;
};

const CachedCatalogue& cached()
{
    static const CachedCatalogue catalogue;
    return catalogue;
}

void loadCachedCatalogue(benchmark::State& state)
{
    VirtualScheduler scheduler;
    WorkerPool workers(&scheduler, 1, "bench.workers");
    for (auto _ : state) {
        OpenRouterCatalog catalog(scheduler, workers, "https://openrouter.invalid", cached().file);
        benchmark::DoNotOptimize(catalog.models().data());
    }
    state.counters["bytes"] = static_cast<double>(cached().reply.size());
    OpenRouterCatalog catalog(scheduler, workers, "https://openrouter.invalid", cached().file);
    state.counters["models"] = static_cast<double>(catalog.models().size());
}
BENCHMARK(loadCachedCatalogue)->Unit(benchmark::kMillisecond);

void menuLists(benchmark::State& state)
{
    VirtualScheduler scheduler;
    WorkerPool workers(&scheduler, 1, "bench.workers");
    OpenRouterCatalog catalog(scheduler, workers, "https://openrouter.invalid", cached().file);
    for (auto _ : state) {
        auto cheapest = catalog.cheapest(12);
        auto free = catalog.freeModels();
        auto vendors = catalog.byVendor();
        benchmark::DoNotOptimize(cheapest.data());
        benchmark::DoNotOptimize(free.data());
        benchmark::DoNotOptimize(vendors.data());
    }
}
BENCHMARK(menuLists)->Unit(benchmark::kMicrosecond);

} // namespace

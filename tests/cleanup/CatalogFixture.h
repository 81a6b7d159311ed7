#pragma once

#include "cleanup/OpenRouterCatalog.h"
#include "settings/TestHome.h"
#include "standins/CatalogStandin.h"
#include "support/Files.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace tamblor::testing {

// JSON texts joined into the elements of an array: "a,b,c".
inline std::string joined(const std::vector<std::string>& elements)
{
    std::string list;
    for (const auto& element : elements)
        list += (list.empty() ? "" : ",") + element;
    return list;
}

inline std::vector<std::string> idsOf(const std::vector<OpenRouterModel>& models)
{
    std::vector<std::string> ids;
    for (const auto& model : models)
        ids.push_back(model.id);
    return ids;
}

// A catalogue against the generated catalogue at a stand-in, with its cache file in a private
// settings folder. A key is in the environment, as it would be for a user of OpenRouter.
class CatalogFixture : public ::testing::Test {
protected:
    using WallTime = std::chrono::system_clock::time_point;

    // `models`: how many text models the generated catalogue at the stand-in has.
    explicit CatalogFixture(std::size_t models = 300)
        : standin(test::generateCatalog(models))
    {
        TestHome::get().reset();
        ::setenv("OPENROUTER_API_KEY", "sk-or-v1-test-key", 1);
    }

    std::unique_ptr<OpenRouterCatalog> makeCatalog()
    {
        return std::make_unique<OpenRouterCatalog>(scheduler, workers, standin.baseUrl(), cacheFile);
    }

    // Waits (in real time, for the stand-in) until the list fetch has ended.
    bool finish(const OpenRouterCatalog& catalog)
    {
        return scheduler.waitUntil([&] { return !catalog.isLoading(); });
    }

    void writeCache(const std::string& text, WallTime modified)
    {
        std::filesystem::create_directories(cacheFile.parent_path());
        Files::writeAtomically(cacheFile, text);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count();
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, cacheFile.c_str(), times, 0), 0);
    }

    static WallTime at(int year, unsigned month, unsigned day, int hour = 0)
    {
        return std::chrono::sys_days(std::chrono::year(year) / month / day) + std::chrono::hours(hour);
    }

    std::size_t listRequests() const { return standin.requestsFor("/api/v1/models").size(); }

    VirtualScheduler scheduler;
    WorkerPool workers{&scheduler, 2, "test.workers"};
    test::CatalogStandin standin;
    std::filesystem::path cacheFile = TestHome::get().config / "openrouter-models.json";
};

} // namespace tamblor::testing

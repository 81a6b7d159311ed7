/*
 * Checks how OpenRouterCatalog fetches the prices of a model's hosts and turns them into a cost
 * range. loadHostPrices() marks the id as loading at once, the reply arrives through the
 * scheduler, and a usable one stores a range and a fetch time and calls the host-price callback.
 * Tests script the reply, start the load, wait with settle() and then read the catalogue's maps.
 * The later tests cover which ids may become a URL and how many fetches run side by side.
 */
#include "cleanup/OpenRouterCatalog.h"

#include "cleanup/CatalogFixture.h"
#include "recognition/AsyncTestHelpers.h"
#include "settings/LogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamblor {
namespace {

using test::StandinReply;
using testing::CatalogFixture;
using testing::LogLines;

std::string hostList(const std::vector<std::string>& endpoints)
{
    return R"({"data":{"id":"x","endpoints":[)" + testing::joined(endpoints) + "]}}";
}

// Prices are written as JSON strings in dollars per token, the form the catalogue reads. A
// negative one makes the host unusable.
std::string host(const std::string& prompt, const std::string& completion)
{
    return R"({"provider_name":"H","pricing":{"prompt":")" + prompt + R"(","completion":")" + completion + "\"}}";
}

const OpenRouterModel listedModel{"vendor/model", "Vendor: Model", 0.000001, 0.000002, 131072, 1};

class HostPricesTest : public CatalogFixture {
protected:
    HostPricesTest()
        : CatalogFixture(20)
    {
        // Two hosts at the listed price and one at three times that, so the expected range runs
        // from the typical cost to 3 x the typical cost.
        standin.answerHosts(listedModel.id,
            StandinReply::with(200,
                hostList({host("0.000001", "0.000002"), host("0.000001", "0.000002"), host("0.000003", "0.000006")})));
        catalog = makeCatalog();
        catalog->setOnHostPrices([this] { ++arrivals; });
    }

    bool settle()
    {
        // An id leaves hostsLoading() on success and on failure, so this ends either way; the maps
        // tell which it was.
        return scheduler.waitUntil([&] { return catalog->hostsLoading().empty(); });
    }

    std::size_t hostRequests(const std::string& id) const { return standin.requestsFor(standin.hostsPath(id)).size(); }

    std::unique_ptr<OpenRouterCatalog> catalog;
    int arrivals = 0;
};

TEST_F(HostPricesTest, RangeArrivesAndThePickerShowsIt)
{
    const LogLines log;
    catalog->loadHostPrices(listedModel.id);
    EXPECT_EQ(catalog->hostsLoading(), std::set<std::string>{listedModel.id});
    ASSERT_TRUE(settle());

    const double typical = listedModel.typicalCost();
    ASSERT_EQ(catalog->hostRanges().size(), 1u);
    const CostRange range = catalog->hostRanges().at(listedModel.id);
    EXPECT_DOUBLE_EQ(range.lowerBound, typical);
    EXPECT_DOUBLE_EQ(range.upperBound, 3 * typical);
    EXPECT_EQ(catalog->hostsFetchedAt().at(listedModel.id), scheduler.wallNow());
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(listedModel.pickerPriceLine(OpenRouterRouting::latency, std::nullopt, range, "dictations"),
        "$0.59–1.77 per 1k dictations, by host");

    // The id's "/" stays a path separator: two segments, no key, JSON asked for.
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/v1/models/vendor/model/endpoints");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(HostPricesTest, NoUsableHostMeansNoRangeAndNoLogLine)
{
    // One host has no pricing and the other a negative prompt price. The reply itself is fine, so
    // nothing is logged, but no range, no fetch time and no callback come of it.
    standin.answerHosts(
        listedModel.id, StandinReply::with(200, hostList({R"({"provider_name":"unpriced"})", host("-1", "0.000002")})));
    const LogLines log;
    catalog->loadHostPrices(listedModel.id);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(catalog->hostRanges().empty());
    EXPECT_TRUE(catalog->hostsFetchedAt().empty());
    EXPECT_EQ(arrivals, 0);
    EXPECT_EQ(listedModel.pickerPriceLine(OpenRouterRouting::throughput, std::nullopt, std::nullopt, "dictations"),
        "From $0.59 per 1k dictations");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(HostPricesTest, OneFetchAtATimeAndADayOfFreshness)
{
    catalog->loadHostPrices(listedModel.id);
    // Ignored, because the id is still loading from the call above.
    catalog->loadHostPrices(listedModel.id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(hostRequests(listedModel.id), 1u);

    const auto fetched = scheduler.wallNow();
    // Exactly one day old still counts as fresh; one second more makes it stale.
    scheduler.setWallNow(fetched + std::chrono::seconds(86400));
    catalog->loadHostPrices(listedModel.id);
    EXPECT_TRUE(catalog->hostsLoading().empty());
    scheduler.setWallNow(fetched + std::chrono::seconds(86401));
    catalog->loadHostPrices(listedModel.id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(hostRequests(listedModel.id), 2u);

    // A time stamp in the future (the clock was put back) is stale too.
    scheduler.setWallNow(fetched);
    // The last fetch was stamped at fetched + 86401 s, so with the clock back at fetched its time
    // lies ahead.
    catalog->loadHostPrices(listedModel.id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(hostRequests(listedModel.id), 3u);
    EXPECT_EQ(arrivals, 3);
}

TEST_F(HostPricesTest, FailedFetchIsTriedAgainAtTheNextCall)
{
    // A server error, a body that isn't JSON, and a connection that drops after 10 bytes. The same
    // catalogue goes through all three, so a failure that left a fetch time behind would stop the
    // next request and break the count.
    for (const StandinReply& failure : {StandinReply::with(500, "{}"), StandinReply::with(200, "<html>"),
             StandinReply::with(200, hostList({host("0.000001", "0.000002")})).dropAfter(10)}) {
        standin.answerHosts(listedModel.id, failure);
        const auto before = hostRequests(listedModel.id);
        catalog->loadHostPrices(listedModel.id);
        ASSERT_TRUE(settle());
        EXPECT_EQ(hostRequests(listedModel.id), before + 1);
        EXPECT_TRUE(catalog->hostsFetchedAt().empty());
        EXPECT_TRUE(catalog->hostRanges().empty());
    }
    standin.answerHosts(listedModel.id, StandinReply::with(200, hostList({host("0.000001", "0.000002")})));
    catalog->loadHostPrices(listedModel.id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(catalog->hostRanges().size(), 1u);
    EXPECT_EQ(arrivals, 1);
}

TEST_F(HostPricesTest, ReloadFetchesOnlyTheKnownRangesAgain)
{
    standin.answerHosts("other/failing", StandinReply::with(500, "{}"));
    catalog->loadHostPrices(listedModel.id);
    catalog->loadHostPrices("other/failing");
    ASSERT_TRUE(settle());
    const CostRange before = catalog->hostRanges().at(listedModel.id);

    // Holding the answers keeps the reload half done, so the state in between can be checked: the
    // fetch time is already cleared while the range still stands. The failing id never got a range
    // and isn't asked for again.
    standin.hold();
    catalog->reloadHostPrices();
    EXPECT_EQ(catalog->hostsLoading(), std::set<std::string>{listedModel.id});
    EXPECT_TRUE(catalog->hostsFetchedAt().empty());
    EXPECT_EQ(catalog->hostRanges().at(listedModel.id), before); // the old range stays meanwhile
    standin.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(hostRequests(listedModel.id), 2u);
    EXPECT_EQ(hostRequests("other/failing"), 1u);
    EXPECT_EQ(catalog->hostsFetchedAt().size(), 1u);
}

TEST_F(HostPricesTest, IdsThatCouldLeaveTheirPathSendNothing)
{
    // Empty segments, "." and ".." segments and control characters are refused, the two-byte
    // U+0085 among them. The literal is split after \x01 because the "de" that follows would
    // otherwise be read as more hex digits.
    for (const std::string& id : {std::string(""), std::string("/"), std::string("vendor//model"),
             std::string("../admin"), std::string("vendor/../../admin"), std::string("./model"),
             std::string("vendor/."), std::string("vendor/model/"), std::string("/vendor/model"),
             std::string("vendor/mo\x01"
                         "del"),
             std::string("vendor/model\n"), std::string("vendor/mod\x7f"), std::string("vendor/mod\xc2\x85")}) {
        EXPECT_EQ(OpenRouterCatalog::endpointsURL("https://api.example", id), std::nullopt) << id;
        catalog->loadHostPrices(id);
        EXPECT_TRUE(catalog->hostsLoading().empty()) << id;
    }
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(HostPricesTest, OtherCharactersArePercentEncodedWithinTheirSegment)
{
    // A "%" is encoded itself, so "%2e%2e" becomes "%252e%252e" and can't turn back into "..".
    // Three dots are an ordinary name and pass.
    const struct {
        const char* id;
        const char* path;
    } cases[] = {
        {"vendor/model", "vendor/model"},
        {"meta-llama/llama-3.1-8b-instruct:free", "meta-llama/llama-3.1-8b-instruct:free"},
        {"~vendor/model_v2@beta", "~vendor/model_v2@beta"},
        {"vendor/model?sort=price#x", "vendor/model%3Fsort%3Dprice%23x"},
        {"vendor/a b+c", "vendor/a%20b%2Bc"},
        {"%2e%2e/admin", "%252e%252e/admin"},
        {"...", "..."},
        {"ärztekammer/m", "%C3%A4rztekammer/m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenRouterCatalog::endpointsURL("https://api.example", c.id),
            std::string("https://api.example/api/v1/models/") + c.path + "/endpoints")
            << c.id;
    }

    // At the stand-in the encoded id comes back as the same id.
    const std::string id = "vendor/model?sort=price#x";
    standin.answerHosts(id, StandinReply::with(200, hostList({host("0.000001", "0.000002")})));
    catalog->loadHostPrices(id);
    ASSERT_TRUE(settle());
    EXPECT_EQ(catalog->hostRanges().count(id), 1u);
    ASSERT_EQ(standin.requests().size(), 1u);
    EXPECT_EQ(standin.requests()[0].target, "/api/v1/models/vendor/model%3Fsort%3Dprice%23x/endpoints");
}

TEST_F(HostPricesTest, ManyHostFetchesNeverHoldUpTheSharedWorkers)
{
    // With a single worker, one host fetch waiting on it for a held answer would keep the job
    // below from running at all.
    WorkerPool shared(&scheduler, 1, "test.shared");
    const auto own = std::make_unique<OpenRouterCatalog>(scheduler, shared, standin.baseUrl(), cacheFile);
    const auto ids = standin.catalog().keptIds;
    standin.hold();
    for (std::size_t i = 0; i < 8; ++i)
        own->loadHostPrices(ids[i]);
    ASSERT_TRUE(standin.waitForRequests(1));

    // The pool is passed as a parameter, not captured: the lambda is a temporary that is gone
    // after this statement, while a coroutine keeps its parameters in its own frame.
    auto cleanup
        = test::launch([](WorkerPool& pool) -> Task<int> { co_return co_await pool.run([] { return 42; }); }(shared));
    ASSERT_TRUE(scheduler.waitUntil([&] { return cleanup->done; }));
    EXPECT_EQ(cleanup->get(), 42);
    // All eight ids count as loading, though no more than hostFetchesAtOnce of them have sent a
    // request; the rest wait their turn.
    EXPECT_EQ(own->hostsLoading().size(), 8u);
    EXPECT_LE(standin.requests().size(), std::size_t{OpenRouterCatalog::hostFetchesAtOnce});

    standin.release();
    ASSERT_TRUE(scheduler.waitUntil([&] { return own->hostsLoading().empty(); }));
    EXPECT_EQ(own->hostRanges().size(), 8u);
    EXPECT_EQ(standin.requests().size(), 8u);
}

} // namespace
} // namespace tamblor

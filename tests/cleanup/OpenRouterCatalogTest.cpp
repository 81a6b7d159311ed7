#include "cleanup/OpenRouterCatalog.h"

#include "cleanup/CatalogFixture.h"
#include "cleanup/CommaDecimalLocale.h"
#include "settings/LogLines.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamblor {
namespace {

using testing::CatalogFixture;
using testing::idsOf;
using testing::LogLines;

std::string listOf(const std::vector<std::string>& models)
{
    return R"({"data":[)" + testing::joined(models) + "]}";
}

// A model entry: `extra` goes after the id, e.g. R"("name":"X","pricing":{...})".
std::string entry(const std::string& id, const std::string& extra)
{
    return R"({"id":")" + id + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

// Returns a bare "pricing" member, not a whole object, so that it can serve as the extra part of
// entry() or be followed by more members.
std::string priced(const std::string& prompt, const std::string& completion)
{
    return R"("pricing":{"prompt":")" + prompt + R"(","completion":")" + completion + "\"}";
}

// In the typical cost, 350 prompt and 120 completion tokens, this comes to 350 + 240 = 590
// millionths of a dollar.
const std::string usual = priced("0.000001", "0.000002");

TEST(OpenRouterCatalogParseTest, KeepsOnlyPricedTextModels)
{
    // Each model is parsed in a list of its own, so a row can't hide behind another. The id rules
    // ignore case but differ in where they look: ":batch" at the end, "openrouter/" at the start,
    // "guard" and "safety" anywhere. A missing list of inputs or outputs is accepted, while an
    // empty input list is not. Prices have to be plain, finite decimal numbers that aren't
    // negative; a string that fails this drops the model without failing the list.
    const struct {
        const char* what;
        std::string model;
        bool kept;
    } cases[] = {
        {"plain text model", entry("vendor/model", usual), true},
        {"batch variant", entry("vendor/model:batch", usual), false},
        {"batch in capitals", entry("Vendor/Model:BATCH", usual), false},
        {"batch inside the id", entry("vendor/batch-model", usual), true},
        {"openrouter's own router", entry("openrouter/auto", usual), false},
        {"openrouter in capitals", entry("OpenRouter/auto", usual), false},
        {"openrouter later in the id", entry("vendor/openrouter-tuned", usual), true},
        {"guard model", entry("meta-llama/llama-guard-3", usual), false},
        {"guard in capitals", entry("vendor/Shield-GUARD", usual), false},
        {"safety model", entry("vendor/SafetyNet", usual), false},
        {"no architecture", entry("vendor/plain", usual), true},
        {"null architecture", entry("vendor/plain", usual + R"(,"architecture":null)"), true},
        {"image output too",
            entry("vendor/painter", usual + R"(,"architecture":{"output_modalities":["text","image"]})"), false},
        {"image output only", entry("vendor/painter", usual + R"(,"architecture":{"output_modalities":["image"]})"),
            false},
        {"no output list", entry("vendor/reader", usual + R"(,"architecture":{"input_modalities":["text"]})"), true},
        {"text among the inputs",
            entry("vendor/reader", usual + R"(,"architecture":{"input_modalities":["image","text"]})"), true},
        {"no text input", entry("vendor/listener", usual + R"(,"architecture":{"input_modalities":["audio"]})"), false},
        {"empty input list", entry("vendor/listener", usual + R"(,"architecture":{"input_modalities":[]})"), false},
        {"no pricing", entry("vendor/model", ""), false},
        {"null pricing", entry("vendor/model", R"("pricing":null)"), false},
        {"no prompt price", entry("vendor/model", R"("pricing":{"completion":"0"})"), false},
        {"null completion price", entry("vendor/model", R"("pricing":{"prompt":"0","completion":null})"), false},
        {"negative price", entry("vendor/model", priced("-1", "0.000002")), false},
        {"words", entry("vendor/model", priced("free", "0")), false},
        {"inf", entry("vendor/model", priced("0.000001", "inf")), false},
        {"nan", entry("vendor/model", priced("nan", "0.000002")), false},
        {"overflow", entry("vendor/model", priced("1e999", "0.000002")), false},
        {"hex", entry("vendor/model", priced("0x1p-20", "0.000002")), false},
        {"blank", entry("vendor/model", priced("0.000001 ", "0.000002")), false},
        {"comma", entry("vendor/model", priced("0,000001", "0.000002")), false},
        {"free", entry("vendor/model:free", priced("0", "0")), true},
    };
    for (const auto& c : cases) {
        const auto models = OpenRouterCatalog::parse(listOf({c.model}));
        EXPECT_EQ(models.size(), c.kept ? 1u : 0u) << c.what;
    }
}

TEST(OpenRouterCatalogParseTest, KeptModelFields)
{
    // Unknown members are skipped whatever their type. A null or missing name falls back to the
    // id, and a null or missing date or context length becomes 0. The last entry shows that a
    // leading plus sign and either case of the exponent letter are read.
    const auto models = OpenRouterCatalog::parse(listOf({
        entry("OpenAI/GPT-4o",
            usual
                + R"(,"name":"OpenAI: GPT-4o","created":1715367049,"context_length":128000,)"
                  R"("description":"long","top_provider":{"is_moderated":true},"extra":[1,{}])"),
        entry("mistralai/tiny", priced("0", "0") + R"(,"name":null,"created":null,"context_length":null)"),
        entry("qwen/q", priced("+2.5E-7", "1e-6")),
    }));
    const std::vector<OpenRouterModel> expected{
        {"OpenAI/GPT-4o", "OpenAI: GPT-4o", 0.000001, 0.000002, 128000, 1715367049},
        {"mistralai/tiny", "mistralai/tiny", 0, 0, 0, 0},
        {"qwen/q", "qwen/q", 2.5e-7, 1e-6, 0, 0},
    };
    EXPECT_EQ(models, expected);
    EXPECT_TRUE(models[1].isFree());
    // With no name to take it from, the vendor is the part of the id before the slash.
    EXPECT_EQ(models[1].vendorLabel(), "mistralai");
}

TEST(OpenRouterCatalogParseTest, UnreadableListsThrow)
{
    const std::string good = entry("vendor/model", usual);
    // A wrong type anywhere fails the whole list, even next to a good model, where a price string
    // that can't be used merely drops its model. That is why the number 0.000001 as a price throws
    // here. Several of these entries have no pricing and would be dropped anyway, yet their wrong
    // name, date or length still throws.
    const std::string lists[] = {
        "",
        "not json",
        "[]",
        R"({"models":[]})",
        R"({"data":null})",
        R"({"data":{}})",
        listOf({good, R"({"name":"no id"})"}),
        listOf({good, R"({"id":null})"}),
        listOf({good, R"({"id":42})"}),
        listOf({good, "7"}),
        listOf({good, entry("vendor/named", R"("name":["x"])")}),
        listOf({good, entry("vendor/dated", R"("created":"yesterday")")}),
        listOf({good, entry("vendor/dated", R"("created":1.5)")}),
        listOf({good, entry("vendor/long", R"("context_length":"128k")")}),
        listOf({good, entry("vendor/priced", R"("pricing":"cheap")")}),
        listOf({good, entry("vendor/priced", R"("pricing":{"prompt":0.000001,"completion":"0"})")}),
        listOf({good, entry("vendor/arch", usual + R"(,"architecture":"text->text")")}),
        listOf({good, entry("vendor/arch", usual + R"(,"architecture":{"input_modalities":"text"})")}),
        listOf({good, entry("vendor/arch", usual + R"(,"architecture":{"output_modalities":["text",null]})")}),
        // A dropped model is still read: its wrong type fails the list too.
        listOf({good, entry("openrouter/auto", R"("pricing":{"prompt":1})")}),
    };
    for (const auto& list : lists)
        EXPECT_THROW(OpenRouterCatalog::parse(list), JsonError) << list;
}

TEST(OpenRouterCatalogParseTest, GeneratedCatalogueKeepsExactlyItsTextModels)
{
    const auto generated = test::generateCatalog(500);
    const auto models = OpenRouterCatalog::parse(generated.modelsReply);
    EXPECT_EQ(idsOf(models), generated.keptIds);
    // Makes sure the generated list really contains models to drop; without them the comparison
    // above would prove little.
    EXPECT_GE(generated.droppedIds.size(), 20u);
    std::size_t free = 0;
    for (const auto& model : models) {
        free += model.isFree() ? 1 : 0;
        EXPECT_FALSE(model.name.empty()) << model.id;
    }
    EXPECT_EQ(free, generated.freeCount);
}

class OpenRouterCatalogOrderTest : public CatalogFixture {
protected:
    OpenRouterCatalogOrderTest()
        : CatalogFixture(0)
    {
    }

    std::unique_ptr<OpenRouterCatalog> catalogOf(const std::vector<std::string>& models)
    {
        // Written before makeCatalog(), because the file is read during construction.
        writeCache(listOf(models), at(2026, 6, 1));
        return makeCatalog();
    }
};

TEST_F(OpenRouterCatalogOrderTest, CheapestIsStableAndReturnsWhatThereIs)
{
    // Costs per dictation in millionths of a dollar: cheap 35 + 24 = 59, only-output 588, both
    // ties 590, dear 3500 + 3600 = 7100. The free model costs 0 but isn't listed at all, so asking
    // for 12 gives five. The ties keep their order from the list.
    const auto catalog = catalogOf({
        entry("v/dear", priced("0.00001", "0.00003")), entry("v/free", priced("0", "0")),
        entry("v/tie-first", priced("0.000001", "0.000002")), entry("v/cheap", priced("0.0000001", "0.0000002")),
        entry("v/tie-second", priced("0.000001", "0.000002")),
        entry("v/only-output", priced("0", "0.0000049")), // 120 x 4.9 = 588, just below the ties' 590
    });
    EXPECT_EQ(idsOf(catalog->cheapest(12)),
        (std::vector<std::string>{"v/cheap", "v/only-output", "v/tie-first", "v/tie-second", "v/dear"}));
    EXPECT_EQ(idsOf(catalog->cheapest(3)), (std::vector<std::string>{"v/cheap", "v/only-output", "v/tie-first"}));
    EXPECT_TRUE(catalog->cheapest(0).empty());
}

TEST_F(OpenRouterCatalogOrderTest, FreeModelsNewestFirst)
{
    const std::string free = priced("0", "0");
    // The two models dated 500 keep their list order, and the undated one counts as 0, so it comes
    // last. The paid model is left out although it is the newest.
    const auto catalog = catalogOf({
        entry("v/old", free + R"(,"created":100)"),
        entry("v/paid", usual + R"(,"created":900)"),
        entry("v/undated", free),
        entry("v/new", free + R"(,"created":500)"),
        entry("v/also-new", free + R"(,"created":500)"),
    });
    EXPECT_EQ(idsOf(catalog->freeModels()), (std::vector<std::string>{"v/new", "v/also-new", "v/old", "v/undated"}));
}

TEST_F(OpenRouterCatalogOrderTest, PaidModelsByVendorName)
{
    // The vendor is the part of the name before the colon. The free model forms no group. Sorting
    // by bytes would put "Ärzte" after "zeta" and "OpenAI" before "charlie", so the mix of cases
    // and the umlaut tell the two orders apart.
    const auto catalog = catalogOf({
        entry("openai/b", priced("0.000002", "0.000002") + R"(,"name":"OpenAI: B")"),
        entry("zeta/z", usual + R"(,"name":"zeta: Z")"),
        entry("openai/a", priced("0.000001", "0.000001") + R"(,"name":"OpenAI: A")"),
        entry("bravo/tie-1", usual + R"(,"name":"Bravo: One")"),
        entry("aerzte/x", usual + R"(,"name":"Ärzte: X")"),
        entry("free/f", priced("0", "0") + R"(,"name":"Free: F")"),
        entry("bravo/tie-2", usual + R"(,"name":"Bravo: Two")"),
        entry("mistralai/m", usual), // no name: the vendor comes from the id
        entry("charlie/c", usual + R"(,"name":"charlie: C")"),
    });
    std::vector<std::string> vendors;
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : catalog->byVendor()) {
        vendors.push_back(group.vendor);
        groups.push_back(idsOf(group.models));
    }
    // Collation order ignoring case: "Ärzte" sorts with the A's, "charlie" between "Bravo" and "mistralai".
    EXPECT_EQ(vendors, (std::vector<std::string>{"Ärzte", "Bravo", "charlie", "mistralai", "OpenAI", "zeta"}));
    // The groups follow the vendor order checked above: index 1 is Bravo and index 4 is OpenAI,
    // whose two models come out in the reverse of their list order.
    EXPECT_EQ(groups[1], (std::vector<std::string>{"bravo/tie-1", "bravo/tie-2"}));
    EXPECT_EQ(groups[4], (std::vector<std::string>{"openai/a", "openai/b"}));
}

TEST_F(OpenRouterCatalogOrderTest, LookupsByExactId)
{
    // The id "v/a" appears twice, first paid and then free, to show which entry a lookup finds.
    const auto catalog = catalogOf({entry("v/a", usual), entry("v/b", usual), entry("v/a", priced("0", "0"))});
    ASSERT_TRUE(catalog->model("v/a").has_value());
    EXPECT_FALSE(catalog->model("v/a")->isFree()); // the first of that id
    EXPECT_EQ(catalog->model("V/A"), std::nullopt);
    // The result follows the order of the ids asked for, skips the unknown one and holds "v/a"
    // once despite its two entries.
    EXPECT_EQ(idsOf(catalog->models(std::vector<std::string>{"v/b", "gone/x", "v/a"})),
        (std::vector<std::string>{"v/b", "v/a"}));
}

class OpenRouterCatalogFetchTest : public CatalogFixture {};

TEST_F(OpenRouterCatalogFetchTest, StartsFromTheCacheFileAndItsModificationTime)
{
    const WallTime modified = at(2026, 1, 10, 8);
    writeCache(standin.catalog().modelsReply, modified);
    const auto catalog = makeCatalog();
    EXPECT_EQ(idsOf(catalog->models()), standin.catalog().keptIds);
    // The age of a cached list comes from the file's modification time, which is what
    // refreshIfStale() later measures against.
    EXPECT_EQ(catalog->updatedAt(), modified);
    EXPECT_FALSE(catalog->isLoading());
    EXPECT_EQ(catalog->lastError(), std::nullopt);
    // Building a catalogue sends nothing; a fetch needs a call of its own.
    EXPECT_EQ(standin.requests().size(), 0u);

    // The first text is broken JSON; the second is valid JSON whose model has no id. Both leave an
    // empty catalogue with no date, as if there were no file, and nothing is thrown from the
    // constructor.
    for (const std::string& unreadable : {std::string("{\"data\":"), std::string(R"({"data":[{"name":"x"}]})")}) {
        writeCache(unreadable, modified);
        const auto empty = makeCatalog();
        EXPECT_TRUE(empty->models().empty());
        EXPECT_EQ(empty->updatedAt(), std::nullopt);
    }
    std::filesystem::remove(cacheFile);
    EXPECT_TRUE(makeCatalog()->models().empty());
}

TEST_F(OpenRouterCatalogFetchTest, RefreshKeepsTheReplyByteForByteAndSendsNoKey)
{
    const LogLines log;
    const auto catalog = makeCatalog();
    int changes = 0;
    catalog->setOnChange([&] { ++changes; });
    // The change callback runs once inside this call, as loading begins, and once more when the
    // fetch ends, hence the counts of 1 and 2.
    catalog->refresh();
    EXPECT_TRUE(catalog->isLoading());
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(finish(*catalog));
    EXPECT_EQ(changes, 2);

    EXPECT_EQ(idsOf(catalog->models()), standin.catalog().keptIds);
    EXPECT_EQ(catalog->updatedAt(), scheduler.wallNow());
    EXPECT_EQ(catalog->lastError(), std::nullopt);
    // The reply is stored as it came, dropped models included, so the next start parses the same
    // text as this fetch did.
    EXPECT_EQ(Files::read(cacheFile), standin.catalog().modelsReply);
    const auto lines = log.containing("OpenRouter model list");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("[INFO] OpenRouter model list refreshed: 300 text models")) << lines[0];

    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/models");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    // Looks through the values of all headers, so a key sent under some name other than
    // Authorization would be found too.
    for (const auto& [name, value] : requests[0].headers)
        EXPECT_EQ(value.find("sk-or-v1-test-key"), std::string::npos) << name;
}

TEST_F(OpenRouterCatalogFetchTest, FailedFetchesKeepTheListAndTheCacheFile)
{
    const std::string good = standin.catalog().modelsReply;
    const WallTime modified = at(2026, 6, 14);
    // The 404 carries a perfectly good list, so the status has to be checked before the body. A
    // list that parses but leaves no models also counts as a failure; taking it would empty the
    // catalogue and overwrite the cache. The dropped connection sends only half the body, and its
    // wording comes from the transport, so that row asks only for some text.
    const struct {
        const char* what;
        test::StandinReply reply;
        std::string error; // empty: the transport's own description
    } cases[] = {
        {"server error", test::StandinReply::with(500, R"({"error":"boom"})"), "Bad server response (HTTP 500)"},
        {"not found", test::StandinReply::with(404, good), "Bad server response (HTTP 404)"},
        {"empty list", test::StandinReply::with(200, R"({"data":[]})"), "Cannot parse response"},
        {"only dropped models", test::StandinReply::with(200, listOf({entry("openrouter/auto", usual)})),
            "Cannot parse response"},
        {"wrong type", test::StandinReply::with(200, R"({"data":{}})"), R"(wrong type for "data": expected a list)"},
        {"dropped connection", test::StandinReply::with(200, good).dropAfter(good.size() / 2), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeCache(good, modified);
        // A new catalogue per row, so the error, the callback count and the list can't carry over
        // from the row before.
        const auto catalog = makeCatalog();
        int changes = 0;
        catalog->setOnChange([&] { ++changes; });
        standin.answerModels(c.reply);
        // Created inside the loop so that exactly one line can be expected for this row.
        const LogLines log;
        catalog->refresh();
        ASSERT_TRUE(finish(*catalog));

        ASSERT_TRUE(catalog->lastError().has_value());
        if (!c.error.empty()) {
            EXPECT_EQ(*catalog->lastError(), c.error);
        }
        EXPECT_FALSE(catalog->lastError()->empty());
        const auto lines = log.containing("OpenRouter model list");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].ends_with("[ERROR] OpenRouter model list refresh failed: " + *catalog->lastError()))
            << lines[0];
        // A failure reports twice as well, at the start and at the end, so a listener always
        // learns that loading is over.
        EXPECT_EQ(changes, 2);
        // The old models, their date and the file are untouched. Keeping the old date matters: a
        // new one would make the stale list look fresh.
        EXPECT_EQ(idsOf(catalog->models()), standin.catalog().keptIds);
        EXPECT_EQ(catalog->updatedAt(), modified);
        EXPECT_EQ(Files::read(cacheFile), good);
    }

    // The next fetch clears the error as it starts.
    standin.answerModels(test::StandinReply::with(200, good));
    const auto catalog = makeCatalog();
    standin.answerModels(test::StandinReply::with(503, ""));
    catalog->refresh();
    ASSERT_TRUE(finish(*catalog));
    EXPECT_EQ(catalog->lastError(), "Bad server response (HTTP 503)");
    standin.answerModels(test::StandinReply::with(200, good));
    catalog->refresh();
    // Checked before finish(), while the request is still running: the error goes when the fetch
    // starts, not when it succeeds.
    EXPECT_EQ(catalog->lastError(), std::nullopt);
    ASSERT_TRUE(finish(*catalog));
    EXPECT_EQ(catalog->lastError(), std::nullopt);
}

TEST_F(OpenRouterCatalogFetchTest, RefreshWhileOneRunsIsIgnored)
{
    const auto catalog = makeCatalog();
    int changes = 0;
    catalog->setOnChange([&] { ++changes; });
    standin.hold();
    catalog->refresh();
    // Waits until the first request is really at the server, where hold() keeps it, so the calls
    // below meet a fetch under way.
    ASSERT_TRUE(standin.waitForRequests(1));
    catalog->refresh();
    // There is no cache file, so this would start a fetch of its own if none were running.
    catalog->refreshIfStale();
    scheduler.runPending();
    // An ignored call doesn't run the callback either; the one change is from the first refresh().
    EXPECT_EQ(changes, 1);
    standin.release();
    ASSERT_TRUE(finish(*catalog));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(listRequests(), 1u);

    catalog->refresh();
    ASSERT_TRUE(finish(*catalog));
    // Two more changes and one more request: the block ends with the fetch, and a direct refresh()
    // doesn't ask how old the list is.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(listRequests(), 2u);
}

TEST_F(OpenRouterCatalogFetchTest, FailedCacheWriteStillReplacesTheList)
{
    std::filesystem::create_directories(cacheFile); // a folder where the file must go
    const auto catalog = makeCatalog();
    catalog->refresh();
    ASSERT_TRUE(finish(*catalog));
    // The new list counts even though it can't be saved, and the failed write isn't reported as a
    // fetch error. Its date comes from the clock, as there is no file to take it from.
    EXPECT_EQ(catalog->lastError(), std::nullopt);
    EXPECT_EQ(idsOf(catalog->models()), standin.catalog().keptIds);
    EXPECT_EQ(catalog->updatedAt(), scheduler.wallNow());
}

TEST_F(OpenRouterCatalogFetchTest, RefreshIfStaleAfterOneDayOrWhenDatedInTheFuture)
{
    const WallTime fetched = at(2026, 1, 10, 8);
    writeCache(standin.catalog().modelsReply, fetched);
    const auto catalog = makeCatalog();

    // Exactly 86400 s, one day, is still fresh; the check needs more than that, so 86401 s starts
    // the fetch.
    scheduler.setWallNow(fetched + std::chrono::seconds(86400));
    catalog->refreshIfStale();
    EXPECT_FALSE(catalog->isLoading());
    EXPECT_EQ(listRequests(), 0u);

    scheduler.setWallNow(fetched + std::chrono::seconds(86401));
    catalog->refreshIfStale();
    EXPECT_TRUE(catalog->isLoading());
    ASSERT_TRUE(finish(*catalog));
    EXPECT_EQ(listRequests(), 1u);
    EXPECT_EQ(catalog->updatedAt(), scheduler.wallNow());
    // The fetch has just set the date to the present, so a second call finds the list fresh.
    catalog->refreshIfStale();
    EXPECT_FALSE(catalog->isLoading());

    // A cache from a machine whose clock ran ahead.
    writeCache(standin.catalog().modelsReply, fetched);
    // The clock now stands an hour before the file's date. A negative age is below one day, so
    // without a rule of its own such a list would stay until the clock caught up.
    scheduler.setWallNow(fetched - std::chrono::hours(1));
    const auto ahead = makeCatalog();
    ahead->refreshIfStale();
    EXPECT_TRUE(ahead->isLoading());
    ASSERT_TRUE(finish(*ahead));
    EXPECT_EQ(listRequests(), 2u);

    // No list at all.
    std::filesystem::remove(cacheFile);
    // A new catalogue is needed to notice that the file is gone, since the earlier ones keep the
    // list they hold in memory.
    const auto empty = makeCatalog();
    empty->refreshIfStale();
    EXPECT_TRUE(empty->isLoading());
    ASSERT_TRUE(finish(*empty));
    EXPECT_EQ(listRequests(), 3u);
}

TEST_F(OpenRouterCatalogFetchTest, CatalogueGoneMidFetchCallsNothing)
{
    auto catalog = makeCatalog();
    int changes = 0;
    int arrivals = 0;
    catalog->setOnChange([&] { ++changes; });
    catalog->setOnHostPrices([&] { ++arrivals; });
    standin.hold();
    catalog->refresh();
    catalog->loadHostPrices(standin.catalog().keptIds[0]);
    // Both the list and the host request must be at the server before the catalogue goes;
    // otherwise it might be destroyed with nothing under way, and the test would show nothing.
    ASSERT_TRUE(standin.waitForRequests(2));
    catalog.reset(); // does not wait for the held answers
    standin.release();
    // Letting the workers finish and then running what they posted gives a late answer its chance
    // to reach the callbacks. Without both steps the counts below could pass merely because
    // nothing had been delivered yet.
    workers.waitForIdle();
    scheduler.runPending();
    // The single change is from the start of refresh(), before the catalogue was destroyed.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(arrivals, 0);
}

} // namespace
} // namespace tamblor

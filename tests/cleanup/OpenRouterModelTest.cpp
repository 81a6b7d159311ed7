/*
 * Checks how model prices turn into label text and how prices are read from text and from host
 * lists in JSON. The tests run tables of inputs against expected results, and those that format or
 * parse prices go through inBothLocales(), so a decimal comma can't slip into a label or change
 * what parses. The menu label, the picker line and the host range rest on one typical use of 350
 * prompt and 120 completion tokens.
 */
#include "cleanup/OpenRouterModel.h"

#include "cleanup/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace tamblor {
namespace {

using testing::CommaDecimalLocale;

// Prices are dollars for one token, so $1 per 1M is 0.000001. The last two values are fixed
// because no expectation here depends on them.
OpenRouterModel paidModel(double prompt, double completion, std::string name = "Vendor: Model")
{
    return OpenRouterModel{"vendor/model", std::move(name), prompt, completion, 131072, 1'700'000'000};
}

// Runs the check as it is and again under a locale that writes a comma before the decimals.
void inBothLocales(const std::function<void()>& check)
{
    check();
    const CommaDecimalLocale german;
    // If the locale were not active, the second run would only repeat the first and pass without
    // testing the comma. ASSERT_TRUE needs a function that returns void.
    ASSERT_TRUE(german.isActive()) << "de_DE.UTF-8 is not installed: run scripts/setup";
    SCOPED_TRACE("de_DE.UTF-8");
    check();
}

TEST(OpenRouterModelTest, PerMillionAndPerThousandLabels)
{
    // The value times a million is rounded to four decimals, and the result picks the format: 0
    // gives "$0", below 0.1 three decimals, otherwise two. So 0.00000000001 becomes 0.00001,
    // rounds to 0 and prints "$0", while 0.05 prints "$0.050".
    const struct {
        double value;
        const char* perMillion;
    } millions[] = {
        {0.0000001, "$0.10"}, {0.00000005, "$0.050"}, {0.00000000001, "$0"}, {0, "$0"}, {0.0000025, "$2.50"},
        {0.000015, "$15.00"}, {0.00000009996, "$0.10"}, // rounds to 0.1 first, so two decimals
        {0.000000099949, "$0.100"}, // 0.0999 after rounding: three decimals
        {0.00000000005, "$0.000"}, // 0.00005 rounds half away from zero to 0.0001
    };
    // Three decimals start below 0.01 here: 0.00001 x 1000 = 0.01 prints "$0.01", but 0.0099
    // prints "$0.010". A tiny price stays "$0.000" and is not shortened to "$0".
    const struct {
        double value;
        const char* perThousand;
    } thousands[] = {
        {0.000005, "$0.005"},
        {0.00002, "$0.02"},
        {0, "$0"},
        {0.00001, "$0.01"},
        {0.0000099, "$0.010"},
        {0.0012, "$1.20"},
        {0.000000001, "$0.000"},
    };
    inBothLocales([&] {
        for (const auto& c : millions)
            EXPECT_EQ(OpenRouterModel::perMillion(c.value), c.perMillion) << c.value;
        for (const auto& c : thousands)
            EXPECT_EQ(OpenRouterModel::perThousand(c.value), c.perThousand) << c.value;
    });
}

TEST(OpenRouterModelTest, MenuPriceLabel)
{
    // Both prices must be 0 for a free model. In the second case 350 x 0.00000015 + 120 x
    // 0.0000006 = 0.0001245, or "$0.12" per 1k; in the third the sum per 1k is 0.00047, under a
    // cent, so it reads "< $0.01".
    const struct {
        double prompt;
        double completion;
        const char* label;
    } cases[] = {
        {0, 0, "free · rate-limited"},
        {0.00000015, 0.0000006, "$0.15 in · $0.60 out /1M · ≈ $0.12 per 1k dictations"},
        {0.000000001, 0.000000001, "$0.001 in · $0.001 out /1M · < $0.01 per 1k dictations"},
        {0, 0.000001, "$0 in · $1.00 out /1M · ≈ $0.12 per 1k dictations"},
        {0.000003, 0.000015, "$3.00 in · $15.00 out /1M · ≈ $2.85 per 1k dictations"},
    };
    inBothLocales([&] {
        for (const auto& c : cases)
            EXPECT_EQ(paidModel(c.prompt, c.completion).priceLabel(), c.label) << c.prompt << " " << c.completion;
    });
}

TEST(OpenRouterModelTest, PickerPriceLineForEveryRouting)
{
    // Typical dictation: 350 x $1/1M + 120 x $2/1M = $0.00059, "$0.59" per 1k.
    const OpenRouterModel model = paidModel(0.000001, 0.000002);
    const double typical = model.typicalCost();
    const std::string listed = "$0.59 per 1k dictations · $1.00 / $2.00 per 1M";
    const CostRange wide{typical, 3 * typical};
    using R = OpenRouterRouting;
    // The cases fix an order: free beats a paid average, a paid average beats the host range, and
    // the range counts only for throughput and latency. Throughput without hosts says "From",
    // since that routing may use a pricier host.
    const struct {
        const char* what;
        OpenRouterModel model;
        R routing;
        std::optional<PaidPrices::Average> paid;
        // A range is shown only when its top is more than 1.2 times the larger of the listed cost
        // and the lowest host, and it starts at the smaller of the two. For 0.001 to 0.00121 the
        // limit is 0.0012, so the line reads $0.59 to 1.21; a top of 0.00119 keeps the listed
        // line.
        std::optional<CostRange> hosts;
        const char* unit;
        std::string line;
    } cases[] = {
        {"free", paidModel(0, 0), R::latency, PaidPrices::Average{0.001, 5}, wide, "dictations", "Free · rate-limited"},
        {"paid average wins", model, R::latency, PaidPrices::Average{0.00042, 7}, wide, "dictations",
            "You pay ≈ $0.42 per 1k dictations · your last 7"},
        {"balanced ignores hosts", model, R::balanced, std::nullopt, wide, "dictations", listed},
        {"price ignores hosts", model, R::price, std::nullopt, wide, "dictations", listed},
        {"throughput without hosts", model, R::throughput, std::nullopt, std::nullopt, "edits",
            "From $0.59 per 1k edits"},
        {"latency with a wide range", model, R::latency, std::nullopt, wide, "dictations",
            "$0.59–1.77 per 1k dictations, by host"},
        {"exactly 1.2 times is not wide", model, R::throughput, std::nullopt, CostRange{typical, 1.2 * typical},
            "dictations", listed},
        {"just above 1.2 times is wide", model, R::throughput, std::nullopt, CostRange{typical, 1.21 * typical},
            "dictations", "$0.59–0.71 per 1k dictations, by host"},
        {"cheaper host starts the range", model, R::latency, std::nullopt, CostRange{0.0002, 0.0008}, "dictations",
            "$0.20–0.80 per 1k dictations, by host"},
        {"compared with the listed cost", model, R::latency, std::nullopt, CostRange{0.0002, 1.19 * typical},
            "dictations", listed},
        {"compared with the lowest host", model, R::latency, std::nullopt, CostRange{0.001, 0.00119}, "dictations",
            listed},
        {"compared with the lowest host, wide", model, R::latency, std::nullopt, CostRange{0.001, 0.00121},
            "dictations", "$0.59–1.21 per 1k dictations, by host"},
    };
    inBothLocales([&] {
        for (const auto& c : cases)
            EXPECT_EQ(c.model.pickerPriceLine(c.routing, c.paid, c.hosts, c.unit), c.line) << c.what;
    });
}

TEST(OpenRouterModelTest, PricesReadOnlyAsCompleteDecimalNumbers)
{
    // The whole text must be one decimal number that isn't negative. A leading plus, an exponent
    // and a point at either end of the digits are fine; spaces, hex, inf and nan are not. "0,5"
    // must fail under the comma locale too.
    const struct {
        const char* text;
        std::optional<double> price;
    } cases[] = {
        {"0", 0.0},
        {"0.0000025", 0.0000025},
        {"+1e-7", 1e-7},
        {"1.5E-6", 1.5e-6},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e-999", 0.0}, // too small to tell from 0
        {"-1", std::nullopt},
        {"-0.000001", std::nullopt},
        {"", std::nullopt},
        {" 0.1", std::nullopt},
        {"0.1 ", std::nullopt},
        {"inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0,5", std::nullopt},
        {"٣", std::nullopt},
    };
    inBothLocales([&] {
        for (const auto& c : cases)
            EXPECT_EQ(OpenRouterModel::price(c.text), c.price) << '"' << c.text << '"';
    });
}

TEST(OpenRouterModelTest, VendorFromTheIdAndLabelFromTheName)
{
    // The vendor ID is the first non-empty part between slashes, or the whole id if there is none,
    // as with "//". The label is the name up to the first ": " with its space, so "Vendor:Model"
    // falls back to the vendor ID.
    const struct {
        const char* id;
        const char* name;
        const char* vendorID;
        const char* vendorLabel;
    } cases[] = {
        {"openai/gpt-4o", "OpenAI: GPT-4o", "openai", "OpenAI"},
        {"mistralai/mistral-7b", "mistralai/mistral-7b", "mistralai", "mistralai"},
        {"Meta/Llama", "Llama 3: Instruct: 8B", "Meta", "Llama 3"},
        {"x/y", "Vendor:Model", "x", "x"},
        {"/lead/x", "", "lead", "lead"},
        {"//", "", "//", "//"},
        {"solo", "", "solo", "solo"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const OpenRouterModel model{c.id, c.name, 0, 0, 0, 0};
        EXPECT_EQ(model.vendorID(), c.vendorID) << c.id;
        EXPECT_EQ(model.vendorLabel(), c.vendorLabel) << c.id;
    }
}

std::string hosts(const std::string& endpoints)
{
    return R"({"data":{"id":"vendor/model","endpoints":[)" + endpoints + "]}}";
}

TEST(OpenRouterModelTest, HostRangeOverTheHostsWithUsablePrices)
{
    const std::string atList = R"({"name":"A","pricing":{"prompt":"0.000001","completion":"0.000002"}})";
    const std::string dearer = R"({"name":"C","pricing":{"prompt":"0.000003","completion":"0.000006","image":"0"}})";
    const auto range = OpenRouterModel::hostRange(hosts(atList + "," + atList + "," + dearer));
    ASSERT_TRUE(range.has_value());
    EXPECT_DOUBLE_EQ(range->lowerBound, paidModel(0.000001, 0.000002).typicalCost());
    // Tripled prices triple the cost, but the two sums may round differently, so the comparison
    // allows a few ULPs.
    EXPECT_DOUBLE_EQ(range->upperBound, 3 * range->lowerBound);

    // Each of these hosts is left out without spoiling the reply: the dearer host next to it still
    // gives a range.
    const std::string skipped[] = {
        R"({"name":"no pricing"})",
        R"({"pricing":null})",
        R"({"pricing":{"prompt":"-1","completion":"0.000002"}})",
        R"({"pricing":{"prompt":"0.000001"}})",
        R"({"pricing":{"prompt":"0.000001","completion":null}})",
        R"({"pricing":{"prompt":"nan","completion":"0.000002"}})",
    };
    std::string onlySkipped;
    for (const auto& host : skipped) {
        onlySkipped += (onlySkipped.empty() ? "" : ",") + host;
        const auto one = OpenRouterModel::hostRange(hosts(host + "," + dearer));
        ASSERT_TRUE(one.has_value()) << host;
        EXPECT_EQ(one->lowerBound, one->upperBound) << host;
    }
    EXPECT_EQ(OpenRouterModel::hostRange(hosts(onlySkipped)), std::nullopt);
    EXPECT_EQ(OpenRouterModel::hostRange(hosts("")), std::nullopt);
}

TEST(OpenRouterModelTest, HostListOfAnotherShapeGivesNoRange)
{
    const std::string good = R"({"pricing":{"prompt":"0.000001","completion":"0.000002"}})";
    // A value of the wrong JSON type, such as a number as the prompt price or 7 as a host, voids
    // the whole reply even after a good host. Missing or null pricing drops just that host.
    for (const std::string& reply : {
             std::string("not json"),
             std::string(R"({"endpoints":[)" + good + "]}"),
             std::string(R"({"data":{"endpoints":{}}})"),
             std::string(R"({"data":[]})"),
             hosts(good + R"(,{"pricing":{"prompt":0.000001,"completion":"0.000002"}})"),
             hosts(good + R"(,{"pricing":"free"})"),
             hosts(good + ",7"),
         }) {
        EXPECT_EQ(OpenRouterModel::hostRange(reply), std::nullopt) << reply;
    }
}

} // namespace
} // namespace tamblor

#pragma once

#include "cleanup/OpenRouterRouting.h"
#include "cleanup/PaidPrices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// A closed range of typical dictation costs (lowest ... highest) over a model's hosts, in US dollars.
struct CostRange {
    double lowerBound = 0;
    double upperBound = 0;
    bool operator==(const CostRange&) const = default;
};

// One of OpenRouter's text models as the catalogue lists it. Prices are US dollars per token.
struct OpenRouterModel final {
    std::string id; // usually vendor "/" model, letter case as received
    std::string name; // the id when the list gives none
    double promptPrice = 0;
    double completionPrice = 0;
    std::int64_t contextLength = 0;
    std::int64_t created = 0; // Unix seconds

    bool operator==(const OpenRouterModel&) const = default;

    // Every price comparison uses one yardstick: a dictation of 350 prompt and 120 completion tokens.
    static constexpr double typicalPromptTokens = 350;
    static constexpr double typicalCompletionTokens = 120;

    bool isFree() const { return promptPrice == 0 && completionPrice == 0; }
    double typicalCost() const { return typicalCost(promptPrice, completionPrice); }
    static double typicalCost(double promptPrice, double completionPrice)
    {
        return typicalPromptTokens * promptPrice + typicalCompletionTokens * completionPrice;
    }

    // The first non-empty part of the id split at "/" (the whole id when there is none).
    std::string vendorID() const;
    // The vendor group in the model lists: the name's part before ": " ("Vendor: Model"), else vendorID().
    std::string vendorLabel() const;
    // The menus' price line: "$0.15 in · $0.60 out /1M · ≈ $0.12 per 1k dictations".
    std::string priceLabel() const;
    // The model picker's price line; `unit` is what is paid for, in the plural ("dictations").
    std::string pickerPriceLine(OpenRouterRouting routing,
        const std::optional<PaidPrices::Average>& paid,
        const std::optional<CostRange>& hosts,
        std::string_view unit) const;

    // The price of a million tokens: "$0.10", "$0.050", "$0". A point whatever the locale.
    static std::string perMillion(double price);
    // The cost of a thousand uses: "$0.02", "$0.005", "$0".
    static std::string perThousand(double cost);

    // A price text that reads completely as a decimal number (optional sign, digits, optional
    // fraction and exponent; no blanks, hex, "inf" or "nan"; without the locale) with a finite
    // value of 0 or more.
    static std::optional<double> price(std::string_view text);

    // The range of typical dictation costs in a host-list reply ({"data":{"endpoints":[...]}});
    // nothing when the reply has another shape or no host has usable prices.
    static std::optional<CostRange> hostRange(std::string_view endpointsReply);
};

} // namespace tamblor

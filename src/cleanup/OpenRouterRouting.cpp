/*
 * Maps routing choices to raw strings and display titles, and back from raw strings.
 * fromRawValue() searches by calling rawValue(), so the two cannot drift apart.
 */
#include "cleanup/OpenRouterRouting.h"

namespace tamblor::OpenRouterRoutings {

std::string_view rawValue(OpenRouterRouting routing)
{
    switch (routing) {
    case OpenRouterRouting::balanced:
        return "";
    case OpenRouterRouting::price:
        return "price";
    case OpenRouterRouting::throughput:
        return "throughput";
    case OpenRouterRouting::latency:
        return "latency";
    }
    // Reached when the enum holds a number outside the four cases.
    return "";
}

std::string_view title(OpenRouterRouting routing)
{
    switch (routing) {
    case OpenRouterRouting::balanced:
        return "Balanced";
    case OpenRouterRouting::price:
        return "Cheapest";
    case OpenRouterRouting::throughput:
        return "Fastest";
    case OpenRouterRouting::latency:
        return "Lowest Latency";
    }
    return "Balanced";
}

std::optional<OpenRouterRouting> fromRawValue(std::string_view raw)
{
    for (const OpenRouterRouting routing : all) {
        // An exact match, so "Price" finds nothing; raw values must stay distinct.
        if (rawValue(routing) == raw) {
            return routing;
        }
    }
    return std::nullopt;
}

// pickerPriceLine() asks this before it considers host ranges.
bool mayUsePricierHost(OpenRouterRouting routing)
{
    return routing == OpenRouterRouting::throughput || routing == OpenRouterRouting::latency;
}

} // namespace tamblor::OpenRouterRoutings

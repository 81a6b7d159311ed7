#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tamblor {

// How OpenRouter is asked to choose among the hosts that serve a model (cleanup.openrouterSort,
// notes.routing). The stored text of balanced is the empty string.
enum class OpenRouterRouting { balanced, price, throughput, latency };

namespace OpenRouterRoutings {

// Every routing, in menu order.
inline constexpr std::array<OpenRouterRouting, 4> all{
    OpenRouterRouting::balanced, OpenRouterRouting::price, OpenRouterRouting::throughput, OpenRouterRouting::latency};

// The stored text: "", "price", "throughput", "latency".
std::string_view rawValue(OpenRouterRouting routing);

// The menus' words: "Balanced", "Cheapest", "Fastest", "Lowest Latency".
std::string_view title(OpenRouterRouting routing);

// The routing whose stored text is exactly `raw`; nothing for any other text.
std::optional<OpenRouterRouting> fromRawValue(std::string_view raw);

// With these the host that answers may cost more than the listed price.
bool mayUsePricierHost(OpenRouterRouting routing);

} // namespace OpenRouterRoutings
} // namespace tamblor

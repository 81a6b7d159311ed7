#pragma once

#include "cleanup/FrontApp.h"

#include "settings/DefaultAppStyles.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor::AppStyle {

// The five writing styles, in menu order.
inline constexpr std::array<std::string_view, 5> styles{"standard", "casual", "formal", "code", "prompt"};

// The built-in per-application styles (the settings' default for cleanup.appStyles).
inline const std::map<std::string, std::string>& defaultRules()
{
    return DefaultAppStyles::rules();
}

struct Resolution {
    std::string style;
    std::optional<std::string> rule; // the rule key that decided, when one matched

    bool operator==(const Resolution&) const = default;
};

// The style for the application through the user's rules: an application name or id matched whole
// (any case), else an id prefix written "prefix*"; keys in code-point order, the first match wins.
// A matching rule whose value is not a style gives the fallback (and still names the rule).
Resolution resolve(const std::optional<FrontApp>& app,
    const std::map<std::string, std::string>& rules,
    const std::string& fallback);

} // namespace tamblor::AppStyle

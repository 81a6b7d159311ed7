#pragma once

#include "settings/Config.h"
#include "settings/Env.h"

#include <functional>
#include <optional>
#include <string>

namespace tamblor {

// What a recording's start needs of the language-model cleanup: the writing style for the
// application in front (for "include what you copy") and the cleanup provider's address to
// pre-connect to. The app shell connects the cleaner's own answers; unconnected, the style is
// the settings' style and nothing is warmed.
struct CleanupPort {
    // The style that the per-application rules (cleanup.appStyles) give for the front
    // application, falling back to cleanup.style.
    std::function<std::string(const Config::Cleanup& cleanup)> frontAppStyle;
    // The base address of the cleanup provider these settings choose; none for a local server or
    // when no provider is usable.
    std::function<std::optional<std::string>(const Config::Cleanup& cleanup, const Env& env)> warmUpURL;
};

} // namespace tamblor

#pragma once

#include "settings/DefaultAppStyles.h"

#include <map>
#include <string>

namespace tamblor::AppStyle {

// The built-in per-application styles (the settings' default for cleanup.appStyles).
inline const std::map<std::string, std::string>& defaultRules()
{
    return DefaultAppStyles::rules();
}

} // namespace tamblor::AppStyle

#pragma once

#include <map>
#include <string>

namespace tamblor::DefaultAppStyles {

// The built-in per-application writing styles: application name or id (a key ending in "*" is a
// prefix) -> style. The default of the cleanup.appStyles setting. Built once, read-only.
const std::map<std::string, std::string>& rules();

} // namespace tamblor::DefaultAppStyles

#pragma once

#include <map>
#include <string>

namespace tamblor::AppStyle {

// The built-in per-application styles: application name or bundle id (a key ending in "*" is a
// prefix) -> style. Also the default of the cleanup.appStyles setting. Built once, read-only.
const std::map<std::string, std::string>& defaultRules();

} // namespace tamblor::AppStyle

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamblor::DictationHistoryItem {

// The heard text worth keeping beside a final text: the heard text trimmed of whitespace and line
// breaks, when that is not empty and its letters and digits (lower-cased, everything else dropped)
// differ from the final text's. Nothing otherwise.
std::optional<std::string> meaningfulOriginal(const std::optional<std::string>& heard, std::string_view final);

} // namespace tamblor::DictationHistoryItem

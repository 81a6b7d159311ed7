#pragma once

#include <QUuid>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// One of the recent dictations the controller keeps in memory (the panel's earlier dictations):
// the final text, trimmed, and the heard text when it differs meaningfully.
struct DictationHistoryItem {
    using WallTime = std::chrono::system_clock::time_point;

    static constexpr std::size_t maxItems = 10;

    QUuid id = QUuid::createUuid();
    std::string text;
    WallTime date;
    std::optional<std::string> original;

    bool operator==(const DictationHistoryItem&) const = default;

    // The heard text worth keeping beside a final text: the heard text trimmed of whitespace and
    // line breaks, when that is not empty and its letters and digits (lower-cased, everything else
    // dropped) differ from the final text's. Nothing otherwise.
    static std::optional<std::string> meaningfulOriginal(const std::optional<std::string>& heard,
        std::string_view final);

    // The list with the text in front (newest first, at most maxItems). A missing or blank text,
    // or the same text as the newest item, leaves the list as it is.
    static std::vector<DictationHistoryItem> adding(const std::optional<std::string>& text,
        const std::optional<std::string>& original,
        std::vector<DictationHistoryItem> items,
        WallTime now);
};

} // namespace tamblor

#pragma once

#include <QUuid>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// One dictation kept in the saved history.
struct SavedDictation {
    QUuid id = QUuid::createUuid();
    std::chrono::system_clock::time_point date;
    std::string text; // as inserted, trimmed
    std::optional<std::string> original; // the heard text, only when it differs meaningfully
    std::string app; // display name of the receiving application (may be empty)
    std::string appID; // its desktop-file id (may be empty)

    bool operator==(const SavedDictation&) const = default;

    // history.json: a compact JSON list, newest first. Dates are "…Z" texts to whole seconds.
    static std::string encodeList(const std::vector<SavedDictation>& entries);
    // Tolerant per key (a missing id gets a fresh one; missing texts are empty) but every entry needs a
    // readable "date". Throws JsonError when the text does not decode.
    static std::vector<SavedDictation> decodeList(std::string_view json);
};

} // namespace tamblor

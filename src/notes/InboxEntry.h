#pragma once

#include <QUuid>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// One written output of a note.
struct NoteOutput {
    QUuid id;
    std::string actionKey;
    std::string label;
    std::string text;
    std::chrono::system_clock::time_point date;
    std::string model;
    std::optional<QUuid> parentID; // a refined version's original output
    std::optional<std::string> instruction; // a refined version's instruction

    bool operator==(const NoteOutput&) const = default;
};

// One entry of the notes inbox (inbox.json): a spoken note or a caught dictation.
struct InboxEntry {
    enum class Kind { note, caught };

    QUuid id = QUuid::createUuid();
    std::chrono::system_clock::time_point date;
    std::string app;
    std::string text;
    bool pinned = false;
    Kind kind = Kind::caught;
    std::optional<std::string> title;
    std::string language = "en";
    std::vector<NoteOutput> outputs;
    bool outputsOutdated = false;

    bool operator==(const InboxEntry&) const = default;

    // The entries of inbox.json's text. Per entry only "date" is required (a missing "id" gets a fresh
    // one, a missing "kind" follows "pinned"); inside an output every member but "parentID" and
    // "instruction" is required. A wrong JSON type, a malformed date or UUID or an unknown kind
    // anywhere throws JsonError: the whole file is unreadable then.
    static std::vector<InboxEntry> decodeList(std::string_view json);
    // inbox.json's text: the entries in order, pretty-printed, dates in UTC to whole seconds, UUIDs in
    // upper case; "title", "parentID" and "instruction" only when present. decodeList reads it back
    // exactly (dates to whole seconds).
    static std::string encodeList(const std::vector<InboxEntry>& entries);
};

} // namespace tamblor

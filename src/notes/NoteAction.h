#pragma once

#include "settings/Config.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// What the notes model should write from a note: the key stored in each output's actionKey, the
// caption of its button and output, the instruction that goes into the system prompt and, for
// custom actions, a model of its own.
struct NoteAction {
    using CustomActions = std::vector<Config::NotesSettings::CustomAction>;

    // A phrase spoken at the start of a new note and the key of the first output it chooses.
    struct SpokenPrefix {
        std::string_view phrase;
        std::string_view key;
    };

    std::string key;
    std::string label;
    std::string instruction;
    std::optional<std::string> model;

    bool operator==(const NoteAction&) const = default;

    // The six built-in actions in menu order: structured, business, bullets, todo, brainstorm, journal.
    static const std::vector<NoteAction>& builtIn();
    // What the create-output bar suggests extracting.
    static const std::array<std::string_view, 5>& extractTargets();
    // Tried in this order at the start of a new note's text.
    static const std::array<SpokenPrefix, 9>& spokenPrefixes();
    // Asks for a title alone (key "title").
    static const NoteAction& titleAction();

    // The built-in actions, then one per custom action in the user's order, leaving out those whose
    // name is blank. A custom action's key is "custom:" + its name as stored.
    static std::vector<NoteAction> all(const CustomActions& custom);
    // "extract:<what>" gives the extract action for <what>; any other key the first action of all()
    // with exactly that key; nothing when none has it.
    static std::optional<NoteAction> find(std::string_view key, const CustomActions& custom);
    static NoteAction extract(std::string_view what);
};

} // namespace tamblor

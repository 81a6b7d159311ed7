/*
 * Holds the tables of what the notes model can be asked to write and turns a key back into its
 * action. In find() the prefix "extract:" makes an action on the spot; other keys are looked up in
 * the list that all() joins from the built-in table and the user's settings. The tables are
 * function-local statics, built once and handed out by reference, while all(), find() and
 * extract() return values the caller owns.
 */
#include "notes/NoteAction.h"

#include "settings/Env.h"
#include "support/Text.h"

namespace tamblor {

namespace {

// Written by extract() and stripped by find(), so "extract:Key facts & numbers" leads back to an
// equal action.
constexpr std::string_view extractPrefix = "extract:";

} // namespace

// Keys are matched by their text in spokenPrefixes() and in CreateOutputBar::icon(), so a renamed
// key must change there too, and outputs stored under the old key would no longer find their
// action.
const std::vector<NoteAction>& NoteAction::builtIn()
{
    static const std::vector<NoteAction> actions{
        {"structured", "Structured",
            "A well-organised note: start with a one-line summary, then short headings, each followed by the points "
            "under it as \"- \" bullets.",
            std::nullopt},
        {"business", "Business",
            "A clear, professional write-up the speaker could send to a client or colleague: short paragraphs, "
            "neutral professional tone, no slang, no filler. Keep every fact they gave.",
            std::nullopt},
        {"bullets", "Bullets", "Only the key points, as a concise \"- \" bullet list. No headings, no intro sentence.",
            std::nullopt},
        {"todo", "To-do",
            "A checklist of the concrete tasks in the note, one per line starting with \"\u2610 \". Add the person "
            "or date next to a task only if the speaker mentioned it. Nothing else.",
            std::nullopt},
        {"brainstorm", "Brainstorm",
            "The ideas grouped by theme: a short heading per theme with \"- \" bullets under it. Then an \"Open "
            "questions\" section and a \"Next steps\" section, but only with questions and steps the speaker "
            "actually raised; leave a section out if there's nothing for it.",
            std::nullopt},
        {"journal", "Journal",
            "Flowing first-person paragraphs in the speaker's own voice and wording, lightly edited for "
            "readability. No headings, no bullets, nothing added.",
            std::nullopt},
    };
    return actions;
}

const std::array<std::string_view, 5>& NoteAction::extractTargets()
{
    static constexpr std::array<std::string_view, 5> targets{
        "Action items", "Dates & deadlines", "Names & contacts", "Key facts & numbers", "Open questions"};
    return targets;
}

const std::array<NoteAction::SpokenPrefix, 9>& NoteAction::spokenPrefixes()
{
    static constexpr std::array<SpokenPrefix, 9> prefixes{{
        {"brainstorm", "brainstorm"},
        {"to do", "todo"},
        {"todo", "todo"},
        {"to do list", "todo"},
        {"bullet points", "bullets"},
        {"bullets", "bullets"},
        {"business", "business"},
        {"journal", "journal"},
        {"structured", "structured"},
    }};
    return prefixes;
}

// Not part of all(), so find("title") gives nothing.
const NoteAction& NoteAction::titleAction()
{
    static const NoteAction action{
        "title", "Title", "Reply with only the title line and nothing after the ---.", std::nullopt};
    return action;
}

std::vector<NoteAction> NoteAction::all(const CustomActions& custom)
{
    std::vector<NoteAction> actions = builtIn();
    for (const auto& action : custom) {
        if (Text::trimmedBlanks(action.name).empty())
            continue;
        // A blank model must become nullopt: an empty string would count as the action's own model
        // and keep the request from falling back to settings.model.
        std::optional<std::string> model;
        if (!Text::trimmedBlanks(action.model).empty())
            model = action.model;
        actions.push_back({"custom:" + action.name, action.name, action.instruction, std::move(model)});
    }
    return actions;
}

std::optional<NoteAction> NoteAction::find(std::string_view key, const CustomActions& custom)
{
    if (key.starts_with(extractPrefix))
        return extract(key.substr(extractPrefix.size()));
    // The list is a temporary that lives as long as the loop, so the match can be moved out of it.
    for (NoteAction& action : all(custom)) {
        if (action.key == key)
            return std::move(action);
    }
    return std::nullopt;
}

NoteAction NoteAction::extract(std::string_view what)
{
    const std::string target(what);
    return {std::string(extractPrefix) + target, target,
        "Extract only this from the note: " + target
            + ". Output it as a \"- \" bullet list, one item per line, nothing else. If the note contains none, "
              "reply exactly: Nothing found.",
        std::nullopt};
}

} // namespace tamblor

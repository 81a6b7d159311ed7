/*
 * Looks a language setting up in a fixed table and decides from the result whether a transcript
 * needs translating. Both label and target go through option, so a setting is recognised alike in
 * menus and in translation. A language outside the table is not an error: the user's own wording
 * is carried on.
 */
#include "text/OutputLanguage.h"

#include "support/Text.h"
#include "text/ShapingText.h"

namespace tamblor::OutputLanguage {

const std::array<Option, 14> options{{
    {"en", "English", "English"},
    {"de", "German", "Deutsch"},
    {"fr", "French", "Français"},
    {"es", "Spanish", "Español"},
    {"it", "Italian", "Italiano"},
    {"pt", "Portuguese", "Português"},
    {"nl", "Dutch", "Nederlands"},
    {"pl", "Polish", "Polski"},
    {"sv", "Swedish", "Svenska"},
    {"da", "Danish", "Dansk"},
    {"tr", "Turkish", "Türkçe"},
    {"uk", "Ukrainian", "Українська"},
    {"ja", "Japanese", "日本語"},
    {"zh", "Chinese (Simplified)", "中文"},
}};

std::optional<Option> option(std::string_view setting)
{
    const std::string value = Text::lowercased(Text::trimmedBlanks(setting));
    if (value.empty()) {
        return std::nullopt;
    }
    for (const auto& candidate : options) {
        // Codes are stored in lower case and need no conversion; names and labels do.
        if (candidate.code == value || Text::lowercased(candidate.name) == value
            || Text::lowercased(candidate.label) == value) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string label(std::string_view setting)
{
    const std::string_view trimmed = Text::trimmedBlanks(setting);
    if (trimmed.empty()) {
        return "Language I speak";
    }
    if (const auto found = option(trimmed)) {
        return std::string(found->label);
    }
    return std::string(trimmed);
}

std::optional<Target> target(std::string_view setting, std::string_view spokenCode)
{
    const std::string_view trimmed = Text::trimmedBlanks(setting);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::string lower = Text::lowercased(trimmed);
    if (lower == "same" || lower == "spoken") {
        return std::nullopt;
    }
    const auto found = option(trimmed);
    if (!found) {
        // The empty code marks a language the table does not know; it is never compared with the
        // spoken one.
        return Target{std::string(trimmed), {}};
    }
    // "Deutsch" gives none when the spoken code is "de", but German with code "de" when it is
    // "en". The comparison is exact, so the spoken code must be in the table's lower-case form.
    if (found->code == spokenCode) {
        return std::nullopt;
    }
    return Target{std::string(found->name), std::string(found->code)};
}

} // namespace tamblor::OutputLanguage

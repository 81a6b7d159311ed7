/*
 * Detects a spoken send command at the end of a transcript and returns the text in front of it.
 * Without a match the transcript comes back unchanged.
 */
#include "text/SendCommand.h"

#include "support/Text.h"
#include "text/PhraseMatcher.h"
#include "text/ShapingText.h"

namespace tamblor::SendCommand {

Detection detect(std::string_view text, const std::vector<std::string>& phrases)
{
    for (const auto& phrase : phrases) {
        const auto body = PhraseMatcher::body(phrase);
        if (!body) {
            continue;
        }
        const Regex* regex = ShapingText::cachedRegex(PhraseMatcher::atEnd(*body), Regex::None);
        if (regex == nullptr) {
            continue;
        }
        const auto match = regex->firstMatch(text);
        if (!match) {
            continue;
        }
        std::string_view before = Text::trimmed(text.substr(0, match->range.begin));
        // Drops the joint between message and command: "See you, send message" leaves "See you". A
        // full stop is not in the set and stays.
        while (!before.empty() && std::string_view(",;:-").find(before.back()) != std::string_view::npos) {
            before.remove_suffix(1);
        }
        return {std::string(Text::trimmedBlanks(before)), true};
    }
    return {std::string(text), false};
}

} // namespace tamblor::SendCommand

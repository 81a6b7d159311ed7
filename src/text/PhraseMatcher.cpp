/*
 * Builds the text of regular expressions from spoken command phrases; nothing is compiled here.
 * body turns the words of a phrase into a tolerant pattern, and atEnd wraps such a body so that it
 * matches only as the closing words of a text.
 */
#include "text/PhraseMatcher.h"

#include "support/Text.h"
#include "text/ShapingText.h"

namespace tamblor::PhraseMatcher {

std::optional<std::string> body(std::string_view phrase)
{
    const auto words
        = ShapingText::split(Text::lowercased(phrase), [](char32_t c) { return !ShapingText::isLetterOrNumber(c); });
    if (words.empty()) {
        return std::nullopt;
    }
    std::string pattern;
    for (const auto& word : words) {
        if (!pattern.empty()) {
            pattern += "[\\s,.-]+";
        }
        pattern += "(?:(?:the|a|an|my)\\s+)?";
        if (word == "self" || word == "myself") {
            pattern += "(?:my)?self";
        } else if (word == "that" || word == "this") {
            pattern += "(?:that|this)";
        } else if (word == "the" || word == "a" || word == "an" || word == "my") {
            pattern += Regex::escape(word);
        } else {
            // The optional s works one way: "message" also accepts "messages", but a configured
            // "messages" does not accept "message".
            pattern += Regex::escape(word) + "s?";
        }
    }
    return pattern;
}

std::string atEnd(const std::string& body)
{
    return "(?i)(?<![\\p{L}\\p{N}])" + body + "(?:[\\s,]+(?:please|now|thanks|thank you))?[\\s.!?,;:]*$";
}

} // namespace tamblor::PhraseMatcher

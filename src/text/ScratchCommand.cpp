/*
 * Looks for configured command phrases at the start, at the end or inside a transcript. Each
 * function goes through the phrases in order, turns one into a pattern with PhraseMatcher, takes
 * the compiled form from the per-thread cache and runs it. The end and midway searches also demand
 * a letter or number before the match, so a transcript that is nothing but the command does not
 * count there.
 */
#include "text/ScratchCommand.h"

#include "support/Text.h"
#include "text/PhraseMatcher.h"
#include "text/ShapingText.h"

namespace tamblor::ScratchCommand {
namespace {

constexpr std::string_view leadingQuotes = "[\\s\"'\u201C]*";
constexpr std::string_view fillers
    = "(?:(?:u+m+|u+h+m*|e+r+m*|a+h+|h+m+|\u00E4+h+m*|okay|ok|so|oh|alright|all right|well)[\\s,.!?;:-]+)*";

const Regex* patternFor(const std::string& phrase, std::string (*build)(const std::string& body))
{
    const auto body = PhraseMatcher::body(phrase);
    return body ? ShapingText::cachedRegex(build(*body), Regex::None) : nullptr;
}

} // namespace

Detection detectAtStart(std::string_view text, const std::vector<std::string>& phrases, bool requireBreak)
{
    for (const auto& phrase : phrases) {
        const auto body = PhraseMatcher::body(phrase);
        if (!body) {
            continue;
        }
        // With requireBreak, "scratch that, idea" matches and "scratch that idea" does not;
        // without it both do. Both tests are lookaheads and consume nothing.
        const std::string breakTest = requireBreak ? "(?=\\s*(?:$|[,.!?:;-]))" : "(?![\\p{L}\\p{N}])";
        // For "Um, okay, scratch this. Meet at five" the fillers take "Um, okay, ", the body takes
        // "scratch this" and the last class takes ". ", which leaves "Meet at five".
        const std::string pattern
            = "(?i)^" + std::string(leadingQuotes) + std::string(fillers) + *body + breakTest + "[\\s,.!?:;-]*";
        const Regex* regex = ShapingText::cachedRegex(pattern, Regex::None);
        if (regex == nullptr) {
            continue;
        }
        if (const auto match = regex->firstMatch(text)) {
            return {std::string(Text::trimmed(text.substr(match->range.end))), true};
        }
    }
    return {std::string(text), false};
}

bool endsWith(std::string_view text, const std::vector<std::string>& phrases)
{
    for (const auto& phrase : phrases) {
        const Regex* regex = patternFor(phrase, PhraseMatcher::atEnd);
        if (regex == nullptr) {
            continue;
        }
        const auto match = regex->firstMatch(text);
        if (match && ShapingText::hasLetterOrNumber(text.substr(0, match->range.begin))) {
            return true;
        }
    }
    return false;
}

bool occursMidway(std::string_view text, const std::vector<std::string>& phrases)
{
    const auto wholeWords
        = [](const std::string& body) { return "(?i)(?<![\\p{L}\\p{N}])" + body + "(?![\\p{L}\\p{N}])"; };
    for (const auto& phrase : phrases) {
        const Regex* regex = patternFor(phrase, +wholeWords);
        if (regex == nullptr) {
            continue;
        }
        // The first match may have nothing before it: in "scratch that, no, scratch that" only the
        // second one counts.
        for (const auto& match : regex->allMatches(text)) {
            if (ShapingText::hasLetterOrNumber(text.substr(0, match.range.begin))) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tamblor::ScratchCommand

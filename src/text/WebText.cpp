/*
 * Reads and changes the selection of a web editor through Accessibility, and works out where a
 * phrase stands in a text already read. The readers pass a missing answer on as nullopt, so a
 * caller can't tell an unreadable text from one that is too long. locate asks Accessibility
 * nothing: it works on the strings it is given. Its range counts in the same UTF-16 units that
 * caret returns and select takes, so the results can be passed from one to the next.
 */
#include "text/WebText.h"

#include "support/Text.h"
#include "text/FixLearner.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tamblor::WebText {

std::optional<std::string> withinLimit(std::optional<std::string> text)
{
    if (!text || static_cast<std::int64_t>(Text::utf16Length(*text)) > maxLength)
        return std::nullopt;
    return text;
}

std::optional<std::string> text(Accessibility& accessibility, const ElementRef& element)
{
    return withinLimit(accessibility.webText(element));
}

std::optional<std::int64_t> caret(Accessibility& accessibility, const ElementRef& element)
{
    const auto selected = accessibility.webSelection(element);
    if (!selected)
        return std::nullopt;
    return selected->range.end();
}

std::optional<std::string> selection(Accessibility& accessibility, const ElementRef& element)
{
    const auto selected = accessibility.webSelection(element);
    if (!selected)
        return std::nullopt;
    return selected->text.value_or("");
}

std::optional<std::string> select(Accessibility& accessibility, const ElementRef& element, TextRange range)
{
    if (!accessibility.webSelect(element, range))
        return std::nullopt;
    // Read back from the editor instead of derived from the range, so the caller can compare what
    // is really selected with what it asked for.
    return selection(accessibility, element);
}

std::optional<TextRange> locate(std::string_view phrase, std::string_view text, std::optional<std::int64_t> caret)
{
    const std::vector<std::string> words = FixLearner::words(phrase);
    // Without words the pattern would be empty and match at every position.
    if (words.empty())
        return std::nullopt;
    const auto length = static_cast<std::int64_t>(Text::utf16Length(text));
    if (length > maxLength)
        return std::nullopt;
    std::string pattern;
    // Escaping keeps punctuation in a word from acting as pattern syntax; only the joints between
    // words are flexible.
    for (const std::string& word : words)
        pattern += (pattern.empty() ? "" : "\\s+") + Regex::escape(word);
    std::vector<TextRange> found;
    try {
        const Regex regex(pattern);
        for (const Regex::Match& match : regex.allMatches(text)) {
            // Match offsets count UTF-8 bytes and are converted here: in "é cat" the match for cat
            // begins at byte 3 but at UTF-16 unit 2.
            const auto start = static_cast<std::int64_t>(Text::utf16Offset(text, match.range.begin));
            const auto end = static_cast<std::int64_t>(Text::utf16Offset(text, match.range.end));
            found.push_back({start, end - start});
        }
    } catch (const RegexError&) {
        return std::nullopt;
    }
    if (caret && *caret >= 0 && *caret <= length) {
        const std::u16string units = Text::toUtf16(text);
        // Goes from the last match back, so the nearest one before the caret wins. For cat in "cat
        // cat " with the caret at 8, the match ending at 7 leaves one space between and is
        // returned. With the caret at 3 that match is skipped, and the first one, ending at 3,
        // leaves nothing between, which also passes.
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            if (it->end() > *caret)
                continue;
            const std::u16string between
                = units.substr(static_cast<std::size_t>(it->end()), static_cast<std::size_t>(*caret - it->end()));
            const std::u32string points = Text::toCodePoints(Text::toUtf8(between));
            if (std::all_of(points.begin(), points.end(), [](char32_t c) { return Text::isWhitespace(c); }))
                return *it;
        }
    }
    // Reached without a usable caret or when no match ends at it. Several matches are then
    // ambiguous, so none is picked.
    if (found.size() == 1)
        return found.front();
    return std::nullopt;
}

} // namespace tamblor::WebText

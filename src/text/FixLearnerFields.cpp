// The field side of learning from fixes: finding a just-inserted dictation in the focused
// field and carrying its range across the user's edits.
#include "text/FixLearner.h"

#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"
#include "text/WebText.h"

#include <algorithm>

namespace tamblor::FixLearner {
namespace {

bool isSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// A UTF-16 unit in the whitespace-and-newline set; surrogate halves never are.
bool isSpaceUnit(char16_t unit)
{
    return !isSurrogate(unit) && Text::isWhitespace(unit);
}

std::int64_t length16(std::u16string_view text)
{
    return static_cast<std::int64_t>(text.size());
}

} // namespace

std::optional<std::string> read(Accessibility& accessibility, const ElementRef& element)
{
    return WebText::withinLimit(accessibility.value(element));
}

// A selection that isn't empty gives no caret, because locate needs the single position where the
// inserted text ends.
std::optional<std::int64_t> caret(Accessibility& accessibility, const ElementRef& element)
{
    const auto range = accessibility.selectedTextRange(element);
    if (!range || range->length != 0)
        return std::nullopt;
    return range->location;
}

// Expects the inserted text to end exactly at the cursor; it doesn't search elsewhere. If the text
// as given isn't there, it is tried without its trailing whitespace, for a field that doesn't hold
// it. The result leaves out whitespace at both ends: "hello " in "say hello " with the cursor at
// 10 gives location 4 and length 5, and so does "say hello" with the cursor at 9.
std::optional<TextRange> locate(std::string_view inserted, std::string_view text, std::int64_t cursor)
{
    const std::u16string field = Text::toUtf16(text);
    std::vector<std::u16string> candidates{Text::toUtf16(inserted)};
    std::u16string trimmed = candidates.front();
    while (!trimmed.empty() && isSpaceUnit(trimmed.back()))
        trimmed.pop_back();
    if (trimmed != candidates.front() && !trimmed.empty())
        candidates.push_back(trimmed);

    for (const std::u16string& candidate : candidates) {
        const std::int64_t length = length16(candidate);
        // Keeps cursor - length from going negative before the cast below, where it would become a
        // huge position and make compare throw.
        if (length == 0 || cursor < length || cursor > length16(field))
            continue;
        if (field.compare(static_cast<std::size_t>(cursor - length), candidate.size(), candidate) != 0)
            continue;
        std::int64_t start = cursor - length;
        std::int64_t end = cursor;
        while (start < end && isSpaceUnit(field[static_cast<std::size_t>(start)]))
            ++start;
        // The inserted text was nothing but whitespace, so there is no word to follow.
        if (start == end)
            return std::nullopt;
        while (end > start && isSpaceUnit(field[static_cast<std::size_t>(end - 1)]))
            --end;
        return TextRange{start, end - start};
    }
    return std::nullopt;
}

namespace {

// Built step by step: GCC 12 wrongly warns that the element may be used uninitialised when the
// aggregate is built inside the returned optional.
std::optional<Inserted> makeInserted(const ElementRef& element, bool web, std::string text, TextRange range)
{
    std::optional<Inserted> result(std::in_place);
    result->field.element = element;
    result->field.web = web;
    result->text = std::move(text);
    result->range = range;
    return result;
}

} // namespace

// Tries the field's own value and caret first. The web reader takes over when either can't be
// read, and also when both can but the inserted text doesn't end at that caret. The web flag in
// the result records which reader the text and range came from.
std::optional<Inserted> findInserted(const TextDesktop& desktop, std::string_view inserted)
{
    // Nothing is ever learned from a password field.
    const ElementRef element = FocusedElement::currentReadableTextField(desktop);
    if (!element)
        return std::nullopt;
    Accessibility& accessibility = *desktop.accessibility;
    const auto text = read(accessibility, element);
    const auto cursor = caret(accessibility, element);
    if (text && cursor) {
        if (const auto range = locate(inserted, *text, *cursor))
            return makeInserted(element, false, *text, *range);
    }
    const auto webText = WebText::text(accessibility, element);
    if (!webText)
        return std::nullopt;
    const auto webCaret = WebText::caret(accessibility, element);
    if (const auto range = WebText::locate(inserted, *webText, webCaret))
        return makeInserted(element, true, *webText, *range);
    return std::nullopt;
}

// Cuts the part of the text inside the range into words, with positions counted from the start of
// the whole text. The range is clamped to the text, and a range that starts or ends inside a word
// yields only the part within it.
std::vector<Token> tokens(std::u16string_view text, TextRange range)
{
    std::vector<Token> out;
    const auto end = std::min<std::int64_t>(range.end(), length16(text));
    std::int64_t start = -1;
    // Runs one step past the last unit: i == end counts as a gap, which closes a word that touches
    // the end.
    for (std::int64_t i = std::max<std::int64_t>(range.location, 0); i <= end; ++i) {
        const bool word = i < end && !isSpaceUnit(text[static_cast<std::size_t>(i)]);
        if (word && start < 0) {
            start = i;
        } else if (!word && start >= 0) {
            out.push_back(
                {std::u16string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start))),
                    {start, i - start}});
            start = -1;
        }
    }
    return out;
}

// Narrows the edit to the words between the common beginning and the common end, aligns those
// words, then maps the start and end of each range separately. The result has one entry per range
// in the same order, empty where an endpoint was lost. From "a cat b" to "a coat b", the range of
// "cat" {2, 3} becomes {2, 4} and that of "b" {6, 1} becomes {7, 1}.
std::vector<std::optional<TextRange>>
relocate(const std::vector<TextRange>& ranges, std::string_view oldText, std::string_view newText)
{
    if (oldText == newText)
        return {ranges.begin(), ranges.end()};
    const std::u16string before = Text::toUtf16(oldText);
    const std::u16string after = Text::toUtf16(newText);
    const std::int64_t oldLength = length16(before);
    const std::int64_t newLength = length16(after);
    const std::int64_t shorter = std::min(oldLength, newLength);

    std::int64_t prefix = 0;
    while (prefix < shorter && before[static_cast<std::size_t>(prefix)] == after[static_cast<std::size_t>(prefix)])
        ++prefix;
    // Stopping at shorter - prefix keeps the two common parts from overlapping: "aa" to "aaa" has
    // a prefix of 2 and so a suffix of 0.
    std::int64_t suffix = 0;
    while (suffix < shorter - prefix
        && before[static_cast<std::size_t>(oldLength - 1 - suffix)]
            == after[static_cast<std::size_t>(newLength - 1 - suffix)])
        ++suffix;
    // Both common parts shrink back to whitespace, so a partly changed word is compared whole. In
    // "a cat b" to "a coat b" the prefix goes from 3 to 2 and the suffix from 4 to 2, leaving
    // "cat" against "coat". This also keeps surrogate pairs together, as their halves don't count
    // as spaces.
    while (prefix > 0 && !isSpaceUnit(before[static_cast<std::size_t>(prefix - 1)]))
        --prefix;
    while (suffix > 0 && !isSpaceUnit(before[static_cast<std::size_t>(oldLength - suffix)]))
        --suffix;
    // Text after the edit is the same in both versions and only shifted by delta. oldEnd and
    // newEnd are where that shared ending begins in each.
    const std::int64_t delta = newLength - oldLength;
    const std::int64_t oldEnd = oldLength - suffix;
    const std::int64_t newEnd = newLength - suffix;

    const std::vector<Token> oldTokens = tokens(before, {prefix, oldEnd - prefix});
    const std::vector<Token> newTokens = tokens(after, {prefix, newEnd - prefix});
    // Too much changed to align: every range is given up, but the result keeps its length so
    // callers can still match entries by index.
    if (oldTokens.size() * newTokens.size() > maxPairs)
        return std::vector<std::optional<TextRange>>(ranges.size());
    std::vector<std::string> oldWords;
    std::vector<std::string> newWords;
    for (const Token& token : oldTokens)
        oldWords.push_back(Text::toUtf8(token.text));
    for (const Token& token : newTokens)
        newWords.push_back(Text::toUtf8(token.text));
    const Alignment alignment = align(oldWords, newWords);

    const auto hunkOf = [&](std::size_t index) -> const std::pair<Span, Span>* {
        for (const auto& hunk : alignment.hunks) {
            if (hunk.first.contains(index))
                return &hunk;
        }
        return nullptr;
    };
    // A start before the edit stays, and one at or after oldEnd shifts by delta. In between it has
    // to be the start of an old word: a matched word leads to its partner, while in a changed run
    // only the first word maps, to the first word that replaced it.
    const auto mapStart = [&](std::int64_t x) -> std::optional<std::int64_t> {
        if (x < prefix)
            return x;
        if (x >= oldEnd)
            return x + delta;
        const auto token
            = std::find_if(oldTokens.begin(), oldTokens.end(), [x](const Token& t) { return t.range.location == x; });
        // No old word begins here. Only the very start of the edited part still has a known place,
        // since the text before it is unchanged.
        if (token == oldTokens.end())
            return x == prefix ? std::optional(x) : std::nullopt;
        const auto index = static_cast<std::size_t>(token - oldTokens.begin());
        if (const auto match = alignment.matches.find(index); match != alignment.matches.end())
            return newTokens[match->second].range.location;
        const auto* hunk = hunkOf(index);
        // A range that starts in the middle of a rewritten run can't be told apart from its
        // neighbours, and a run with nothing on the new side was deleted; both lose the range.
        if (!hunk || hunk->first.begin != index || hunk->second.empty())
            return std::nullopt;
        return newTokens[hunk->second.begin].range.location;
    };
    // The mirror of mapStart, with the comparisons the other way round: an end equal to prefix
    // belongs to the text before the edit, and an end equal to oldEnd to the edit itself, so it
    // can follow a last word that grew or shrank.
    const auto mapEnd = [&](std::int64_t y) -> std::optional<std::int64_t> {
        if (y <= prefix)
            return y;
        if (y > oldEnd)
            return y + delta;
        const auto token
            = std::find_if(oldTokens.begin(), oldTokens.end(), [y](const Token& t) { return t.range.end() == y; });
        if (token == oldTokens.end())
            return y == oldEnd ? std::optional(newEnd) : std::nullopt;
        const auto index = static_cast<std::size_t>(token - oldTokens.begin());
        if (const auto match = alignment.matches.find(index); match != alignment.matches.end())
            return newTokens[match->second].range.end();
        const auto* hunk = hunkOf(index);
        // Only the last word of a changed run maps, to the end of the last new word. A range over
        // a whole run thus grows with it, as when one word becomes two.
        if (!hunk || hunk->first.end - 1 != index || hunk->second.empty())
            return std::nullopt;
        return newTokens[hunk->second.end - 1].range.end();
    };

    std::vector<std::optional<TextRange>> out;
    for (const TextRange& range : ranges) {
        const auto start = mapStart(range.location);
        const auto end = mapEnd(range.end());
        if (!start || !end || *end < *start)
            out.emplace_back();
        else
            out.push_back(TextRange{*start, *end - *start});
    }
    return out;
}

} // namespace tamblor::FixLearner

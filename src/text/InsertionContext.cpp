/*
 * Reads short stretches of text on both sides of the selection in the focused field and fits a
 * dictated text between them. The capture step talks to the accessibility layer and leaves two
 * plain strings; the fitting works on those strings alone. Fitting goes in a fixed order: first
 * the case of the opening word, then the punctuation at the end, and last the spaces at both
 * joins, so the spaces are judged on the text as it will be typed.
 */
#include "text/InsertionContext.h"

#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace tamblor {
namespace {

bool isLineBreak(char32_t c)
{
    // The range takes in line feed, vertical tab, form feed and carriage return; the others are
    // next line, line separator and paragraph separator.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Yields 0 for an empty character. For "\r\n", one grapheme of two code points, it yields the
// carriage return, so the pair is still recognised as a line break.
char32_t firstScalar(std::string_view character)
{
    const std::u32string points = Text::toCodePoints(character);
    return points.empty() ? 0 : points.front();
}

bool isSpaceOrTab(std::string_view character)
{
    return character == " " || character == "\t";
}

// White space other than line breaks (spaces, tabs and the other space separators).
bool isBlank(char32_t c)
{
    return Text::isWhitespace(c) && !isLineBreak(c);
}

std::u16string slice16(const std::u16string& text, std::int64_t from, std::int64_t to)
{
    const auto size = static_cast<std::int64_t>(text.size());
    // The start is clamped first and the end then against it, so a reversed or overlong range
    // gives a shorter or empty slice and substr never throws.
    from = std::clamp<std::int64_t>(from, 0, size);
    to = std::clamp<std::int64_t>(to, from, size);
    return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// Reads `length` units from `start` (keepEnd false) or up to `start + length` (keepEnd true),
// asking again for a quarter of the length while a read fails. A read that fails down to a
// single unit stays a failure: "could not read" is never taken for "nothing there".
std::optional<std::string> shrinkingRead(Accessibility& accessibility,
    const ElementRef& element,
    std::int64_t start,
    std::int64_t length,
    bool keepEnd)
{
    // Nothing to read is a success with an empty text, not a failure: a caret at the very start of
    // the field has a known, empty text before it.
    if (length < 1)
        return std::string();
    // The end stays fixed while the length shrinks. With the caret at 500 and a length of 200,
    // failing reads ask for 200, 50, 12 and 3 units, starting at 300, 450, 488 and 497, so each
    // still touches the caret.
    const std::int64_t end = start + length;
    for (; length >= 1; length /= 4) {
        if (auto text = accessibility.stringForRange(element, {keepEnd ? end - length : start, length}))
            return text;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string>
InsertionContext::string(Accessibility& accessibility, const ElementRef& element, TextRange range)
{
    return shrinkingRead(accessibility, element, range.location, range.length, false);
}

std::optional<InsertionContext> InsertionContext::capture(const TextDesktop& desktop)
{
    // A password field gives no context, even when its text could be read.
    const auto field = FocusedElement::withSelection(desktop, FocusedElement::currentReadableTextField(desktop));
    if (!field)
        return std::nullopt;
    Accessibility& accessibility = *desktop.accessibility;
    const ElementRef& element = field->element;
    const TextRange& selection = field->selection;
    const auto after = string(accessibility, element, {selection.end(), afterLimit});
    // A shortened read before the caret keeps its end: the characters right before the caret
    // are the ones that matter.
    const std::int64_t beforeLength = std::min(selection.location, beforeLimit);
    const auto before = shrinkingRead(accessibility, element, selection.location - beforeLength, beforeLength, true);
    if (before && after)
        return InsertionContext{*before, *after};

    // A read that failed is unknown, not empty: cut both out of the field's whole text when it
    // can be read.
    if (const auto value = accessibility.value(element)) {
        // Selection offsets are UTF-16 units, so the UTF-8 value is converted before it is cut and
        // each slice converted back.
        const std::u16string units = Text::toUtf16(*value);
        const auto size = static_cast<std::int64_t>(units.size());
        // The selection may reach past the value that was returned; both offsets are held within
        // its size, which leaves an empty side at worst.
        const std::int64_t c = std::min(size, selection.location);
        const std::int64_t e = std::min(size, selection.end());
        return InsertionContext{Text::toUtf8(slice16(units, std::max<std::int64_t>(c - beforeLimit, 0), c)),
            Text::toUtf8(slice16(units, e, e + afterLimit))};
    }
    // With no whole value to cut from, the one side that was read is still used and the other is
    // given as empty.
    if (before)
        return InsertionContext{*before, ""};
    if (after)
        return InsertionContext{"", *after};
    return std::nullopt;
}

bool InsertionContext::isMidSentence() const
{
    if (before.empty())
        return false;
    const std::vector<std::string_view> characters = Text::graphemes(before);
    // A caret at the start of a new line begins a sentence, whatever the line above ended with.
    if (characters.empty() || isLineBreak(firstScalar(characters.back())))
        return false;
    // Spaces and tabs before the caret are skipped: "Done. " is judged by its full stop and gives
    // false, "we saw " by its "w" and gives true.
    const auto last
        = std::find_if(characters.rbegin(), characters.rend(), [](std::string_view c) { return !isSpaceOrTab(c); });
    if (last == characters.rend())
        return false;
    // A line break ends a sentence, also "\r\n", which is one character.
    return *last != "." && *last != "!" && *last != "?" && !isLineBreak(firstScalar(*last));
}

bool InsertionContext::hasTextAfter() const
{
    // Only the rest of the current line counts: blanks followed by a line break give false, even
    // with more text on the next line.
    for (const char32_t c : Text::toCodePoints(after)) {
        if (isLineBreak(c))
            return false;
        if (!isBlank(c))
            return true;
    }
    return false;
}

bool InsertionContext::mayLowercase(std::string_view word)
{
    const std::u32string points = Text::toCodePoints(word);
    if (points.empty() || word == "I" || word.starts_with("I'") || word.starts_with("I\u2019"))
        return false;
    const auto isUpper = [](char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)) != 0; };
    if (!isUpper(points.front()))
        return false;
    // A capital after the first letter marks an abbreviation or a name with inner capitals. A
    // single letter such as "A" has no rest to check and may be lower-cased.
    return std::none_of(points.begin() + 1, points.end(), isUpper);
}

std::string InsertionContext::fit(std::string_view input,
    const std::function<bool(std::string_view)>& isKnownLowercaseWord,
    std::string_view language,
    bool exact) const
{
    std::string text(Text::trimmed(input));
    // Blank input comes back empty here, before the steps below could turn it into a lone space.
    if (text.empty())
        return text;

    // German is left out because it capitalises nouns in mid-sentence, so a capital there need not
    // come from a sentence start.
    if (isMidSentence() && language != "de" && !exact) {
        const std::u32string points = Text::toCodePoints(text);
        std::size_t end = 0;
        while (end < points.size() && (Text::isLetter(points[end]) || points[end] == U'\'' || points[end] == U'\u2019'))
            ++end;
        const std::string word = Text::toUtf8(std::u32string_view(points).substr(0, end));
        if (!word.empty() && mayLowercase(word)) {
            const std::string lower = Text::lowercased(word);
            // A capitalised word that the callback does not know in lower case, such as a name,
            // keeps its capital. The cut uses the byte length of the original word, since the
            // lower-cased one may differ in length.
            if (isKnownLowercaseWord(lower))
                text = lower + text.substr(word.size());
        }
    }

    if (hasTextAfter() && !exact) {
        // One closing full stop goes because the sentence runs on; an ellipsis of three dots, "!"
        // and "?" stay.
        if (text.ends_with(".") && !text.ends_with("..."))
            text.pop_back();
        std::optional<char32_t> next;
        for (const std::string_view c : Text::graphemes(after)) {
            if (!isSpaceOrTab(c)) {
                next = firstScalar(c);
                break;
            }
        }
        // Avoids doubled marks: "hello," in front of ", and" becomes "hello". The text can be
        // empty by now if it was only a full stop.
        if (next && Text::isPunctuation(*next) && !text.empty()
            && (text.back() == ',' || text.back() == ';' || text.back() == ':'))
            text.pop_back();
    }

    const std::vector<std::string_view> beforeCharacters = Text::graphemes(before);
    if (!beforeCharacters.empty() && !text.empty()) {
        const std::string_view last = beforeCharacters.back();
        static constexpr std::string_view noSpaceAfter[]
            = {"\"", "(", "[", "{", "'", "\u201C", "\u2018", "/", "-", "\u2013", "\u2014"};
        const bool lastIsWhite = Text::isWhitespace(firstScalar(last));
        const bool opens = std::find(std::begin(noSpaceAfter), std::end(noSpaceAfter), last) != std::end(noSpaceAfter);
        // A text that opens with closing punctuation joins the word before it: ", too" after "me"
        // gets no space, while "too" becomes " too". All these marks are ASCII, so comparing the
        // first byte is enough.
        const bool closes = std::string_view(".,;:!?)]}").find(text.front()) != std::string_view::npos;
        if (!lastIsWhite && !opens && !closes)
            text.insert(0, " ");
    }

    const std::vector<std::string_view> afterCharacters = Text::graphemes(after);
    if (!afterCharacters.empty()) {
        const char32_t first = firstScalar(afterCharacters.front());
        // A space is added only where the text would run into a letter or digit; before a blank or
        // a punctuation mark none is needed.
        if (Text::isLetter(first) || Text::isDigit(first))
            text += ' ';
    }
    return text;
}

} // namespace tamblor

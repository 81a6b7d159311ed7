/*
 * Classifies spoken requests and model answers by pattern, and finds an earlier draft again in its
 * text field. The text tests are plain functions of their input and keep no state beyond regexes
 * compiled once. Selecting a draft again goes through three steps: check that the same field has
 * the focus, carry the stored range over to the field's present text, then select it and read the
 * selection back. A mismatch at any step gives no result, so the caller never receives text that
 * differs from what was expected there.
 */
#include "dictation/DraftByVoice.h"

#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"
#include "text/WebText.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace tamblor::DraftByVoice {
namespace {

// Counted in words after normalising; a longer request is taken as one for a new text, even when
// it begins like an edit.
constexpr std::size_t maxEditWords = 16;

// Requests that ask to change a text, English then German, against the lower-cased request with
// everything but letters, digits, apostrophes and spaces made into single spaces.
const std::array<Regex, 10>& editPatterns()
{
    // Compiled on the first call and kept for the life of the process. Each pattern is anchored at
    // the start, so "make it" counts as an opening but not in the middle of a request.
    static const std::array<Regex, 10> patterns{
        Regex(R"(^(please |can you |could you )?(make|turn|change|get) (it|this|that|the text|this text)\b)"),
        Regex(R"(^(please |can you |could you )?(shorten|lengthen|fix|correct|translate|rewrite|rephrase|reword|)"
              R"(improve|polish|simplify|summari[sz]e|proofread|tidy|clean|expand|condense|tighten|redo|format|)"
              R"(reformat)\b)"),
        Regex(R"(^(please |can you |could you )?(add|remove|delete|drop|cut) (a |an |the |some |something|more|this|)"
              R"(that|it)\b)"),
        Regex(R"(^(a bit |much |way )?(shorter|longer|simpler|clearer|friendlier|nicer|politer|warmer|crisper|)"
              R"(tighter|more|less)\b)"),
        Regex(R"(^(in|into) (english|german|french|spanish|italian|bullets?|bullet points)\b)"),
        Regex(R"(^(bitte |kannst du |könntest du )?(mach|mache|machen|formulier|formuliere|formulieren|schreib|)"
              R"(schreibe|schreiben) (es|das|den text|ihn|sie)\b)"),
        Regex(R"(^(bitte )?(kürz|kürze|kürzen|übersetz|übersetze|übersetzen|korrigier|korrigiere|verbessere|)"
              R"(verbessern|vereinfache|fasse|fass)\b)"),
        Regex(R"(^(etwas |viel )?(kürzer|länger|einfacher|klarer|freundlicher|förmlicher|lockerer|höflicher|)"
              R"(netter|mehr|weniger)\b)"),
        Regex(R"(^(auf|ins) (englisch|deutsch|englische|deutsche)\b)"),
        Regex(R"(^(bitte )?(kannst du|könntest du|kannst du bitte|könntest du bitte) (das|es|den text|ihn|sie) )"
              R"((bitte )?(etwas |viel |noch )?(kürzer|länger|einfacher|klarer|freundlicher|förmlicher|lockerer|)"
              R"(höflicher|netter|schöner|besser|ordentlicher|korrigieren|übersetzen|kürzen|umformulieren|)"
              R"(formatieren|verbessern)\b)"),
    };
    return patterns;
}

std::string trimmedOfSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Empty pieces are dropped, so "a  b" split at spaces gives "a" and "b". When no separator is
// left, std::min turns npos into the text's size; start then moves one past the size and the loop
// ends.
std::vector<std::string> wordsAt(std::string_view text, char separator)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            words.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// The text's pieces between white space, empty pieces dropped.
std::vector<std::string> wordsBetweenWhitespace(std::string_view text)
{
    static const Regex whitespace(R"(\s+)");
    return wordsAt(whitespace.replaceAll(text, " "), ' ');
}

// The part of a text at a UTF-16 range; none when the range lies outside it.
std::optional<std::string> part(std::string_view text, TextRange range)
{
    // Ranges count UTF-16 units while the text is UTF-8, so it is converted before cutting. An "ü"
    // is one unit but two bytes, and byte offsets would cut in the wrong place.
    const std::u16string units = Text::toUtf16(text);
    if (range.location < 0 || range.length < 0 || static_cast<std::size_t>(range.end()) > units.size()) {
        return std::nullopt;
    }
    return Text::toUtf8(std::u16string_view(units).substr(
        static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)));
}

// The draft's range carried over to the field's text as it is now; none when an edit crossed
// its edges or nothing of it is left.
std::optional<TextRange> carriedOver(const Place& place, std::string_view fieldText)
{
    // One range goes in, so front() is the answer for that range. A length of 0 means the draft's
    // text is gone.
    const auto moved = FixLearner::relocate({place.range}, place.text, fieldText).front();
    if (!moved || moved->length <= 0) {
        return std::nullopt;
    }
    return moved;
}

// The web view's way of selectAgain. The text selected is compared with the text expected word by
// word, so differences in white space alone don't reject it.
std::optional<std::string> selectAgainInWebView(const TextDesktop& desktop, const Place& place, const ElementRef& field)
{
    Accessibility& accessibility = *desktop.accessibility;
    const auto fieldText = WebText::text(accessibility, field);
    if (!fieldText) {
        return std::nullopt;
    }
    const auto range = carriedOver(place, *fieldText);
    if (!range) {
        return std::nullopt;
    }
    const auto expected = part(*fieldText, *range);
    const auto selected = WebText::select(accessibility, field, *range);
    if (!expected || !selected || wordsBetweenWhitespace(*selected) != wordsBetweenWhitespace(*expected)) {
        return std::nullopt;
    }
    return selected;
}

} // namespace

bool looksLikeEdit(std::string_view request)
{
    // Keeps letters, digits, apostrophes and spaces, so "Make it shorter!" becomes "make it
    // shorter ". The trim matters at the front: a leading quotation mark turns into a space, which
    // would defeat the anchored patterns.
    static const Regex separators(R"([^\p{L}\p{N}' ]+)");
    const std::string normalised = trimmedOfSpacesAndTabs(separators.replaceAll(Text::lowercased(request), " "));
    // wordsAt skips the empty piece that a comma followed by a space leaves behind, so "shorter,
    // please" still counts as two words.
    const std::size_t words = wordsAt(normalised, ' ').size();
    if (words == 0 || words > maxEditWords) {
        return false;
    }
    for (const Regex& pattern : editPatterns()) {
        if (pattern.search(normalised)) {
            return true;
        }
    }
    return false;
}

std::string summary(std::string_view text, std::string_view verb)
{
    // A gap is 1 to 40 characters in brackets on one line, with no brackets inside: "[Name]"
    // counts, "[]" doesn't.
    static const Regex gap(R"(\[[^\[\]\n]{1,40}\])");
    const std::size_t gaps = gap.allMatches(text).size();
    if (gaps == 0) {
        return std::string(verb);
    }
    // Two gaps with the verb "Written" give "Written · 2 gaps to fill"; one gap drops the "s".
    return fmt::format("{} · {} gap{} to fill", verb, gaps, gaps == 1 ? "" : "s");
}

bool isOnlyAGap(std::string_view text)
{
    // Looser than the gap in summary: no length limit, and empty brackets match too. Text before
    // or after the brackets makes it fail.
    static const Regex onlyAGap(R"(^\[[^\[\]]*\]$)");
    return onlyAGap.search(Text::trimmed(text));
}

std::optional<std::string> selectAgain(const TextDesktop& desktop, const Place& place)
{
    Accessibility& accessibility = *desktop.accessibility;
    const ElementRef field = FocusedElement::currentTextField(desktop);
    // The same application isn't enough: the focus must be in the very element that took the
    // draft, or the selection would land in another field.
    if (!field || !accessibility.isSameElement(field, place.field.element)) {
        return std::nullopt;
    }
    if (place.field.web) {
        return selectAgainInWebView(desktop, place, field);
    }
    const auto fieldText = FixLearner::read(accessibility, field);
    if (!fieldText) {
        return std::nullopt;
    }
    const auto range = carriedOver(place, *fieldText);
    // Taken from the field's text before selecting, so that the selection can be checked against
    // it. A range that couldn't be carried over leaves this empty and ends the search below.
    const auto expected = range ? part(*fieldText, *range) : std::nullopt;
    if (!expected || !accessibility.setSelectedTextRange(field, *range)) {
        return std::nullopt;
    }
    const auto selected = accessibility.selectedText(field);
    // Unlike the web view's check this one is exact. `expected` holds a value here, so a selection
    // that can't be read also counts as a mismatch.
    if (selected != expected) {
        return std::nullopt;
    }
    return selected;
}

} // namespace tamblor::DraftByVoice
